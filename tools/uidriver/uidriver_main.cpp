// uidriver: drives the windows of another program for tests under Wine.
//
// A test script starts the program under test in the background, then runs
// one uidriver command per step, checks each exit code, and finally collects
// the program's own exit code:
//
//   "$ZOR_WINE_RUN" zorsfx.exe -s & pid=$!
//   "$ZOR_WINE_RUN" uidriver.exe wait --class "#32770" --title "Setup*"
//   "$ZOR_WINE_RUN" uidriver.exe set-text --title "Setup*" --id 101 --text 'C:\dest'
//   "$ZOR_WINE_RUN" uidriver.exe click --title "Setup*" --id 1
//   "$ZOR_WINE_RUN" uidriver.exe wait-gone --title "Setup*"
//   wait $pid; echo "exit code $?"
//
// Every command except list-windows names a top-level window:
//   --title T   caption matching T (case-sensitive; * and ? are wildcards)
//   --class C   window class (case-insensitive; dialogs are "#32770")
//   --hwnd H    the window with that handle (as printed by wait)
// Only visible windows match; with several matches the topmost one is used.
//
// Commands:
//   wait        wait until the window is visible; prints its handle
//   wait-gone   wait until no such window is visible (--hwnd: hidden or destroyed)
//   list        its child controls, one a line, tab-separated:
//               id, class, state (visible|hidden[,disabled]), text
//               (text with \ \r \n \t written as \\ \r \n \t)
//   get-text    prints the text of control --id N, or the caption without --id
//   set-text    sets the text of control --id N (or the caption) to --text S
//   wait-text   wait until control --id N has the text --text S
//   get-pos     prints the position of progress bar --id N (PBM_GETPOS)
//   get-rect    prints "x y width height" of the window's rectangle (on the
//               screen), or of control --id N (x, y from the window's
//               client origin; mirrored windows count x from the left too)
//   get-client  prints "width height" of the window's client area
//   get-style   prints the style and the extended style of the window, or of
//               control --id N, as two hexadecimal numbers
//   list-items  prints the items of combo box --id N, one a line (escaped
//               as by list)
//   watch-pos   until the window is gone: prints each new position of
//               progress bar --id N as it changes, one a line
//   watch-text  until the window is gone: prints each new text of control
//               --id N (escaped as by list), one a line
//   click       clicks control --id N: posts BM_CLICK to it (so check boxes
//               toggle as they would under the mouse); with --command posts
//               WM_COMMAND/BN_CLICKED to its parent instead. The click is
//               posted, not awaited, because it may open a modal window;
//               follow it with wait, wait-gone or wait-text. A second
//               --id M posts a click to M right after N's, so that both
//               wait in the program's queue together (the second is seen
//               at the first point where the program looks at its queue
//               after handling the first).
//               --when-id W with --when-pos LOW:HIGH or --when-text PATTERN
//               (wildcards as for --title; escaped as by list): waits until
//               progress bar W is within LOW..HIGH, or control W's text
//               matches PATTERN, and clicks at once, from the same poll (no
//               process start between seeing the state and clicking, so a
//               state that lasts a few milliseconds is enough). It prints
//               the state it finds first (as watch-pos and watch-text do),
//               so a script that starts it in the background knows when it
//               is watching.
//   close       posts WM_CLOSE (a dialog turns it into Cancel)
//   list-windows  all visible top-level windows: handle, class, caption
//
// --timeout MS: how long to wait for the window (and for wait-text, for the
// text; for the watch commands, for the window to go); 10000 for the wait
// and watch commands, 0 (look once) for the others. The watch commands look
// every few milliseconds; a state shorter than that may be missed.
//
// Exit codes:
//   0 done
//   1 usage error
//   2 window not found
//   3 control not found
//   4 timed out (the wait commands)
//   5 control (or its window) hidden or disabled: a user could not click it
//   6 the window did not answer a message (hung, or gone meanwhile)
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

enum Exit : int {
  kOk = 0,
  kUsage = 1,
  kNoWindow = 2,
  kNoControl = 3,
  kTimedOut = 4,
  kNotClickable = 5,
  kNoAnswer = 6,
};

