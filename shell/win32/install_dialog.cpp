// STARTDLG: the module's main window and the driver of one installation.
#include "shell/win32/install_dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include "display/win32/html_view_host.h"
#include "display/win32/text_fallback.h"
#include "extract/ui_yield.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/sys_process.h"
#include "platform/texts.h"
#include "shell/extraction_driver.h"
#include "shell/percent.h"
#include "shell/script_passes.h"
#include "shell/sfx_settings.h"
#include "shell/ui_components.h"
#include "shell/win32/main_window.h"
#include "shell/win32/prompts.h"

namespace {

const int kIdDestination = 101;
const int kIdBrowse = 102;
const int kIdInformation = 103;
const int kIdProgress = 104;
const int kIdPicture = 105;
const int kIdLicenseText = 101;
const int kIdLicensePicture = 102;

HWND g_MainWindow = nullptr;
bool g_ExtractionActive = false;
bool g_FinishedWithErrors = false;
bool g_FatalFinish = false;
bool g_LogStarted = false;
HtmlViewHost* g_StartView = nullptr;
HtmlViewHost* g_LicenseView = nullptr;

HWND InformationWindow() {
  return g_MainWindow != nullptr ? ::GetDlgItem(g_MainWindow, kIdInformation) : nullptr;
}

// Every text the dialogs show (the help text, the script's Text and
// License) goes through here: as HTML in the dialog's view over the
// placeholder control, or as plain text in the placeholder itself.
void ShowHtmlText(HtmlViewHost* view, HWND placeholder, const char* text) {
  if (view != nullptr) view->Show(::GetModuleHandleA(nullptr), placeholder, text);
  else ShowTextFallback(text, placeholder);
}

// The information window takes the view's place once the log starts.
void HideHtmlView() {
  if (g_StartView != nullptr) g_StartView->Hide();
}

// Every call to the information window is a trip to the window system
// (under Wine, to its server), and an installer of many small files logs a
// line for each, which cost more than writing the files themselves. Plain
// lines are therefore gathered and put in together, at most kLogFlushTicks
// after the first of them waited (the pump puts them in while a large file
// is written) and always before anything else the user sees: an error line,
// a question, the end of the extraction. Only an error line changes the
// look of the text, setting it back before its line end so that the lines
// after it need no format of their own.
const DWORD kLogFlushTicks = 50;
HWND g_LogWindow = nullptr;
char g_PendingLog[8192];
size_t g_PendingLength = 0;
DWORD g_PendingSince = 0;

void PutLogText(const char* text) {
  ::SendMessageA(g_LogWindow, EM_SETSEL, 100000000, 100000000);
  ::SendMessageA(g_LogWindow, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

void ShowLogLinesWhenDue(DWORD now) {
  if (g_PendingLength != 0 && now - g_PendingSince >= kLogFlushTicks) ShowWaitingLogLines();
}

// Queues "text\r\n"; false when it does not fit even in an empty queue.
bool QueueLogLine(const char* text) {
  size_t room = sizeof(g_PendingLog) - 1;
  size_t length = StrLengthBounded(text, room - 2);
  if (text[length] != '\0') return false;
  if (g_PendingLength + length + 2 > room) ShowWaitingLogLines();
  DWORD now = ::GetTickCount();
  if (g_PendingLength == 0) g_PendingSince = now;
  MemCopy(g_PendingLog + g_PendingLength, text, length);
  MemCopy(g_PendingLog + g_PendingLength + length, "\r\n", 2);
  g_PendingLength += length + 2;
  ShowLogLinesWhenDue(now);
  return true;
}

void PutErrorLine(const char* text) {
  CHARFORMATA format;
  MemFill(&format, 0, sizeof(format));
  format.cbSize = sizeof(format);
  ::SendMessageA(g_LogWindow, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD | CFM_COLOR;
  format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
  format.crTextColor = RGB(160, 0, 0);
  ::SendMessageA(g_LogWindow, EM_SETSEL, 100000000, 100000000);
  ::SendMessageA(g_LogWindow, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  ::SendMessageA(g_LogWindow, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
  ::SendMessageA(g_LogWindow, EM_SETSEL, 100000000, 100000000);
  ::SendMessageA(g_LogWindow, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  ::SendMessageA(g_LogWindow, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void AppendLogText(bool error, const char* text) {
  if (g_MainWindow == nullptr) return;
  if (!g_LogStarted) {
    g_LogWindow = InformationWindow();
    if (g_LogWindow == nullptr) return;
    g_PendingLength = 0;
    HideHtmlView();
    ::ShowWindow(g_LogWindow, SW_SHOW);
    ::SendMessageA(g_LogWindow, EM_SETSEL, 0, -1);
    ::SendMessageA(g_LogWindow, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    g_LogStarted = true;
  }
  if (!error && QueueLogLine(text)) return;
  ShowWaitingLogLines();
  if (error) {
    PutErrorLine(text);
  } else {
    PutLogText(text);
    PutLogText("\r\n");
  }
}

// The long loops call here after every block they read or write, and every
// look at the queue is a trip to the window system (under Wine, to its
// server): the queue is looked at once per tick of the system clock, which
// keeps the dialog as lively as the clock can tell and spares the trips in
// between.
void PumpWaitingMessage() {
  static DWORD lastLook = 0;
  DWORD now = ::GetTickCount();
  if (now == lastLook) return;
  lastLook = now;
  ShowLogLinesWhenDue(now);
  MSG msg;
  if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

// Progress arrives after every block read, a hundred times or more for each
// step of the bar: only a new position is sent to it.
void SetProgressBar(HWND dialog, uint32_t percent) {
  static uint32_t shown = 0xFFFFFFFF;
  if (dialog == nullptr || percent == shown) return;
  shown = percent;
  ::SendDlgItemMessageA(dialog, kIdProgress, PBM_SETPOS, percent, 0);
}

// The dialog's side of a fatal exit: let the user read what happened.
void FinishAfterFatal() {
  ShowWaitingLogLines();
  g_FinishedWithErrors = true;
  g_FatalFinish = true;
  g_ExtractionActive = false;
  // Ended before the dialog was ever shown (the header password prompt was
  // cancelled at start-up) with nothing logged: there is nothing to read.
  bool nothingToShow = g_MainWindow != nullptr && !::IsWindowVisible(g_MainWindow) && !g_LogStarted &&
                       Settings.CommentLength == 0;
  if (g_MainWindow != nullptr && !nothingToShow) {
    ::SetDlgItemTextA(g_MainWindow, IDOK, LoadText(kTextClose));
    // Install was disabled while extracting; it is the way out now.
    EnableControl(g_MainWindow, IDOK, true);
    ::ShowWindow(g_MainWindow, SW_SHOWNORMAL);
    if (Settings.CommentLength == 0 && !g_LogStarted)
      ::SendMessageA(g_MainWindow, WM_COMMAND, IDOK, 0);
    MSG msg;
    while (GetRunState() != RunState::Closed && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (!::IsDialogMessageA(g_MainWindow, &msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
      }
    }
  }
  RemoveTempFolder();
}

class DialogReportSink : public ReportSink {
 public:
  void AppendLogText(bool error, const char* text) override { ::AppendLogText(error, text); }
  bool AskRetryWrite(const char* message) override {
    ShowWaitingLogLines();
    return ::MessageBoxA(g_MainWindow, message, LoadText(kTextError), MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
  }
  void FinishAfterFatal() override { ::FinishAfterFatal(); }
  void EndProcess(int code) override { sys::ExitProcess(code); }
};
DialogReportSink g_DialogSink;

// The extraction job's view of the dialog; its questions are the prompts.
class DialogExtractionUi : public ExtractUi {
 public:
  // The bar follows the volume; the entry's own progress is not shown.
  void UpdateProgress(uint64_t volumeSize, uint64_t volumePos, uint64_t, uint64_t) override {
    SetProgressBar(g_MainWindow, Percent(static_cast<uint32_t>(volumePos), static_cast<uint32_t>(volumeSize)));
    PumpWaitingMessage();
  }
  bool ReportEntry(const char* name, bool skipping) override {
    LogEntryLine(name, skipping);
    PumpWaitingMessage();
    return GetRunState() == RunState::Normal;
  }
  void ReportVolume(const char* volumeName) override { LogVolumeLine(volumeName); }
  bool AskPassword(PasswordKind kind, const char* label, char* password, size_t size) override {
    return ::AskPassword(kind, label, password, size);
  }
  char AskReplace(char* name, uint64_t newSize, uint32_t newDosTime) override {
    return ::AskReplace(name, newSize, newDosTime);
  }
  bool AskNextVolume(char* name) override { return ::AskNextVolume(name); }
};
DialogExtractionUi g_ExtractionUi;

void ReplaceInformationControl(HWND dialog) {
  HWND old = ::GetDlgItem(dialog, kIdInformation);
  if (old == nullptr) return;
  RECT rect;
  ::GetWindowRect(old, &rect);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  ::SetWindowLongPtrA(old, GWLP_ID, 0);
  HWND rich = ::CreateWindowExA(
      0, "RichEdit", "",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE,
      rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdInformation)), ::GetModuleHandleA(nullptr), nullptr);
  if (rich == nullptr) {
    ::SetWindowLongPtrA(old, GWLP_ID, kIdInformation);
    return;
  }
  ::SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::DestroyWindow(old);
  ::SendMessageA(rich, WM_SETFONT, ::SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  ::SendMessageA(rich, EM_EXLIMITTEXT, 0, 4194304);
}

void AttachAutoComplete(HWND window) {
  static bool lookedUp = false;
  typedef HRESULT(WINAPI * AutoCompleteFn)(HWND, DWORD);
  static AutoCompleteFn autoComplete = nullptr;
  if (OsVersion() < 5) return;
  if (!lookedUp) {
    lookedUp = true;
    // Only when already loaded: the module never loads it just for this.
    HMODULE shlwapi = ::GetModuleHandleA("shlwapi.dll");
    if (shlwapi != nullptr)
      autoComplete = reinterpret_cast<AutoCompleteFn>(
          reinterpret_cast<void*>(::GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (autoComplete == nullptr) return;
  char className[16];
  ::GetClassNameA(window, className, sizeof(className));
  HWND edit = CompareNoCase(className, "EDIT") == 0 ? window : ::FindWindowExA(window, nullptr, "EDIT", nullptr);
  const DWORD kFileSystemOnly = 0x00000001;
  if (edit != nullptr) autoComplete(edit, kFileSystemOnly);
}

bool BrowseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* malloc = static_cast<IMalloc*>(ShellAllocator());
  if (malloc == nullptr) return false;
  BROWSEINFOA info;
  MemFill(&info, 0, sizeof(info));
  char display[MAX_PATH];
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  const UINT kNewDialogStyle = 0x0040;
  info.ulFlags = BIF_RETURNONLYFSDIRS | kNewDialogStyle;
  LPITEMIDLIST list = ::SHBrowseForFolderA(&info);
  if (list == nullptr) return false;
  char chosen[MAX_PATH];
  bool ok = ::SHGetPathFromIDListA(list, chosen) != FALSE;
  malloc->Free(list);
  if (ok) StrCopyBounded(path, chosen, kPathSize);
  return ok;
}

void ShowHelpText(HWND dialog) {
  char help[kTextSize * 7];
  help[0] = 0;
  for (TextId id = kTextHelp1; id <= kTextHelp6; id++) {
    StrAppend(help, " ");
    StrAppend(help, LoadText(id));
  }
  if (Settings.SilentLevel == 0) ShowHtmlText(g_StartView, ::GetDlgItem(dialog, kIdInformation), help);
}

bool StartElevatedCopy(HWND dialog, const char* dest) {
  char parameters[kPathSize * 3 + kPasswordSize + 32];
  // The Windows formatter stops at 1024 bytes; build the line piece by piece.
  StrCopy(parameters, "-el -s2 \"-d");
  StrAppend(parameters, dest);
  StrAppend(parameters, "\" \"-p");
  StrAppend(parameters, Settings.Password);
  StrAppend(parameters, "\" \"-sp");
  StrAppend(parameters, Settings.SetupParams);
  StrAppend(parameters, "\"");
  SHELLEXECUTEINFOA info;
  MemFill(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = dialog;
  info.lpVerb = "runas";
  info.lpFile = Settings.ModuleName;
  info.lpParameters = parameters;
  info.lpDirectory = ".";
  info.nShow = SW_SHOWNORMAL;
  bool started = ::ShellExecuteExA(&info) != FALSE && info.hProcess != nullptr;
  MemWipe(parameters, sizeof(parameters));
  if (!started) return false;
  ::WaitForInputIdle(info.hProcess, 10000);
  ::Sleep(500);
  Settings.ElevatedChild = reinterpret_cast<intptr_t>(info.hProcess);
  return true;
}

void ReportFolderNotAccessible(HWND dialog, const char* dest) {
  ErrorState::SetCode(ExitCode::Warning);
  LogErrorLine(nullptr);
  char message[kPathSize * 2];
  StrCopy(message, "\"");
  StrAppend(message, dest);
  StrAppend(message, "\"\n");
  StrAppend(message, LoadText(kTextFolderNotAccessible));
  ::MessageBoxA(dialog, message, LoadText(kTextError), MB_OK | MB_ICONEXCLAMATION);
}

// Whether the destination can be written; starts an elevated copy when the
// system refuses access and this is not already one.
bool CheckDestinationAccess(HWND dialog, const char* dest) {
  bool denied = false;
  uint32_t error = 0;
  if (!CreateFolderTree(dest, &error) && (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND))
    denied = true;
  bool usable = ::SetCurrentDirectoryA(dest) != FALSE;
  if (!usable && ::GetLastError() == ERROR_ACCESS_DENIED) denied = true;
  if (OsVersion() != 0 && !Settings.Elevated && usable) {
    char probeName[64];
    StrFormat(probeName, "__tmp_zor_sfx_access_check_%u", static_cast<unsigned>(::GetTickCount()));
    DiskFile probe;
    probe.ReportErrors = false;
    usable = probe.Create(probeName, nullptr);
    if (!usable && ::GetLastError() == ERROR_ACCESS_DENIED) denied = true;
    // The probe is deleted when its object goes away, still open.
  }
  if (usable) return true;
  if (Settings.Elevated) denied = false;
  if (!(denied && StartElevatedCopy(dialog, dest))) ReportFolderNotAccessible(dialog, dest);
  return false;
}

void ShowSummary(HWND dialog) {
  g_FinishedWithErrors = true;
  ::SetDlgItemTextA(dialog, IDOK, LoadText(kTextClose));
  TextId text = kTextErrorsEncountered;
  if (ErrorState::Code() == ExitCode::CreateError) text = kTextFilesNotCreated;
  if (ErrorState::Code() == ExitCode::CrcError) text = kTextFilesCorrupt;
  ::MessageBoxA(dialog, LoadText(text), LoadText(kTextError), MB_OK | MB_ICONEXCLAMATION);
}

void Install(HWND dialog) {
  char dest[kPathSize];
  ::GetDlgItemTextA(dialog, kIdDestination, dest, kPathSize);
  if (g_FinishedWithErrors) {
    if (g_FatalFinish) SetRunState(RunState::Closed);
    ::EndDialog(dialog, 1);
    return;
  }
  ShowWaitingLogLines();
  HWND info = ::GetDlgItem(dialog, kIdInformation);
  if (ErrorLineCount() == 0) ::SetWindowTextA(info, "");
  ::SetFocus(info);
  if (!CheckDestinationAccess(dialog, dest)) {
    ::EndDialog(dialog, 0);
    return;
  }
  SaveDestination(dest);
  g_ExtractionActive = true;
  EnableControl(dialog, kIdBrowse, false);
  EnableControl(dialog, kIdDestination, false);
  EnableControl(dialog, IDOK, false);
  RunScriptPass(ScriptPass::BeforeExtract, dialog);
  RunScriptPass(ScriptPass::Delete, dialog);
  StartExtraction(Settings.ModuleName, g_ExtractionUi);
  ShowWaitingLogLines();
  // The job reports the position of the last data read, which stops short
  // of the archive's end block: a run that went through shows a full bar.
  if (GetRunState() == RunState::Normal) SetProgressBar(dialog, 100);
  RunScriptPass(ScriptPass::AfterExtract, dialog);
  ShowWaitingLogLines();
  if (GetRunState() == RunState::Normal && ErrorLineCount() == 0 && Settings.ElevatedChild == 0)
    RunScriptPass(ScriptPass::Setup, nullptr);
  ShowWaitingLogLines();
  EnableControl(dialog, IDOK, true);
  g_ExtractionActive = false;
  if (ErrorLineCount() > 0 && GetRunState() == RunState::Normal) {
    ShowSummary(dialog);
    return;
  }
  ::EndDialog(dialog, 1);
}

void Cancel(HWND dialog) {
  if (g_ExtractionActive) SetRunState(RunState::CancelRequested);
  if (!g_ExtractionActive || ErrorLineCount() == 0) {
    SetRunState(RunState::Closed);
    ::EndDialog(dialog, 0);
  }
}

// The module's icon on the dialog and its bitmap in the picture control.
void ShowArtwork(HWND dialog, int pictureId) {
  if (Artwork().Icon != nullptr)
    ::SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Artwork().Icon));
  if (Artwork().Bitmap != nullptr)
    ::SendDlgItemMessageA(dialog, pictureId, STM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(Artwork().Bitmap));
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  DialogHook(dialog, message, wparam, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      ShowArtwork(dialog, kIdLicensePicture);
      ::SendDlgItemMessageA(dialog, kIdLicenseText, EM_LIMITTEXT, 65536, 0);
      ::SendDlgItemMessageA(dialog, kIdLicenseText, EM_SETBKGNDCOLOR, 0, ::GetSysColor(COLOR_BTNFACE));
      RunScriptPass(ScriptPass::License, dialog);
      if (Settings.LicenseText == nullptr) {
        ::EndDialog(dialog, 1);   // no licence: passes unnoticed
        return TRUE;
      }
      ShowHtmlText(g_LicenseView, ::GetDlgItem(dialog, kIdLicenseText), Settings.LicenseText);
      MemFree(Settings.LicenseText);
      Settings.LicenseText = nullptr;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) ::EndDialog(dialog, 1);
      if (LOWORD(wparam) == IDCANCEL) ::EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

void InitStartDialog(HWND dialog) {
  g_MainWindow = dialog;
  ShowArtwork(dialog, kIdPicture);
  ReplaceInformationControl(dialog);
  if (Settings.DestPath[0] != 0) {
    ::SetDlgItemTextA(dialog, kIdDestination, Settings.DestPath);
  } else {
    char current[kPathSize];
    DWORD n = ::GetCurrentDirectoryA(kPathSize, current);
    if (n == 0 || n >= kPathSize) current[0] = 0;
    ::SetDlgItemTextA(dialog, kIdDestination, current);
  }
  AttachAutoComplete(::GetDlgItem(dialog, kIdDestination));
  g_LogStarted = false;
  ReadComment(Settings.ModuleName, g_ExtractionUi);
  if (Settings.CommentLength > 0) RunScriptPass(ScriptPass::Prepare, dialog);
  if (!g_LogStarted) ShowHelpText(dialog);
  if (Settings.CommentLength > 0) {
    RunScriptPass(ScriptPass::DialogTexts, dialog);
    if (Settings.DialogText != nullptr && Settings.SilentLevel == 0) {
      ShowHtmlText(g_StartView, ::GetDlgItem(dialog, kIdInformation), Settings.DialogText);
      MemFree(Settings.DialogText);
      Settings.DialogText = nullptr;
    }
    if (Settings.SilentLevel != 1 &&
        ::DialogBoxParamA(::GetModuleHandleA(nullptr), "LICENSEDLG", nullptr, LicenseDialogProc, 0) == 0) {
      SetRunState(RunState::CancelRequested);
      ::EndDialog(dialog, 1);
      return;
    }
    RunScriptPass(ScriptPass::TempFolder, dialog);
  }
  if (Settings.SilentLevel == 2) EnableControl(dialog, kIdDestination, false);
  if (Settings.TempMode) {
    EnableControl(dialog, kIdBrowse, false);
    EnableControl(dialog, kIdDestination, false);
  }
  if (Settings.SilentLevel != 0 && GetRunState() == RunState::Normal) {
    if (Settings.SilentLevel == 1) {
      ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      // The dialog manager shows a dialog once its message queue first runs
      // empty, which the posted Install would put off until it has ended.
      ::ShowWindow(dialog, SW_SHOWNORMAL);
      ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
  }
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  DialogHook(dialog, message, wparam, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      InitStartDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          Install(dialog);
          return TRUE;
        case IDCANCEL:
          Cancel(dialog);
          return TRUE;
        case kIdBrowse: {
          char path[kPathSize];
          if (BrowseForFolder(dialog, LoadText(kTextSelectDestination), path)) ::SetDlgItemTextA(dialog, kIdDestination, path);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

}  // namespace

HWND MainWindow() { return g_MainWindow; }

void ShowWaitingLogLines() {
  if (g_PendingLength == 0) return;
  g_PendingLog[g_PendingLength] = '\0';
  g_PendingLength = 0;
  if (g_LogWindow != nullptr) PutLogText(g_PendingLog);
}

void RunInstallDialog(HtmlViewHost& startView, HtmlViewHost& licenseView) {
  g_StartView = &startView;
  g_LicenseView = &licenseView;
  SetReportSink(&g_DialogSink);
  SetMessagePump(PumpWaitingMessage);
  ::DialogBoxParamA(::GetModuleHandleA(nullptr), "STARTDLG", nullptr, StartDialogProc, 0);
  // Later reports go nowhere: the window is gone.
  g_MainWindow = nullptr;
  g_StartView = nullptr;
  g_LicenseView = nullptr;
}
