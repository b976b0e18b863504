// The browser view's container object as the browser control sees it: one
// identity behind four interfaces, one reference count, and the fixed answers
// of every method. Needs no browser, only Windows.
#if defined(_WIN32)
#include "display/win32/browser_site.h"

#include <ocidl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A control stand-in that only counts its releases.
class CountingUnknown : public IUnknown {
 public:
  // Only this field changes: AddRef and Release return fixed counts and never free the object, so
  // it can live on the stack and outlast the site that releases it.
  LONG Releases = 0;
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override {
    ++Releases;
    return 1;
  }
};

// A borderless popup with no parent or menu gives the site a real host window whose client area
// and handle the tests can check.
HWND NewWindow(int width, int height) {
  return ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 10, 10, width, height, nullptr, nullptr,
                           ::GetModuleHandleA(nullptr), nullptr);
}

// Each test gets a fresh window and a site holding the one reference Create returns; TearDown's
// check that Release reaches 0 fails for any test that leaves a reference behind.
struct SiteFixture : ::testing::Test {
  HWND Window = nullptr;
  BrowserSite* Site = nullptr;
  void SetUp() override {
    Window = NewWindow(300, 200);
    ASSERT_NE(Window, nullptr);
    Site = BrowserSite::Create(Window);
    ASSERT_NE(Site, nullptr);
  }
  // The site is released before the window is destroyed; a test that destroys the window itself
  // sets Window to null so it is not destroyed twice.
  void TearDown() override {
    if (Site != nullptr) {
      EXPECT_EQ(Site->Release(), 0u);
    }
    if (Window != nullptr) ::DestroyWindow(Window);
  }
  // ClientSite adds no reference. Its pointer is treated as the object's identity, the value any
  // QueryInterface for IUnknown must return.
  IUnknown* Identity() { return static_cast<IUnknown*>(Site->ClientSite()); }
  // QueryInterface adds a reference, which is dropped at once so the count stays at 1. The pointer
  // still works because the fixture's reference keeps the site alive until TearDown.
  template <typename I>
  I* As(REFIID iid) {
    void* out = nullptr;
    EXPECT_EQ(Site->QueryInterface(iid, &out), S_OK);
    Site->Release();   // the caller borrows: the fixture holds the site
    return static_cast<I*>(out);
  }
};

