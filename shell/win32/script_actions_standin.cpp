// STAND-IN(script actions): programs are not run, nothing is deleted, no
// shortcut is made, no destination is remembered and no temporary folder is
// removed, until the actions exist. The calls arrive here in the order the
// script gives them.
#include "shell/script_actions.h"
#include "shell/script_passes.h"

namespace {

class PendingScriptActions : public ScriptActions {
 public:
  void RunProgram(char*, bool) override {}
  void DeleteMatching(const char*) override {}
  void MakeShortcut(const char* const[kShortcutFields]) override {}
  void LoadSavedDestination(char*) override {}
  void TempFolderChosen(const char*) override {}
};

PendingScriptActions g_Actions;

}  // namespace

ScriptActions& ModuleScriptActions() { return g_Actions; }

void SaveDestinationPath(const char*) {}
void RemoveTempFolder() {}