const DWORD kAnswerTimeoutMs = 5000;
const DWORD kPollMs = 50;
const DWORD kWatchPollMs = 5;

struct Options {
  std::wstring command;
  std::wstring title;
  std::wstring className;
  HWND hwnd = nullptr;
  bool haveId = false;
  int id = 0;
  bool haveText = false;
  std::wstring text;
  bool haveTimeout = false;
  DWORD timeoutMs = 0;
  bool viaCommand = false;
  bool haveSecondId = false;
  int secondId = 0;
  // The state that a click waits for (--when-id with --when-pos or --when-text).
  bool haveWhenId = false;
  int whenId = 0;
  bool haveWhenPos = false;
  long long whenLow = 0;
  long long whenHigh = 0;
  bool haveWhenText = false;
  std::wstring whenText;
};

void WriteUtf8(HANDLE out, const std::wstring& text) {
  if (text.empty()) return;
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Print(const std::wstring& text) { WriteUtf8(::GetStdHandle(STD_OUTPUT_HANDLE), text); }

int Fail(int code, const std::wstring& message) {
  WriteUtf8(::GetStdHandle(STD_ERROR_HANDLE), L"uidriver: " + message + L"\n");
  return code;
}

std::wstring HandleText(HWND h) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"0x%08lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(h)));
  return buffer;
}

// Wildcard match: * any run of characters, ? one character.
bool Matches(const wchar_t* pattern, const wchar_t* text) {
  const wchar_t* starPattern = nullptr;
  const wchar_t* starText = nullptr;
  while (*text != 0) {
    if (*pattern == L'*') {
      starPattern = ++pattern;
      starText = text;
    } else if (*pattern == L'?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      text = ++starText;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == 0;
}

std::wstring ClassOf(HWND h) {
  wchar_t name[256] = {0};
  ::GetClassNameW(h, name, 256);
  return name;
}

// The caption as the window manager keeps it: asks nothing of the window, so
// a hung program cannot stall the search.
std::wstring CaptionOf(HWND h) {
  wchar_t caption[512] = {0};
  ::InternalGetWindowText(h, caption, 512);
  return caption;
}

// The text as the control reports it (an edit control keeps its own).
bool AskText(HWND h, std::wstring& text) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs,
                             &length))
    return false;
  std::vector<wchar_t> buffer(length + 1, 0);
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(h, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &copied))
    return false;
  text.assign(buffer.data(), copied < buffer.size() ? copied : buffer.size() - 1);
  return true;
}

std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\r': out += L"\\r"; break;
      case L'\n': out += L"\\n"; break;
      case L'\t': out += L"\\t"; break;
      default: out += c;
    }
  }
  return out;
}

struct WindowSearch {
  const Options* options;
  std::vector<HWND> found;
};

bool IsWanted(HWND h, const Options& o) {
  if (!::IsWindowVisible(h)) return false;
  if (o.hwnd != nullptr && h != o.hwnd) return false;
  if (!o.className.empty() && ::lstrcmpiW(ClassOf(h).c_str(), o.className.c_str()) != 0)
    return false;
  if (!o.title.empty() && !Matches(o.title.c_str(), CaptionOf(h).c_str())) return false;
  return true;
}

BOOL CALLBACK CollectWindow(HWND h, LPARAM param) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
  if (search->options == nullptr || IsWanted(h, *search->options)) search->found.push_back(h);
  return TRUE;
}

// EnumWindows lists top-level windows from the top of the Z order down.
HWND FindTopWindow(const Options& o) {
  WindowSearch search{&o, {}};
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found.empty() ? nullptr : search.found.front();
}

// Polls for the window until the deadline; looks once with no timeout.
HWND WaitForTopWindow(const Options& o, DWORD timeoutMs) {
  DWORD start = ::GetTickCount();
  for (;;) {
    HWND h = FindTopWindow(o);
    if (h != nullptr || ::GetTickCount() - start >= timeoutMs) return h;
    ::Sleep(kPollMs);
  }
}

struct ControlSearch {
  int id;
  HWND found;
};