TEST_F(SiteFixture, QueryInterfaceGivesOneIdentity) {
  struct Case {
    const char* name;
    const IID* iid;
  };
  const Case supported[] = {{"IUnknown", &IID_IUnknown},
                            {"IOleClientSite", &IID_IOleClientSite},
                            {"IOleInPlaceSite", &IID_IOleInPlaceSite},
                            {"IOleInPlaceFrame", &IID_IOleInPlaceFrame},
                            {"IDispatch", &IID_IDispatch}};
  // Per case the count goes 1, then 2 after the query, 3 after AddRef, 2 after Release. The
  // IUnknown query raises it to 3 and its release lowers it to 2, so the final Release leaves 1.
  for (const Case& c : supported) {
    void* out = nullptr;
    EXPECT_EQ(Site->QueryInterface(*c.iid, &out), S_OK) << c.name;
    ASSERT_NE(out, nullptr) << c.name;
    // The answer was counted ...
    EXPECT_EQ(Site->AddRef(), 3u) << c.name;
    Site->Release();
    // ... and asking it for IUnknown leads back to the identity.
    IUnknown* asked = static_cast<IUnknown*>(out);
    void* back = nullptr;
    EXPECT_EQ(asked->QueryInterface(IID_IUnknown, &back), S_OK) << c.name;
    EXPECT_EQ(back, static_cast<void*>(Identity())) << c.name;
    static_cast<IUnknown*>(back)->Release();
    // Releasing through the asked interface lowers the same shared count, back to the fixture's
    // single reference.
    EXPECT_EQ(asked->Release(), 1u) << c.name;
  }
  // IUnknown and IOleClientSite are the same pointer; the others are their own.
  void* unknown = nullptr;
  void* clientSite = nullptr;
  void* inPlaceSite = nullptr;
  void* frame = nullptr;
  void* dispatch = nullptr;
  // Return values are not checked here; the loop above already showed these five queries succeed.
  // Together they raise the count from 1 to 6.
  Site->QueryInterface(IID_IUnknown, &unknown);
  Site->QueryInterface(IID_IOleClientSite, &clientSite);
  Site->QueryInterface(IID_IOleInPlaceSite, &inPlaceSite);
  Site->QueryInterface(IID_IOleInPlaceFrame, &frame);
  Site->QueryInterface(IID_IDispatch, &dispatch);
  EXPECT_EQ(unknown, clientSite);
  // The site inherits each interface, so the expected pointer is the address of that base
  // subobject inside the site.
  EXPECT_EQ(inPlaceSite, static_cast<void*>(static_cast<IOleInPlaceSite*>(Site)));
  EXPECT_EQ(frame, static_cast<void*>(static_cast<IOleInPlaceFrame*>(Site)));
  EXPECT_EQ(dispatch, static_cast<void*>(static_cast<IDispatch*>(Site)));
  // Both interfaces derive from IOleWindow, yet each answer is a separate subobject rather than
  // one shared pointer.
  EXPECT_NE(inPlaceSite, frame);
  // Five answers, five references, whichever interface releases them.
  EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 5u);
  // Each release lowers the one shared count whichever interface it goes through. The last leaves
  // 1 for TearDown.
  EXPECT_EQ(static_cast<IUnknown*>(clientSite)->Release(), 4u);
  EXPECT_EQ(static_cast<IUnknown*>(inPlaceSite)->Release(), 3u);
  EXPECT_EQ(static_cast<IUnknown*>(frame)->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(dispatch)->Release(), 1u);
}

