#include "shell/saved_destination.h"

#include "platform/strings.h"
#include "platform/sys_registry_write.h"
#include "shell/script_passes.h"
#include "shell/sfx_settings.h"

namespace {

const char kSavedDestinationKey[] = "Software\\Tarvolt SFX";

}  // namespace

void RegistryValueName(const char* path, char* name) {
  StrCopyBounded(name, path, kPathSize);
  for (char* p = name; *p != 0; ++p) {
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
  }
}

void SaveDestination(const char* dest) {
  if (!Settings.SavePath || Settings.ScriptPath[0] == 0) return;
  char name[kPathSize];
  RegistryValueName(Settings.ScriptPath, name);
  sys::WriteRegistryString(sys::RegistryRoot::CurrentUser, kSavedDestinationKey, name, dest);
}

void LoadSavedDestination(char* path) {
  if (!Settings.SavePath) return;
  char name[kPathSize];
  RegistryValueName(path, name);
  // Read into a buffer of its own: the reader terminates a value stored
  // without its terminator and refuses one that leaves no room for it, and
  // such a value, or an empty one, leaves path as it is.
  char saved[kPathSize];
  if (sys::ReadRegistryString(sys::RegistryRoot::CurrentUser, kSavedDestinationKey, name, saved, sizeof(saved)) &&
      saved[0] != 0)
    StrCopy(path, saved);
}
