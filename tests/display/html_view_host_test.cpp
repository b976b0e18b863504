// The HTML view over a dialog's text control, on the systems the tests run
// on: without a browser control the text appears reflowed in the control at
// once; with a control that never yields a document, Show gives up after
// ten seconds and falls back the same way.
#if defined(_WIN32)
#include "display/win32/html_view_host.h"

#include <gtest/gtest.h>

#include <string>

#include "display/win32/browser_site.h"

namespace {

const char kViewClass[] = "ZorHtmlClassName";

// Set by the test run whose browser control is there but never produces a
// document.
bool BrowserNeverLoads() {
  char value[8];
  DWORD n = ::GetEnvironmentVariableA("ZOR_WINE_BROWSER_CONTROL", value, sizeof(value));
  return n == 1 && value[0] == '1';
}

// What the parent window saw while Show waited: the view window, its place,
// and the site's rectangle after the view was resized.
struct DuringWait {
  bool TimerRan = false;
  HWND View = nullptr;
  RECT ViewRect = {0, 0, 0, 0};
  RECT SiteRectAfterResize = {0, 0, 0, 0};
};
DuringWait g_During;
HtmlViewHost* g_WaitingHost = nullptr;

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && !g_During.TimerRan) {
    ::KillTimer(window, wparam);
    g_During.TimerRan = true;
    g_During.View = ::FindWindowExA(window, nullptr, kViewClass, nullptr);
    if (g_During.View != nullptr) {
      ::GetWindowRect(g_During.View, &g_During.ViewRect);
      ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&g_During.ViewRect), 2);
      ::SetWindowPos(g_During.View, nullptr, 0, 0, 123, 45, SWP_NOMOVE | SWP_NOZORDER);
      if (g_WaitingHost != nullptr && g_WaitingHost->Site != nullptr)
        g_During.SiteRectAfterResize = g_WaitingHost->Site->PosRect;
    }
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

// A dialog stand-in: a top-level window with a multi-line edit control as
// the placeholder, as in the licence dialog.
struct ViewFixture : ::testing::Test {
  HWND Parent = nullptr;
  HWND Placeholder = nullptr;
  const RECT kPlace = {20, 30, 320, 230};