TEST_F(SiteFixture, QueryInterfaceRefusesEverythingElse) {
  const IID* refused[] = {&IID_IOleObject,        &IID_IOleInPlaceObject, &IID_IPersistStreamInit,
                          &IID_IOleWindow,        &IID_IOleInPlaceUIWindow, &IID_IOleContainer,
                          &IID_IStream,           &IID_IClassFactory};
  for (const IID* iid : refused) {
    // A non-null marker value shows that a refusal writes null rather than leaving the out pointer
    // as it was.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(Site->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  // A null out pointer is rejected before any interface is looked up, so nothing is counted.
  EXPECT_EQ(Site->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Nothing was counted on the way.
  EXPECT_EQ(Site->AddRef(), 2u);
  EXPECT_EQ(Site->Release(), 1u);
}

// Uses Create without a window and without the fixture, so it controls every reference itself.
TEST(BrowserSite, LastReleaseReleasesTheControl) {
  CountingUnknown control;
  BrowserSite* site = BrowserSite::Create(nullptr);
  ASSERT_NE(site, nullptr);
  // Control is set directly, with no AddRef, so the site's final Release should release it exactly
  // once.
  site->Control = &control;
  EXPECT_EQ(site->AddRef(), 2u);
  EXPECT_EQ(site->Release(), 1u);
  // A Release that leaves the count above zero must not touch the control.
  EXPECT_EQ(control.Releases, 0);
  EXPECT_EQ(site->Release(), 0u);
  EXPECT_EQ(control.Releases, 1);
}

TEST_F(SiteFixture, EveryMethodAnswersAsFixed) {
  // ClientSite adds no reference, and As drops the one its query added, so no Release is owed at
  // the end.
  IOleClientSite* client = Site->ClientSite();
  IOleInPlaceSite* inPlace = As<IOleInPlaceSite>(IID_IOleInPlaceSite);
  IOleInPlaceFrame* frame = As<IOleInPlaceFrame>(IID_IOleInPlaceFrame);
  IDispatch* dispatch = As<IDispatch>(IID_IDispatch);
  IMoniker* moniker = nullptr;
  // The marker shows that GetContainer clears its out pointer while refusing; the check follows
  // the loop.
  IOleContainer* container = reinterpret_cast<IOleContainer*>(0x1234);
  RECT rect = {1, 2, 3, 4};
  SIZE size = {1, 1};
  BORDERWIDTHS widths = {0, 0, 0, 0};
  OLEMENUGROUPWIDTHS menuWidths = {{0, 0, 0, 0, 0, 0}};
  MSG msg = {};
  UINT count = 7;
  ITypeInfo* info = nullptr;
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  struct Case {
    const char* name;
    HRESULT expected;
    // The lambdas capture the locals above by reference, so the cases must be run while those
    // locals exist.
    std::function<HRESULT()> call;
  };
  const std::vector<Case> cases = {
      {"SaveObject", E_NOTIMPL, [&] { return client->SaveObject(); }},
      {"GetMoniker", E_NOTIMPL, [&] { return client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJREL, &moniker); }},
      {"RequestNewObjectLayout", E_NOTIMPL, [&] { return client->RequestNewObjectLayout(); }},
      {"GetContainer", E_NOINTERFACE, [&] { return client->GetContainer(&container); }},
      {"ShowObject", S_OK, [&] { return client->ShowObject(); }},
      {"OnShowWindow", S_OK, [&] { return client->OnShowWindow(TRUE); }},
      {"site ContextSensitiveHelp", E_NOTIMPL, [&] { return inPlace->ContextSensitiveHelp(TRUE); }},
      {"frame ContextSensitiveHelp", E_NOTIMPL, [&] { return frame->ContextSensitiveHelp(TRUE); }},
      {"CanInPlaceActivate", S_OK, [&] { return inPlace->CanInPlaceActivate(); }},
      {"OnInPlaceActivate", S_OK, [&] { return inPlace->OnInPlaceActivate(); }},
      {"OnUIActivate", S_OK, [&] { return inPlace->OnUIActivate(); }},
      {"OnInPlaceDeactivate", S_OK, [&] { return inPlace->OnInPlaceDeactivate(); }},
      {"OnPosRectChange", S_OK, [&] { return inPlace->OnPosRectChange(&rect); }},
      {"Scroll", E_NOTIMPL, [&] { return inPlace->Scroll(size); }},
      {"OnUIDeactivate", E_NOTIMPL, [&] { return inPlace->OnUIDeactivate(FALSE); }},
      {"DiscardUndoState", E_NOTIMPL, [&] { return inPlace->DiscardUndoState(); }},
      {"DeactivateAndUndo", E_NOTIMPL, [&] { return inPlace->DeactivateAndUndo(); }},
      {"GetBorder", E_NOTIMPL, [&] { return frame->GetBorder(&rect); }},
      {"RequestBorderSpace", E_NOTIMPL, [&] { return frame->RequestBorderSpace(&widths); }},
      {"SetBorderSpace", E_NOTIMPL, [&] { return frame->SetBorderSpace(&widths); }},
      {"SetActiveObject", E_NOTIMPL, [&] { return frame->SetActiveObject(nullptr, nullptr); }},
      {"InsertMenus", E_NOTIMPL, [&] { return frame->InsertMenus(nullptr, &menuWidths); }},
      {"SetMenu", E_NOTIMPL, [&] { return frame->SetMenu(nullptr, nullptr, nullptr); }},
      {"RemoveMenus", E_NOTIMPL, [&] { return frame->RemoveMenus(nullptr); }},
      {"EnableModeless", E_NOTIMPL, [&] { return frame->EnableModeless(TRUE); }},
      {"SetStatusText", S_OK, [&] { return frame->SetStatusText(L"status"); }},
      {"TranslateAccelerator", S_OK, [&] { return frame->TranslateAccelerator(&msg, 0); }},
      {"GetTypeInfoCount", E_NOTIMPL, [&] { return dispatch->GetTypeInfoCount(&count); }},
      {"GetTypeInfo", E_NOTIMPL, [&] { return dispatch->GetTypeInfo(0, 0, &info); }},
      {"Invoke", DISP_E_MEMBERNOTFOUND,
       [&] { return dispatch->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, nullptr, nullptr, nullptr); }},
  };
  // Calls run in list order, and the name on a failure tells which method answered differently.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  EXPECT_EQ(container, nullptr);
  // None of the answers kept a reference.
  EXPECT_EQ(Site->AddRef(), 2u);
  EXPECT_EQ(Site->Release(), 1u);
}

