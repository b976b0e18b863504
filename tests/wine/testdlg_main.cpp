// A small dialog for the UI driver's own test: the driver must be able to
// find it, read and change its controls and press its buttons, and the test
// reads the outcome from the exit code.
//
//   testdlg.exe [initial text of the edit control]
//   testdlg.exe --crash      (writes through a null pointer, for the harness's
//                             own test that a crash is never taken for an exit)
//
// Exit code: OK with a number 0..99 in the edit control gives 100 + that
// number; OK with anything else 99; Cancel or closing the window 2.
// The static text below the edit control follows its length ("chars: N"), so
// the test sees that a text set from outside reached the dialog as a change.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testdlg.h"

namespace {

const int kCancelled = 2;
const int kNotANumber = 99;
const int kNumberBase = 100;

int ExitCodeForOk(HWND dialog) {
  char text[64] = {0};
  ::GetDlgItemTextA(dialog, IDC_NUMBER, text, sizeof text);
  int value = 0;
  int digits = 0;
  for (const char* p = text; *p != 0; ++p, ++digits) {
    if (*p < '0' || *p > '9' || digits == 2) return kNotANumber;
    value = value * 10 + (*p - '0');
  }
  return digits == 0 ? kNotANumber : kNumberBase + value;
}

void ShowLength(HWND dialog) {
  char text[32];
  std::snprintf(text, sizeof text, "chars: %d",
                ::GetWindowTextLengthA(::GetDlgItem(dialog, IDC_NUMBER)));
  ::SetDlgItemTextA(dialog, IDC_LENGTH, text);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      ::SetDlgItemTextA(dialog, IDC_NUMBER, reinterpret_cast<const char*>(lparam));
      ShowLength(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          ::EndDialog(dialog, ExitCodeForOk(dialog));
          return TRUE;
        case IDCANCEL:
          ::EndDialog(dialog, kCancelled);
          return TRUE;
        case IDC_NUMBER:
          if (HIWORD(wparam) == EN_CHANGE) ShowLength(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const char* initial = __argc > 1 ? __argv[1] : "";
  if (std::strcmp(initial, "--crash") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  INT_PTR result = ::DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_TESTDLG), nullptr, DialogProc,
                                     reinterpret_cast<LPARAM>(initial));
  return result < 0 ? 1 : static_cast<int>(result);
}
