// The replace prompt: the existing file beside the one that would replace
// it, and six answers.
#include <windows.h>
#include <shellapi.h>

#include "extract/file_attributes.h"
#include "extract/output_files.h"
#include "extract/path_names.h"
#include "platform/error_state.h"
#include "platform/file_stamp.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/texts.h"
#include "shell/sfx_settings.h"
#include "shell/ui_components.h"
#include "shell/win32/main_window.h"
#include "shell/win32/prompts.h"

namespace {

const int kIdName = 101;
const int kIdOldIcon = 102;
const int kIdNewIcon = 103;
const int kIdOldSize = 104;
const int kIdNewSize = 105;
const int kIdOldTime = 106;
const int kIdNewTime = 107;

// What the dialog ends with, one per button.
enum ReplaceChoice : int {
  ChoiceYes = 1,
  ChoiceNo = 2,
  ChoiceYesToAll = 3,
  ChoiceRename = 4,
  ChoiceCancel = 5,
  ChoiceNoToAll = 6,
};

struct ButtonChoice {
  int Id;
  ReplaceChoice Choice;
};
const ButtonChoice kButtons[] = {
    {108, ChoiceYes},    {109, ChoiceNo},     {111, ChoiceYesToAll},
    {110, ChoiceRename}, {113, ChoiceCancel}, {112, ChoiceNoToAll},
    {IDCANCEL, ChoiceCancel},   // closing the window
};

struct ReplaceRequest {
  const char* Name;
  uint64_t NewSize;
  uint32_t NewDosTime;
};

// wvsprintf, behind StrFormat, writes at most 1024 bytes.
const size_t kFormattedSize = 1024;

// "modified on" with the user's short date and time (without seconds).
void ShowStamp(HWND dialog, int id, const FileStamp& stamp) {
  SYSTEMTIME time;
  MemFill(&time, 0, sizeof(time));
  time.wYear = static_cast<WORD>(stamp.Year);
  time.wMonth = static_cast<WORD>(stamp.Month);
  time.wDay = static_cast<WORD>(stamp.Day);
  time.wHour = static_cast<WORD>(stamp.Hour);
  time.wMinute = static_cast<WORD>(stamp.Minute);
  time.wSecond = static_cast<WORD>(stamp.Second);
  char date[50];
  char clock[50];
  // A date the system refuses (a DOS time with month 0) shows as nothing.
  if (::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, sizeof(date)) == 0) date[0] = 0;
  if (::GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock)) == 0) clock[0] = 0;
  char text[kFormattedSize];
  StrFormat(text, "%s %s %s", LoadText(kTextModifiedOn), date, clock);
  ::SetDlgItemTextA(dialog, id, text);
}

void ShowSize(HWND dialog, int id, uint64_t size) {
  char number[kNumberTextSize];
  FormatNumber(size, number);
  char text[kFormattedSize];
  StrFormat(text, "%s %s", number, LoadText(kTextBytes));
  ::SetDlgItemTextA(dialog, id, text);
}

void InitReplaceDialog(HWND dialog, const ReplaceRequest& request) {
  char name[kPathSize];
  StrCopyBounded(name, request.Name, kPathSize);
  SlashesToBackslashes(name, nullptr, 0);
  ::SetDlgItemTextA(dialog, kIdName, name);
  SHFILEINFOA info;
  MemFill(&info, 0, sizeof(info));
  HICON icon = nullptr;
  if (::SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON) != 0) icon = info.hIcon;
  ::SendDlgItemMessageA(dialog, kIdOldIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  // Gone meanwhile: its name and icon are all there is to show.
  FindData found;
  if (!FindFile(name, nullptr, &found)) return;
  ShowStamp(dialog, kIdOldTime, found.ModTime);
  if (!found.IsDir) ShowSize(dialog, kIdOldSize, found.Size);
  ::SendDlgItemMessageA(dialog, kIdNewIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  // DOS times are local already.
  FileStamp newTime;
  newTime.FromDosTime(request.NewDosTime);
  ShowStamp(dialog, kIdNewTime, newTime);
  if (!(found.IsDir && request.NewSize == 0)) ShowSize(dialog, kIdNewSize, request.NewSize);
}

// Both icon controls show the one icon the shell gave: destroyed once.
void ReleaseIcon(HWND dialog) {
  ::SendDlgItemMessageA(dialog, kIdNewIcon, STM_SETICON, 0, 0);
  HICON icon = reinterpret_cast<HICON>(::SendDlgItemMessageA(dialog, kIdOldIcon, STM_SETICON, 0, 0));
  if (icon != nullptr) ::DestroyIcon(icon);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogHook(dialog, message, wparam, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      InitReplaceDialog(dialog, *reinterpret_cast<const ReplaceRequest*>(lparam));
      return TRUE;
    case WM_COMMAND:
      for (const ButtonChoice& button : kButtons) {
        if (LOWORD(wparam) != button.Id) continue;
        ReleaseIcon(dialog);
        ::EndDialog(dialog, button.Choice);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

int AskReplaceChoice(const ReplaceRequest& request) {
  if (Settings.OverwriteAll) return ChoiceYes;
  if (Settings.SkipAll) return ChoiceNo;
  ShowWaitingLogLines();
  return static_cast<int>(::DialogBoxParamA(::GetModuleHandleA(nullptr), "REPLACEFILEDLG", MainWindow(),
                                            ReplaceDialogProc, reinterpret_cast<LPARAM>(&request)));
}

char FirstSeparator() {
  char text[8];
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, sizeof(text)) == 0) return ',';
  return text[0];
}

}  // namespace

char AskReplace(char* name, uint64_t newSize, uint32_t newDosTime) {
  const ReplaceRequest request = {name, newSize, newDosTime};
  for (;;) {
    switch (AskReplaceChoice(request)) {
      case ChoiceYesToAll:
        Settings.OverwriteAll = true;
        // fall through
      case ChoiceYes:
        ClearFileAttr(name);
        return kReplaceYes;
      case ChoiceRename:
        if (AskRename(name)) return kReplaceRenamed;
        continue;   // back to the question
      case ChoiceCancel:
        SetRunState(RunState::CancelRequested);
        return kReplaceCancel;
      case ChoiceNoToAll:
        Settings.SkipAll = true;
        return kReplaceNo;
      default:
        // No, and a dialog that could not be shown: the file stays as it is.
        return kReplaceNo;
    }
  }
}

void FormatNumber(uint64_t value, char* out) {
  // The separator is read once: it stays the same for the whole run.
  static char separator[2] = {0, 0};
  static bool separatorKnown = false;
  if (!separatorKnown) {
    separator[0] = FirstSeparator();
    separatorKnown = true;
  }
  char digits[24];
  char* p = digits + sizeof(digits) - 1;
  *p = 0;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  NUMBERFMTA format;
  MemFill(&format, 0, sizeof(format));
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  // Without a leading zero some systems write 0 as nothing at all.
  if (::GetNumberFormatA(LOCALE_USER_DEFAULT, 0, p, &format, out, kNumberTextSize) == 0 || out[0] == 0)
    StrCopyBounded(out, p, kNumberTextSize);
}