BOOL CALLBACK FindControlById(HWND h, LPARAM param) {
  ControlSearch* search = reinterpret_cast<ControlSearch*>(param);
  if (::GetDlgCtrlID(h) != search->id) return TRUE;
  search->found = h;
  return FALSE;
}

// Searches all descendants, so controls inside child panes are found too.
HWND FindControl(HWND window, int id) {
  ControlSearch search{id, nullptr};
  ::EnumChildWindows(window, FindControlById, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectControl(HWND h, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(h);
  return TRUE;
}

int ListControls(HWND window) {
  std::vector<HWND> controls;
  ::EnumChildWindows(window, CollectControl, reinterpret_cast<LPARAM>(&controls));
  std::wstring out;
  for (HWND c : controls) {
    std::wstring text;
    if (!AskText(c, text)) return Fail(kNoAnswer, L"control " + HandleText(c) + L" did not answer");
    std::wstring state = ::IsWindowVisible(c) ? L"visible" : L"hidden";
    if (!::IsWindowEnabled(c)) state += L",disabled";
    out += std::to_wstring(::GetDlgCtrlID(c)) + L"\t" + ClassOf(c) + L"\t" + state + L"\t" +
           Escaped(text) + L"\n";
  }
  Print(out);
  return kOk;
}

int ListWindows() {
  WindowSearch search{nullptr, {}};
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  std::wstring out;
  for (HWND h : search.found) {
    if (!::IsWindowVisible(h)) continue;
    out += HandleText(h) + L"\t" + ClassOf(h) + L"\t" + Escaped(CaptionOf(h)) + L"\n";
  }
  Print(out);
  return kOk;
}

int WaitGone(const Options& o) {
  DWORD start = ::GetTickCount();
  for (;;) {
    bool gone = o.hwnd != nullptr ? !::IsWindow(o.hwnd) || !IsWanted(o.hwnd, o)
                                  : FindTopWindow(o) == nullptr;
    if (gone) return kOk;
    if (::GetTickCount() - start >= o.timeoutMs)
      return Fail(kTimedOut, L"window still there after " + std::to_wstring(o.timeoutMs) + L" ms");
    ::Sleep(kPollMs);
  }
}

int WaitText(HWND target, const Options& o) {
  DWORD start = ::GetTickCount();
  std::wstring text;
  for (;;) {
    if (!AskText(target, text)) return Fail(kNoAnswer, L"the control did not answer");
    if (text == o.text) return kOk;
    if (::GetTickCount() - start >= o.timeoutMs)
      return Fail(kTimedOut, L"text is \"" + Escaped(text) + L"\" after " +
                                 std::to_wstring(o.timeoutMs) + L" ms");
    ::Sleep(kPollMs);
  }
}

int ListItems(HWND combo) {
  DWORD_PTR count = 0;
  if (!::SendMessageTimeoutW(combo, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &count))
    return Fail(kNoAnswer, L"the control did not answer");
  if (static_cast<LONG_PTR>(count) == CB_ERR) return Fail(kNoControl, L"not a combo box");
  std::wstring out;
  for (DWORD_PTR i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &length) ||
        static_cast<LONG_PTR>(length) == CB_ERR)
      return Fail(kNoAnswer, L"item " + std::to_wstring(i) + L" did not answer");
    std::vector<wchar_t> buffer(length + 1, 0);
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                               kAnswerTimeoutMs, &copied))
      return Fail(kNoAnswer, L"item " + std::to_wstring(i) + L" did not answer");
    out += Escaped(buffer.data()) + L"\n";
  }
  Print(out);
  return kOk;
}

bool AskPosition(HWND h, DWORD_PTR& position) {
  const UINT kGetPos = WM_USER + 8;   // PBM_GETPOS
  return ::SendMessageTimeoutW(h, kGetPos, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &position) != 0;
}

