// Registry writes on Windows.
#include <windows.h>

#include "platform/strings.h"
#include "platform/sys_registry_write.h"

namespace sys {
namespace {

// Any root other than LocalMachine maps to HKEY_CURRENT_USER.
HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

bool WriteRegistryString(RegistryRoot root, const char* key, const char* valueName, const char* value) {
  HKEY opened;
  DWORD disposition;
  // The registry API is called directly here; the key is created if missing, and the value's size
  // counts its terminator.
  if (::RegCreateKeyExA(RootKey(root), key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, &disposition) !=
      ERROR_SUCCESS)
    return false;
  LONG status = ::RegSetValueExA(opened, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 static_cast<DWORD>(StrLength(value) + 1));
  ::RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

bool DeleteRegistryValue(RegistryRoot root, const char* key, const char* valueName) {
  HKEY opened;
  // A missing key fails here without creating anything; a missing value makes the delete fail.
  if (::RegOpenKeyExA(RootKey(root), key, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return false;
  LONG status = ::RegDeleteValueA(opened, valueName);
  ::RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

}  // namespace sys
