// Until the script commands exist, every pass finds nothing to do.
#include "shell/script_passes.h"

void RunScriptPass(ScriptPass pass, void* window) {}
void SaveDestinationPath(const char* dest) {}
void RemoveTempFolder() {}