// Prints every new state of the control until its window is gone (a
// question that fails because the window went meanwhile ends it too).
int Watch(HWND window, HWND target, bool position, const Options& o) {
  DWORD start = ::GetTickCount();
  bool first = true;
  std::wstring last;
  for (;;) {
    std::wstring now;
    bool answered;
    if (position) {
      DWORD_PTR value = 0;
      answered = AskPosition(target, value);
      now = std::to_wstring(value);
    } else {
      answered = AskText(target, now);
      now = Escaped(now);
    }
    if (!::IsWindow(window) || !::IsWindowVisible(window)) return kOk;
    if (!answered) return Fail(kNoAnswer, L"the control did not answer");
    if (first || now != last) {
      Print(now + L"\n");
      last = now;
      first = false;
    }
    if (::GetTickCount() - start >= o.timeoutMs)
      return Fail(kTimedOut, L"window still there after " + std::to_wstring(o.timeoutMs) + L" ms");
    ::Sleep(kWatchPollMs);
  }
}

// Left edge of the window's client area on the screen: the smaller x of its
// client corners, so that a mirrored window gives its left edge too.
POINT ClientOrigin(HWND window) {
  RECT client;
  ::GetClientRect(window, &client);
  POINT corners[2] = {{0, 0}, {client.right, 0}};
  ::ClientToScreen(window, &corners[0]);
  ::ClientToScreen(window, &corners[1]);
  POINT origin = corners[0];
  if (corners[1].x < origin.x) origin.x = corners[1].x;
  return origin;
}

int PrintRect(HWND window, HWND target) {
  RECT r;
  if (!::GetWindowRect(target, &r)) return Fail(kNoAnswer, L"no rectangle");
  if (target != window) {
    POINT origin = ClientOrigin(window);
    ::OffsetRect(&r, -origin.x, -origin.y);
  }
  Print(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right - r.left) +
        L" " + std::to_wstring(r.bottom - r.top) + L"\n");
  return kOk;
}

int PrintStyle(HWND target) {
  wchar_t text[40];
  std::swprintf(text, 40, L"0x%08lx 0x%08lx\n", static_cast<unsigned long>(::GetWindowLongW(target, GWL_STYLE)),
                static_cast<unsigned long>(::GetWindowLongW(target, GWL_EXSTYLE)));
  Print(text);
  return kOk;
}

int CheckClickable(HWND window, HWND control, int id) {
  if (!::IsWindowVisible(control) || !::IsWindowEnabled(control))
    return Fail(kNotClickable, L"control " + std::to_wstring(id) + L" is hidden or disabled");
  // A disabled window is one that a modal window in front of it blocks.
  if (!::IsWindowEnabled(window))
    return Fail(kNotClickable, L"the window is disabled (is a modal window open?)");
  return kOk;
}

bool PostClick(HWND control, int id, const Options& o) {
  if (o.viaCommand)
    return ::PostMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(control)) != 0;
  return ::PostMessageW(control, BM_CLICK, 0, 0) != 0;
}

// Both controls are checked before either click is posted, so that a
// refused second click never leaves the first one posted alone.
int Click(HWND window, HWND control, const Options& o) {
  HWND second = nullptr;
  if (o.haveSecondId) {
    second = FindControl(window, o.secondId);
    if (second == nullptr) return Fail(kNoControl, L"no control " + std::to_wstring(o.secondId));
  }
  int code = CheckClickable(window, control, o.id);
  if (code == kOk && second != nullptr) code = CheckClickable(window, second, o.secondId);
  if (code != kOk) return code;
  if (!PostClick(control, o.id, o)) return Fail(kNoAnswer, L"could not post the click");
  if (second != nullptr && !PostClick(second, o.secondId, o))
    return Fail(kNoAnswer, L"could not post the second click");
  return kOk;
}

bool StateReached(HWND watched, const Options& o, std::wstring& seen, bool& answered) {
  if (o.haveWhenPos) {
    DWORD_PTR value = 0;
    answered = AskPosition(watched, value);
    seen = std::to_wstring(value);
    long long position = static_cast<long long>(value);
    return answered && position >= o.whenLow && position <= o.whenHigh;
  }
  std::wstring text;
  answered = AskText(watched, text);
  seen = Escaped(text);
  return answered && Matches(o.whenText.c_str(), seen.c_str());
}

