// The script's actions in the module: programs hide the installation dialog
// while they are waited for.
#include "shell/delete_matching.h"
#include "shell/run_program.h"
#include "shell/saved_destination.h"
#include "shell/script_actions.h"
#include "shell/shortcuts.h"
#include "shell/temp_folder.h"
#include "shell/win32/main_window.h"

namespace {

class ModuleActions : public ScriptActions {
 public:
  void RunProgram(char* command, bool presetup) override { ::RunProgram(command, presetup, MainWindow()); }
  void DeleteMatching(const char* value) override { ::DeleteMatching(value); }
  void MakeShortcut(const char* const fields[kShortcutFields]) override { ::MakeShortcut(fields); }
  void LoadSavedDestination(char* path) override { ::LoadSavedDestination(path); }
  void TempFolderChosen(const char* path) override { NoteTempFolderChosen(path); }
};

// At namespace scope: a function-local static would need a guard, and the
// guard brings in the C++ support library.
ModuleActions g_Actions;

}  // namespace

ScriptActions& ModuleScriptActions() { return g_Actions; }
