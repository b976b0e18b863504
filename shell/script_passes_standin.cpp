// STAND-IN(installation script): every pass finds nothing to do until the
// script commands exist. Delete this file then.
#include "shell/script_passes.h"

void RunScriptPass(ScriptPass, void*) {}