// Polls the watched control as often as the watch commands do and clicks as
// soon as it shows the state; gives up at the timeout, or when the window
// goes (the state can no longer come).
int ClickWhen(HWND window, HWND control, const Options& o) {
  HWND watched = FindControl(window, o.whenId);
  if (watched == nullptr) return Fail(kNoControl, L"no control " + std::to_wstring(o.whenId));
  DWORD start = ::GetTickCount();
  std::wstring seen;
  bool first = true;
  for (;;) {
    bool answered = false;
    bool reached = StateReached(watched, o, seen, answered);
    if (first) {
      Print(seen + L"\n");   // the caller's sign that the watch has begun
      first = false;
    }
    if (reached) return Click(window, control, o);
    if (!::IsWindow(window) || !::IsWindowVisible(window))
      return Fail(kNoWindow, L"the window went before the state came (last: \"" + seen + L"\")");
    if (!answered) return Fail(kNoAnswer, L"the watched control did not answer");
    if (::GetTickCount() - start >= o.timeoutMs)
      return Fail(kTimedOut, L"the state did not come within " + std::to_wstring(o.timeoutMs) +
                                 L" ms (last: \"" + seen + L"\")");
    ::Sleep(kWatchPollMs);
  }
}

const wchar_t kUsageText[] =
    L"usage: uidriver COMMAND [--title T] [--class C] [--hwnd H] [OPTIONS]\n"
    L"commands: wait, wait-gone, list, get-text [--id N], set-text [--id N] --text S,\n"
    L"  wait-text --id N --text S, get-pos --id N, list-items --id N, watch-pos --id N,\n"
    L"  watch-text --id N, get-rect [--id N], get-client, get-style [--id N],\n"
    L"  click --id N [--id M] [--command] [--when-id W (--when-pos LOW:HIGH | --when-text P)],\n"
    L"  close, list-windows\n"
    L"  --timeout MS for every command that looks for a window\n"
    L"exit codes: 0 done, 1 usage, 2 no window, 3 no control, 4 timed out,\n"
    L"  5 not clickable, 6 no answer\n";

bool ParseNumber(const wchar_t* text, long long& value) {
  wchar_t* end = nullptr;
  value = std::wcstoll(text, &end, 0);
  return *text != 0 && end != nullptr && *end == 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options& o, std::wstring& error) {
  if (argc < 2) {
    error = L"no command";
    return false;
  }
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::wstring name = argv[i];
    if (name == L"--command") {
      o.viaCommand = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = L"missing value after " + name;
      return false;
    }
    const wchar_t* value = argv[++i];
    long long number = 0;
    if (name == L"--title") {
      o.title = value;
    } else if (name == L"--class") {
      o.className = value;
    } else if (name == L"--when-text") {
      o.whenText = value;
      o.haveWhenText = true;
    } else if (name == L"--when-pos") {
      wchar_t* end = nullptr;
      o.whenLow = std::wcstoll(value, &end, 10);
      if (end == value || *end != L':' || !ParseNumber(end + 1, o.whenHigh)) {
        error = L"--when-pos needs LOW:HIGH";
        return false;
      }
      o.haveWhenPos = true;
    } else if (name == L"--text") {
      o.text = value;
      o.haveText = true;
    } else if (name == L"--hwnd" || name == L"--id" || name == L"--timeout" || name == L"--when-id") {
      if (!ParseNumber(value, number) || number < 0) {
        error = L"bad number after " + name;
        return false;
      }
      if (name == L"--hwnd") {
        o.hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(number));
      } else if (name == L"--id" && o.haveId) {
        o.secondId = static_cast<int>(number);
        o.haveSecondId = true;
      } else if (name == L"--id") {
        o.id = static_cast<int>(number);
        o.haveId = true;
      } else if (name == L"--when-id") {
        o.whenId = static_cast<int>(number);
        o.haveWhenId = true;
      } else {
        o.timeoutMs = static_cast<DWORD>(number);
        o.haveTimeout = true;
      }
    } else {
      error = L"unknown option " + name;
      return false;
    }
  }
  return true;
}

