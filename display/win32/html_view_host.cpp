// The browser view of a dialog text, and its plain-text fallback.
#include "display/win32/html_view_host.h"

#include "display/html_document.h"
#include "display/win32/browser_site.h"
#include "display/win32/ole_library.h"
#include "display/win32/text_fallback.h"
#include "platform/disk_file.h"
#include "platform/memory.h"

namespace {

const char kViewClassName[] = "ZorHtmlClassName";

// The document for `text` in a movable global block, which is what a stream
// on a global block needs; nullptr without memory. `length` receives the
// document's length without its terminator.
HGLOBAL BuildDocumentBlock(const char* text, size_t* length) {
  OSVERSIONINFOA info;
  MemFill(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  bool win9x = false;
  DWORD build = 0;
  if (::GetVersionExA(&info)) {
    win9x = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    build = info.dwBuildNumber;
  }
  HtmlDocument document;
  if (!BuildHtmlDocument(text, BrowserReadsUtf8(win9x, build), document)) return nullptr;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, document.Capacity);
  void* bytes = block != nullptr ? ::GlobalLock(block) : nullptr;
  if (bytes != nullptr) {
    MemCopy(bytes, document.Bytes, document.Length + 1);
    ::GlobalUnlock(block);
  } else if (block != nullptr) {
    ::GlobalFree(block);
    block = nullptr;
  }
  *length = document.Length;
  FreeHtmlDocument(document);
  return block;
}

template <typename Interface>
Interface* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<Interface*>(out);
}

// Takes one waiting window message, if there is one, through the usual
// translation and dispatch; otherwise waits up to `ms` for one to arrive, so
// that the wait does not spin. False when the message was the request to
// quit, which is put back for the dialog's own loop.
bool DispatchOneMessage(DWORD ms) {
  MSG msg;
  if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    return true;
  }
  if (msg.message == WM_QUIT) {
    ::PostQuitMessage(static_cast<int>(msg.wParam));
    return false;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
  return true;
}

}  // namespace

HtmlViewHost::HtmlViewHost()
    : Instance(nullptr),
      ViewWindow(nullptr),
      Site(nullptr),
      Browser(nullptr),
      PendingText(nullptr),
      OleStarted(false),
      Loaded(false) {}

HtmlViewHost::~HtmlViewHost() {
  Hide();
  if (OleStarted) Ole()->OleUninitialize();
}

void HtmlViewHost::Show(HINSTANCE instance, HWND placeholder, const char* text) {
  if (!OleStarted) {
    const OleLibrary* ole = Ole();
    // Only a successful start is balanced at the end; a failed one leaves
    // no browser, and the text goes to the placeholder.
    OleStarted = ole != nullptr && SUCCEEDED(ole->OleInitialize(nullptr));
    InitCommonControlsFromSystemFolder();
  }
  Loaded = false;
  ::ShowWindow(placeholder, SW_HIDE);

  // Registered on every call; once it exists, registering again just fails.
  WNDCLASSA viewClass;
  MemFill(&viewClass, 0, sizeof(viewClass));
  viewClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  viewClass.lpfnWndProc = ViewProc;
  viewClass.hInstance = instance;
  viewClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<const char*>(IDC_ARROW));
  viewClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  viewClass.lpszClassName = kViewClassName;
  ::RegisterClassA(&viewClass);
  Instance = instance;

  PendingText = text;
  HWND parent = ::GetParent(placeholder);
  RECT rect;
  ::GetWindowRect(placeholder, &rect);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  Hide();
  HWND window = ::CreateWindowExA(0, kViewClassName, "", WS_CHILD, rect.left + 1, rect.top,
                                  rect.right - rect.left - 2, rect.bottom - rect.top, parent, nullptr, instance,
                                  this);
  PendingText = nullptr;
  if (window != nullptr) {
    ViewWindow = window;
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
  }
  if (Loaded) return;
  Hide();
  ::ShowWindow(placeholder, SW_SHOW);
  ShowTextFallback(text, placeholder);
}

void HtmlViewHost::Hide() {
  if (ViewWindow == nullptr) return;
  HWND window = ViewWindow;
  ViewWindow = nullptr;
  ::DestroyWindow(window);
}

