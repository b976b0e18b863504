// The script's passes in the installation dialog: the dialog's windows and
// message boxes as the script's host.
#include <windows.h>

#include "shell/script_passes.h"
#include "shell/sfx_script.h"
#include "shell/sfx_settings.h"
#include "shell/win32/main_window.h"

namespace {

const int kIdDestination = 101;

class DialogScriptHost : public SystemScriptHost {
 public:
  void SetCaption(void* window, const char* text) override { ::SetWindowTextA(Window(window), text); }
  void SetDestination(void* window, const char* path) override {
    ::SetDlgItemTextA(Window(window), kIdDestination, path);
  }
  void AddDestinationChoice(void* window, const char* path) override {
    ::SendDlgItemMessageA(Window(window), kIdDestination, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
  }
  bool AskYesNo(void* window, const char* question, const char* caption) override {
    ShowWaitingLogLines();
    return ::MessageBoxA(Window(window), question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void EndDialog(void* window) override { ::EndDialog(Window(window), 0); }

 private:
  static HWND Window(void* window) { return static_cast<HWND>(window); }
};

// At namespace scope: a local static would bring in the run-time's guarded
// initialisation, and with it much of the C++ support library.
DialogScriptHost g_Host;

}  // namespace

void RunScriptPass(ScriptPass pass, void* window) {
  SfxScript script(Settings, g_Host, ModuleScriptActions());
  script.Run(window, Settings.CommentText, pass);
}
