// The container-side OLE object of the browser view.
#include "display/win32/browser_site.h"

#include <new>

#include "platform/memory.h"

// The site lives in MemAlloc memory built by placement new, so it must never be deleted; its last
// Release runs the destructor and hands the memory back with MemFree.
BrowserSite* BrowserSite::Create(HWND hostWindow) {
  void* memory = MemAlloc(sizeof(BrowserSite));
  if (memory == nullptr) return nullptr;
  return new (memory) BrowserSite(hostWindow);
}

// The count starts at 1 for the caller of Create; PosRect stays empty until Resize fills it with
// the view's client size.
BrowserSite::BrowserSite(HWND hostWindow) : HostWindow(hostWindow), Control(nullptr), RefCount(1) {
  PosRect.left = PosRect.top = PosRect.right = PosRect.bottom = 0;
}

STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IUnknown is answered with the IOleClientSite base, so a query for IUnknown through any of the
  // four interfaces yields the same pointer and the site has one identity.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceSite)) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceFrame)) {
    *out = static_cast<IOleInPlaceFrame*>(this);
  } else if (IsEqualIID(iid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The pointer handed out carries its own reference, which the caller releases.
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&RefCount)); }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  LONG count = ::InterlockedDecrement(&RefCount);
  // On the last reference the control is released before the site itself goes, so the control's
  // IUnknown never outlives the site that holds it.
  if (count == 0) {
    if (Control != nullptr) Control->Release();
    Control = nullptr;
    this->~BrowserSite();
    MemFree(this);
  }
  // The local count is returned because the members are freed memory once the count reaches zero.
  return static_cast<ULONG>(count);
}

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetContainer(IOleContainer** container) {
  // The out pointer is cleared before failing, so a caller that reads it regardless sees no
  // interface.
  if (container != nullptr) *container = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// Once the view window is gone the control is told so, and nothing is
// written where it might keep using a stale handle.
STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  if (HostWindow == nullptr || !::IsWindow(HostWindow)) return S_FALSE;
  *window = HostWindow;
  return S_OK;
}

STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

// The control fills the whole view window; the site itself is its frame,
// without menus or accelerators.
STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                           RECT* clip, OLEINPLACEFRAMEINFO* frameInfo) {
  // The frame is the site itself; the reference added here belongs to the control, which releases
  // it.
  if (frame != nullptr) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
  }
  if (document != nullptr) *document = nullptr;
  // Zero-initialised so that, should GetClientRect fail, the control gets empty rectangles and not
  // random ones.
  RECT client = {0, 0, 0, 0};
  ::GetClientRect(HostWindow, &client);
  if (position != nullptr) *position = client;
  if (clip != nullptr) *clip = client;
  if (frameInfo != nullptr) {
    // The structure's own size: 20 bytes in 32-bit code, more in 64-bit.
    frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    // The frame info names the view window as the frame, with no accelerator table (null handle,
    // zero entries).
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = HostWindow;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
  }
  return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnPosRectChange(const RECT*) { return S_OK; }

STDMETHODIMP BrowserSite::GetBorder(RECT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(const BORDERWIDTHS*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(const BORDERWIDTHS*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(MSG*, WORD) { return S_OK; }

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // Only the first id is set; with one name per call, as for a single ambient property, that
  // covers the whole request.
  if (ids != nullptr && count > 0) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  // Every dispatch id is unknown here, so any property the control asks the site for is reported
  // as not found.
  return DISP_E_MEMBERNOTFOUND;
}
