// The password, next-volume and rename prompts, and the file dialog behind
// the next-volume prompt's Browse.
#include "shell/win32/prompts.h"

#include <cderr.h>
#include <commdlg.h>

#include "extract/path_names.h"
#include "platform/charset.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/texts.h"
#include "shell/sfx_settings.h"
#include "shell/ui_components.h"
#include "shell/win32/main_window.h"

namespace {

const int kIdPasswordEdit = 101;
const int kIdPasswordLabel = 102;
const int kIdVolumeName = 101;
const int kIdVolumeBrowse = 102;
const int kIdRenameFrom = 101;
const int kIdRenameTo = 102;

INT_PTR RunDialog(const char* templateName, HWND owner, DLGPROC proc, void* data) {
  ShowWaitingLogLines();
  return ::DialogBoxParamA(::GetModuleHandleA(nullptr), templateName, owner, proc,
                           reinterpret_cast<LPARAM>(data));
}

// The argument given to DialogBoxParam, kept on the dialog for its later
// messages.
template <typename T>
T* DialogData(HWND dialog, UINT message, LPARAM lparam) {
  if (message == WM_INITDIALOG) ::SetWindowLongPtrA(dialog, DWLP_USER, lparam);
  return reinterpret_cast<T*>(::GetWindowLongPtrA(dialog, DWLP_USER));
}

struct PasswordRequest {
  const char* Label;
  char* Entry;   // kPasswordSize bytes
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogHook(dialog, message, wparam, "GETPASSWORD1");
  PasswordRequest* request = DialogData<PasswordRequest>(dialog, message, lparam);
  switch (message) {
    case WM_INITDIALOG:
      ::SetDlgItemTextA(dialog, kIdPasswordLabel, request->Label);
      ::SendDlgItemMessageA(dialog, kIdPasswordEdit, EM_LIMITTEXT, kPasswordSize - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        ::GetDlgItemTextA(dialog, kIdPasswordEdit, request->Entry, kPasswordSize);
        // The control's own copy goes with it, not left for the heap.
        ::SetDlgItemTextA(dialog, kIdPasswordEdit, "");
        ::EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        ::EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

struct VolumeRequest {
  char* Name;                 // kPathSize bytes
  char Missing[kPathSize];    // the file-name part of the name asked for
};

// Browse starts from what the field shows now and lists the missing file's
// own name first.
void BrowseForVolume(HWND dialog, const VolumeRequest& request) {
  char path[kPathSize];
  ::GetDlgItemTextA(dialog, kIdVolumeName, path, kPathSize);
  if (OpenFileDialog(dialog, LoadText(kTextNextVolume), path, false,
                     request.Missing[0] != 0 ? request.Missing : nullptr))
    ::SetDlgItemTextA(dialog, kIdVolumeName, path);
}

INT_PTR CALLBACK VolumeDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogHook(dialog, message, wparam, "ASKNEXTVOL");
  VolumeRequest* request = DialogData<VolumeRequest>(dialog, message, lparam);
  switch (message) {
    case WM_INITDIALOG:
      ::SendDlgItemMessageA(dialog, kIdVolumeName, EM_LIMITTEXT, kPathSize - 1, 0);
      ::SetDlgItemTextA(dialog, kIdVolumeName, request->Name);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          ::GetDlgItemTextA(dialog, kIdVolumeName, request->Name, kPathSize);
          ::EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          ::EndDialog(dialog, 0);
          return TRUE;
        case kIdVolumeBrowse:
          BrowseForVolume(dialog, *request);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogHook(dialog, message, wparam, "RENAMEDLG");
  char* name = DialogData<char>(dialog, message, lparam);
  switch (message) {
    case WM_INITDIALOG:
      ::SendDlgItemMessageA(dialog, kIdRenameTo, EM_LIMITTEXT, kPathSize - 1, 0);
      ::SetDlgItemTextA(dialog, kIdRenameFrom, name);
      ::SetDlgItemTextA(dialog, kIdRenameTo, name);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        char given[kPathSize];
        ::GetDlgItemTextA(dialog, kIdRenameTo, given, kPathSize);
        // An emptied field names nothing: the same as Cancel, so that the
        // replace prompt comes back instead of a name that is only the folder.
        bool named = given[0] != 0;
        if (named) StrCopy(name, given);
        ::EndDialog(dialog, named ? 1 : 0);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        ::EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// Appends text and its terminator at *used in a filter list of size bytes.
void AppendFilterPart(char* filter, size_t size, size_t* used, const char* text) {
  size_t length = StrLength(text);
  if (*used + length + 2 > size) length = size - *used - 2;
  MemCopy(filter + *used, text, length);
  *used += length;
  filter[(*used)++] = 0;
}

// The common dialogs, loaded from the system folder on first use: imported,
// the DLL would be looked up next to the module first, in a download folder.
struct CommonDialogs {
  typedef BOOL(WINAPI * FileDialogFn)(OPENFILENAMEA*);
  typedef DWORD(WINAPI * ErrorFn)();
  FileDialogFn Open;
  FileDialogFn Save;
  ErrorFn LastError;
};

const CommonDialogs* LoadCommonDialogs() {
  static CommonDialogs dialogs = {nullptr, nullptr, nullptr};
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    HMODULE library = LoadSystemLibrary("comdlg32.dll");
    if (library != nullptr) {
      dialogs.Open = reinterpret_cast<CommonDialogs::FileDialogFn>(
          reinterpret_cast<void*>(::GetProcAddress(library, "GetOpenFileNameA")));
      dialogs.Save = reinterpret_cast<CommonDialogs::FileDialogFn>(
          reinterpret_cast<void*>(::GetProcAddress(library, "GetSaveFileNameA")));
      dialogs.LastError = reinterpret_cast<CommonDialogs::ErrorFn>(
          reinterpret_cast<void*>(::GetProcAddress(library, "CommDlgExtendedError")));
    }
  }
  if (dialogs.Open == nullptr || dialogs.Save == nullptr || dialogs.LastError == nullptr) return nullptr;
  return &dialogs;
}

// Two names of kPathSize - 1 bytes, the "All files" text and "*", each with
// its terminator, and the terminator of the list.
const size_t kFilterSize = 2 * kPathSize + kTextSize + 2 + 1;

}  // namespace

bool AskPassword(PasswordKind kind, const char* label, char* password, size_t size) {
  if (Settings.Password[0] != 0) {
    StrCopyBounded(password, Settings.Password, size);
    return true;
  }
  HWND owner = MainWindow();
  if (kind == PasswordForHeaders && owner != nullptr && !::IsWindowVisible(owner)) owner = nullptr;
  if (Settings.PasswordEntry[0] == 0) {
    PasswordRequest request = {label, Settings.PasswordEntry};
    // A dialog that cannot be shown answers nothing: the same as Cancel.
    if (RunDialog("GETPASSWORD1", owner, PasswordDialogProc, &request) != 1) {
      MemWipe(Settings.PasswordEntry, sizeof(Settings.PasswordEntry));
      if (size > 0) password[0] = 0;
      SetRunState(RunState::CancelRequested);
      return false;
    }
  }
  StrCopyBounded(password, Settings.PasswordEntry, size);
  if (Settings.PasswordEntry[0] != 0) StrCopyBounded(Settings.Password, Settings.PasswordEntry, kPasswordSize);
  return password[0] != 0;
}

bool AskNextVolume(char* name) {
  VolumeRequest request;
  request.Name = name;
  StrCopyBounded(request.Missing, PointToName(name), kPathSize);
  return RunDialog("ASKNEXTVOL", MainWindow(), VolumeDialogProc, &request) == 1;
}

bool AskRename(char* name) { return RunDialog("RENAMEDLG", MainWindow(), RenameDialogProc, name) == 1; }

bool OpenFileDialog(HWND owner, const char* title, char* path, bool save, const char* extra) {
  const CommonDialogs* system = LoadCommonDialogs();
  if (system == nullptr) return false;
  char filter[kFilterSize];
  size_t used = 0;
  if (extra != nullptr && extra[0] != 0) {
    AppendFilterPart(filter, kFilterSize, &used, extra);
    // ';' separates patterns in a filter: a name holding one would become
    // several patterns. '?' matches the ';' and keeps the name whole.
    char pattern[kPathSize];
    StrCopyBounded(pattern, extra, kPathSize);
    for (char* p = pattern; *p != 0; p = const_cast<char*>(NextChar(p)))
      if (*p == ';') *p = '?';
    AppendFilterPart(filter, kFilterSize, &used, pattern);
  }
  AppendFilterPart(filter, kFilterSize, &used, LoadText(kTextAllFiles));
  AppendFilterPart(filter, kFilterSize, &used, "*");
  filter[used] = 0;

  char folder[kPathSize];
  folder[0] = 0;
  if (PointToName(path) == path) {
    DWORD n = ::GetCurrentDirectoryA(kPathSize, folder);
    if (n == 0 || n >= kPathSize) folder[0] = 0;
  }
  OPENFILENAMEA dialog;
  MemFill(&dialog, 0, sizeof(dialog));
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path;
  dialog.nMaxFile = kPathSize;
  dialog.lpstrInitialDir = folder[0] != 0 ? folder : nullptr;
  dialog.lpstrTitle = title;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  for (int attempt = 0; attempt < 2; attempt++) {
    BOOL chosen = save ? system->Save(&dialog) : system->Open(&dialog);
    if (chosen) return true;
    // A name the dialog does not accept keeps it from opening at all; it
    // opens once more with an empty name.
    if (system->LastError() != FNERR_INVALIDFILENAME) return false;
    path[0] = 0;
  }
  return false;
}
