/*
 * Forwards each system request of the script host straight to the platform layer and keeps no
 * state; every result, including a false return, is the platform call's own.
 */
#include "shell/script_host.h"

#include "platform/sys_dir.h"
#include "platform/sys_process.h"
#include "platform/sys_registry.h"

bool SystemScriptHost::ExpandEnvironment(const char* src, char* dst, size_t size) {
  return sys::ExpandEnvironment(src, dst, size);
}

bool SystemScriptHost::ReadProgramFilesDir(char* dst, size_t size) {
  return sys::ReadRegistryString(sys::RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                                 "ProgramFilesDir", dst, size);
}

bool SystemScriptHost::TempFolder(char* dst, size_t size) { return sys::TempFolder(dst, size); }

// A path exists when the platform returns attributes for it, whether file or folder.
bool SystemScriptHost::PathExists(const char* path) {
  return sys::GetAttributesNarrow(path) != sys::kNoAttributes;
}