int Run(Options& o) {
  const std::wstring& c = o.command;
  if (c == L"list-windows") return ListWindows();
  bool isWatch = c == L"watch-pos" || c == L"watch-text";
  bool conditional = o.haveWhenId || o.haveWhenPos || o.haveWhenText;
  if (conditional && (c != L"click" || !o.haveWhenId || o.haveWhenPos == o.haveWhenText))
    return Fail(kUsage, L"--when-id goes with click and exactly one of --when-pos and --when-text");
  if (o.haveSecondId && c != L"click") return Fail(kUsage, L"only click takes a second --id");
  bool isWait = c == L"wait" || c == L"wait-gone" || c == L"wait-text" || isWatch || conditional;
  if (!o.haveTimeout) o.timeoutMs = isWait ? 10000 : 0;
  if (o.title.empty() && o.className.empty() && o.hwnd == nullptr)
    return Fail(kUsage, L"name the window with --title, --class or --hwnd");
  bool needsId = c == L"click" || c == L"wait-text" || c == L"get-pos" || c == L"list-items" || isWatch;
  bool needsText = c == L"set-text" || c == L"wait-text";
  if ((needsId && !o.haveId) || (needsText && !o.haveText))
    return Fail(kUsage, c + L" needs " + (needsId && !o.haveId ? L"--id" : L"--text"));

  if (c == L"wait-gone") return WaitGone(o);
  bool known = c == L"wait" || c == L"list" || c == L"get-text" || c == L"set-text" ||
               c == L"wait-text" || c == L"click" || c == L"close" || c == L"get-pos" || c == L"list-items" ||
               isWatch || c == L"get-rect" || c == L"get-client" || c == L"get-style";
  if (!known) return Fail(kUsage, L"unknown command " + c);

  HWND window = WaitForTopWindow(o, o.timeoutMs);
  if (window == nullptr) {
    return c == L"wait" ? Fail(kTimedOut, L"no window after " + std::to_wstring(o.timeoutMs) + L" ms")
                        : Fail(kNoWindow, L"no such window");
  }
  if (c == L"wait") {
    Print(HandleText(window) + L"\n");
    return kOk;
  }
  if (c == L"list") return ListControls(window);
  if (c == L"close")
    return ::PostMessageW(window, WM_CLOSE, 0, 0) ? kOk : Fail(kNoAnswer, L"could not post WM_CLOSE");

  HWND target = window;
  if (o.haveId) {
    target = FindControl(window, o.id);
    if (target == nullptr) return Fail(kNoControl, L"no control " + std::to_wstring(o.id));
  }
  if (c == L"click") return conditional ? ClickWhen(window, target, o) : Click(window, target, o);
  if (c == L"get-rect") return PrintRect(window, target);
  if (c == L"get-style") return PrintStyle(target);
  if (c == L"get-client") {
    RECT client;
    ::GetClientRect(window, &client);
    Print(std::to_wstring(client.right) + L" " + std::to_wstring(client.bottom) + L"\n");
    return kOk;
  }
  if (c == L"wait-text") return WaitText(target, o);
  if (c == L"list-items") return ListItems(target);
  if (isWatch) return Watch(window, target, c == L"watch-pos", o);
  if (c == L"get-pos") {
    DWORD_PTR position = 0;
    if (!AskPosition(target, position)) return Fail(kNoAnswer, L"the control did not answer");
    Print(std::to_wstring(position) + L"\n");
    return kOk;
  }
  if (c == L"get-text") {
    std::wstring text;
    if (!AskText(target, text)) return Fail(kNoAnswer, L"the control did not answer");
    Print(text + L"\n");
    return kOk;
  }
  // set-text
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(o.text.c_str()),
                             SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &result))
    return Fail(kNoAnswer, L"the control did not answer");
  return kOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  std::wstring error;
  if (!ParseOptions(argc, argv, options, error)) {
    WriteUtf8(::GetStdHandle(STD_ERROR_HANDLE), L"uidriver: " + error + L"\n" + kUsageText);
    return kUsage;
  }
  return Run(options);
}
