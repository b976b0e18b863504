// A dialog text shown as HTML: an embedded browser control in a child window
// laid over the dialog's own text control (the placeholder), or, when the
// control cannot be created or loaded, the text reduced to plain text in the
// placeholder itself. One host per dialog, for the whole run.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>

class BrowserSite;

class HtmlViewHost {
 public:
  // How long Show waits for the browser's document before it gives up.
  static constexpr DWORD kLoadTimeLimitMs = 10000;

  HtmlViewHost();
  ~HtmlViewHost();
  HtmlViewHost(const HtmlViewHost&) = delete;
  HtmlViewHost& operator=(const HtmlViewHost&) = delete;

  // Shows `text` (HTML or plain) over `placeholder`, replacing what an
  // earlier Show put there. The text may be freed when Show returns. Window
  // messages are dispatched while the browser loads, for 10 s at most.
  void Show(HINSTANCE instance, HWND placeholder, const char* text);
  // Removes the browser's window, if there is one.
  void Hide();

  HINSTANCE Instance;
  HWND ViewWindow;
  BrowserSite* Site;
  IWebBrowser2* Browser;
  // The text of the running Show, read while the view window is created.
  const char* PendingText;
  bool OleStarted;
  bool Loaded;

 private:
  static LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void CreateBrowser(HWND window);
  void LoadDocument(const char* text);
  bool WaitAndLoad(IStream* stream);
  void Resize(int width, int height);
  void DestroyBrowser();
};