  void SetUp() override {
    WNDCLASSA parentClass = {};
    parentClass.lpfnWndProc = ParentProc;
    parentClass.hInstance = ::GetModuleHandleA(nullptr);
    parentClass.lpszClassName = "ZorViewTestParent";
    ::RegisterClassA(&parentClass);
    Parent = ::CreateWindowExA(0, "ZorViewTestParent", "view test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                               nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(Parent, nullptr);
    Placeholder = ::CreateWindowExA(0, "EDIT", "old text", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY,
                                    kPlace.left, kPlace.top, kPlace.right - kPlace.left, kPlace.bottom - kPlace.top,
                                    Parent, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(Placeholder, nullptr);
    g_During = DuringWait();
  }
  void TearDown() override {
    if (Parent != nullptr) ::DestroyWindow(Parent);
  }

  std::string PlaceholderText() {
    char text[1024];
    ::GetWindowTextA(Placeholder, text, sizeof(text));
    return text;
  }
  bool ViewWindowLeft() { return ::FindWindowExA(Parent, nullptr, kViewClass, nullptr) != nullptr; }

  // Shows `text` and returns how long Show took, in milliseconds.
  DWORD TimedShow(HtmlViewHost& host, const char* text) {
    DWORD start = ::GetTickCount();
    host.Show(::GetModuleHandleA(nullptr), Placeholder, text);
    return ::GetTickCount() - start;
  }
};

struct FallbackCase {
  const char* name;
  const char* text;
  const char* shown;
};

TEST_F(ViewFixture, WithoutBrowserTheTextAppearsReflowedAtOnce) {
  if (BrowserNeverLoads()) GTEST_SKIP() << "this run has a browser control";
  const FallbackCase cases[] = {
      {"HTML text", "<b>Welcome</b> to the\r\nsetup.<br>Read&nbsp;this</p>Then press Install",
       "Welcome to the setup.\r\nReadthis\r\n\r\nThen press Install"},
      {"plain licence", "LICENCE\r\n\r\nYou may  use this\r\nprogram freely.\r\n\r\n\r\nNo warranty.",
       "LICENCE\r\nYou may use this program freely.\r\n\r\nNo warranty."},
      {"empty", "", ""},
  };
  HtmlViewHost host;
  for (const FallbackCase& c : cases) {
    DWORD ms = TimedShow(host, c.text);
    EXPECT_LT(ms, 2000u) << c.name;
    EXPECT_EQ(PlaceholderText(), c.shown) << c.name;
    EXPECT_TRUE(::IsWindowVisible(Placeholder)) << c.name;
    EXPECT_FALSE(host.Loaded) << c.name;
    EXPECT_EQ(host.ViewWindow, nullptr) << c.name;
    EXPECT_EQ(host.Site, nullptr) << c.name;
    EXPECT_EQ(host.Browser, nullptr) << c.name;
    EXPECT_FALSE(ViewWindowLeft()) << c.name;
  }
  // OLE was started once and stays started for the host's life.
  EXPECT_TRUE(host.OleStarted);
}

TEST_F(ViewFixture, ASecondShowReplacesTheFirstAndHideLeavesTheFallback) {
  if (BrowserNeverLoads()) GTEST_SKIP() << "this run has a browser control";
  HtmlViewHost host;
  host.Hide();   // nothing shown yet: nothing to do
  TimedShow(host, "first text");
  TimedShow(host, "second\r\ntext");
  EXPECT_EQ(PlaceholderText(), "second text");
  host.Hide();
  EXPECT_TRUE(::IsWindowVisible(Placeholder));
  EXPECT_EQ(PlaceholderText(), "second text");
  // Two hosts (one per dialog) live side by side.
  HtmlViewHost other;
  TimedShow(other, "<i>other</i>");
  EXPECT_EQ(PlaceholderText(), "other");
}

TEST_F(ViewFixture, ABrowserWithoutDocumentIsGivenTenSeconds) {
  if (!BrowserNeverLoads()) GTEST_SKIP() << "needs ZOR_WINE_BROWSER_CONTROL=1 and a control without documents";
  HtmlViewHost host;
  g_WaitingHost = &host;
  // Messages keep flowing while Show waits: this timer looks at the view.
  ::SetTimer(Parent, 1, 500, nullptr);
  DWORD ms = TimedShow(host, "Plain\r\ntext  here");
  g_WaitingHost = nullptr;
  EXPECT_GE(ms, HtmlViewHost::kLoadTimeLimitMs);
  EXPECT_LT(ms, HtmlViewHost::kLoadTimeLimitMs + 4000);
  EXPECT_EQ(PlaceholderText(), "Plain text here");
  EXPECT_TRUE(::IsWindowVisible(Placeholder));
  EXPECT_FALSE(host.Loaded);
  EXPECT_EQ(host.ViewWindow, nullptr);
  EXPECT_EQ(host.Site, nullptr);
  EXPECT_EQ(host.Browser, nullptr);
  EXPECT_FALSE(ViewWindowLeft());

  // During the wait the view lay over the placeholder, one pixel in on
  // either side, and followed a resize.
  ASSERT_TRUE(g_During.TimerRan);
  ASSERT_NE(g_During.View, nullptr);
  EXPECT_EQ(g_During.ViewRect.left, kPlace.left + 1);
  EXPECT_EQ(g_During.ViewRect.top, kPlace.top);
  EXPECT_EQ(g_During.ViewRect.right, kPlace.right - 1);
  EXPECT_EQ(g_During.ViewRect.bottom, kPlace.bottom);
  EXPECT_EQ(g_During.SiteRectAfterResize.left, 0);
  EXPECT_EQ(g_During.SiteRectAfterResize.top, 0);
  EXPECT_EQ(g_During.SiteRectAfterResize.right, 123);
  EXPECT_EQ(g_During.SiteRectAfterResize.bottom, 45);
}

}  // namespace
#endif
