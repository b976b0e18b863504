// STAND-IN(installation script): every pass finds nothing to do, no
// destination is remembered and no temporary folder is removed, until the
// script commands and their actions exist. Delete this file then.
#include "shell/script_passes.h"

void RunScriptPass(ScriptPass, void*) {}
void SaveDestinationPath(const char*) {}
void RemoveTempFolder() {}