LRESULT CALLBACK HtmlViewHost::ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  HtmlViewHost* host = reinterpret_cast<HtmlViewHost*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (host != nullptr) {
    switch (message) {
      case WM_CREATE:
        host->CreateBrowser(window);
        break;
      case WM_DESTROY:
        // Only this window's browser: the host may already have moved on.
        if (host->Site == nullptr || host->Site->HostWindow == window) host->DestroyBrowser();
        if (host->ViewWindow == window) host->ViewWindow = nullptr;
        break;
      case WM_SIZE:
        host->Resize(LOWORD(lparam), HIWORD(lparam));
        break;
      case WM_NCDESTROY:
        ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    }
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

void HtmlViewHost::CreateBrowser(HWND window) {
  // The NT family up to version 4 has no browser control to embed.
  uint32_t version = OsVersion();
  if (version >= 1 && version <= 4) return;
  ViewWindow = window;
  Site = BrowserSite::Create(window);
  const OleLibrary* ole = Ole();
  if (Site == nullptr || ole == nullptr) return;

  CLSID browserClass;
  void* control = nullptr;
  if (FAILED(ole->CLSIDFromString(L"Shell.Explorer", &browserClass)) ||
      FAILED(ole->CoCreateInstance(browserClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                   &control)) ||
      control == nullptr)
    return;
  Site->Control = static_cast<IUnknown*>(control);
  if (IOleObject* object = Query<IOleObject>(Site->Control, IID_IOleObject)) {
    object->SetClientSite(Site->ClientSite());
    object->Release();
  }
  if (IPersistStreamInit* persist = Query<IPersistStreamInit>(Site->Control, IID_IPersistStreamInit)) {
    persist->InitNew();
    persist->Release();
  }

  if (IOleObject* object = Query<IOleObject>(Site->Control, IID_IOleObject)) {
    const LONG verbs[] = {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE};
    for (LONG verb : verbs) object->DoVerb(verb, nullptr, Site->ClientSite(), 0, window, &Site->PosRect);
    object->Release();
  }

  Browser = Query<IWebBrowser2>(Site->Control, IID_IWebBrowser2);
  if (Browser != nullptr) Browser->put_Offline(VARIANT_TRUE);
  LoadDocument(PendingText);
}

void HtmlViewHost::LoadDocument(const char* text) {
  const OleLibrary* ole = Ole();
  if (Browser == nullptr || text == nullptr || ole == nullptr) return;
  BSTR blank = ole->SysAllocString(L"about:blank");
  if (blank == nullptr) return;
  VARIANT none;   // VT_EMPTY: no flags, frame, post data or headers
  MemFill(&none, 0, sizeof(none));
  Browser->Navigate(blank, &none, &none, &none, &none);
  ole->SysFreeString(blank);

  size_t length = 0;
  HGLOBAL block = BuildDocumentBlock(text, &length);
  if (block == nullptr) return;
  IStream* stream = nullptr;
  if (FAILED(ole->CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
    ::GlobalFree(block);
    return;
  }
  // The block is larger than the document; the zeros after it are no text.
  ULARGE_INTEGER size;
  size.QuadPart = length;
  stream->SetSize(size);
  Loaded = WaitAndLoad(stream);
  stream->Release();
}

bool HtmlViewHost::WaitAndLoad(IStream* stream) {
  // Messages run dialog code, which may take this view away meanwhile: keep
  // the browser alive and stop waiting when it is no longer the view's.
  IWebBrowser2* browser = Browser;
  browser->AddRef();
  DWORD start = ::GetTickCount();
  IDispatch* document = nullptr;
  for (;;) {
    if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr) break;
    document = nullptr;
    if (::GetTickCount() - start > kLoadTimeLimitMs || Browser != browser) break;
    if (!DispatchOneMessage(10)) break;
  }
  bool loaded = false;
  if (document != nullptr && Browser == browser) {
    if (IPersistStreamInit* persist = Query<IPersistStreamInit>(document, IID_IPersistStreamInit)) {
      if (SUCCEEDED(persist->InitNew())) loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
  }
  if (document != nullptr) document->Release();
  browser->Release();
  return loaded;
}

void HtmlViewHost::Resize(int width, int height) {
  if (Site == nullptr) return;
  Site->PosRect.left = 0;
  Site->PosRect.top = 0;
  Site->PosRect.right = width;
  Site->PosRect.bottom = height;
  if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(Site->Control, IID_IOleInPlaceObject)) {
    inPlace->SetObjectRects(&Site->PosRect, &Site->PosRect);
    inPlace->Release();
  }
}

void HtmlViewHost::DestroyBrowser() {
  if (Browser != nullptr) Browser->Release();
  Browser = nullptr;
  if (Site == nullptr) return;
  if (Site->Control != nullptr) {
    if (IOleObject* object = Query<IOleObject>(Site->Control, IID_IOleObject)) {
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(Site->Control, IID_IOleInPlaceObject)) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    Site->Control->Release();
    Site->Control = nullptr;
  }
  Site->Release();
  Site = nullptr;
}