// Two names are passed, but only the first id is written; the second keeps its old value.
TEST_F(SiteFixture, GetIDsOfNamesKnowsNoName) {
  IDispatch* dispatch = As<IDispatch>(IID_IDispatch);
  wchar_t name[] = L"Anything";
  LPOLESTR names[] = {name, name};
  // Preset values show which entries the call writes: ids[0] becomes DISPID_UNKNOWN and ids[1]
  // stays 6.
  DISPID ids[2] = {5, 6};
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], 6);
}

TEST_F(SiteFixture, GetWindowWhileTheWindowLives) {
  IOleInPlaceSite* inPlace = As<IOleInPlaceSite>(IID_IOleInPlaceSite);
  IOleInPlaceFrame* frame = As<IOleInPlaceFrame>(IID_IOleInPlaceFrame);
  // Both interfaces derive from IOleWindow, so GetWindow is called through each in turn with the
  // same checks.
  IOleWindow* windows[] = {inPlace, frame};
  for (IOleWindow* w : windows) {
    HWND got = nullptr;
    EXPECT_EQ(w->GetWindow(&got), S_OK);
    EXPECT_EQ(got, Window);
    // A null out pointer is refused with E_POINTER even while the window exists.
    EXPECT_EQ(w->GetWindow(nullptr), E_POINTER);
  }
  ::DestroyWindow(Window);
  // The site still holds the old handle. Clearing Window keeps TearDown from destroying it again.
  Window = nullptr;
  for (IOleWindow* w : windows) {
    // The marker checks that S_FALSE leaves the out value untouched instead of writing the dead
    // handle.
    HWND got = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(w->GetWindow(&got), S_FALSE);
    EXPECT_EQ(got, reinterpret_cast<HWND>(0x1234));
  }
}

TEST_F(SiteFixture, GetWindowContextDescribesTheHostWindow) {
  IOleInPlaceSite* inPlace = As<IOleInPlaceSite>(IID_IOleInPlaceSite);
  RECT client;
  ::GetClientRect(Window, &client);
  // A zero-width client area would make the expected rectangle below trivially equal to a cleared
  // one.
  ASSERT_GT(client.right, 0);
  IOleInPlaceFrame* frame = nullptr;
  // Marker values for the outputs; a correct call replaces each of them.
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(0x1234);
  RECT position = {9, 9, 9, 9};
  RECT clip = {9, 9, 9, 9};
  // The 0x55 fill below makes every checked field something the call must have written itself.
  OLEINPLACEFRAMEINFO info;
  ::memset(&info, 0x55, sizeof(info));
  EXPECT_EQ(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(static_cast<void*>(frame), static_cast<void*>(static_cast<IOleInPlaceFrame*>(Site)));
  EXPECT_EQ(document, nullptr);
  // Position and clip both cover the host's client area from the origin; a client area of 300 by
  // 200 would give {0, 0, 300, 200}.
  const RECT expected = {0, 0, client.right - client.left, client.bottom - client.top};
  for (const RECT* r : {&position, &clip}) {
    EXPECT_EQ(r->left, expected.left);
    EXPECT_EQ(r->top, expected.top);
    EXPECT_EQ(r->right, expected.right);
    EXPECT_EQ(r->bottom, expected.bottom);
  }
  // The call must set cb to the structure's size, whatever the caller left there.
  EXPECT_EQ(info.cb, sizeof(OLEINPLACEFRAMEINFO));
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, Window);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  // The frame was handed out counted.
  EXPECT_EQ(frame->Release(), 1u);
}

}  // namespace
#endif
