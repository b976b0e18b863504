// Registry values on Windows.
#include <windows.h>

#include "platform/sys_registry.h"

namespace sys {

bool ReadRegistryString(RegistryRoot root, const char* key, const char* valueName, char* dst, size_t size) {
  if (size == 0) return false;
  dst[0] = 0;
  HKEY rootKey = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY opened;
  if (::RegOpenKeyExA(rootKey, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  LONG status = ::RegQueryValueExA(opened, valueName, nullptr, &type, reinterpret_cast<BYTE*>(dst), &bytes);
  ::RegCloseKey(opened);
  // A value stored without its terminator comes back without one: it is
  // added here, and a value that leaves no room for it does not fit.
  bool fits = status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
              (bytes < size || (bytes == size && dst[size - 1] == 0));
  if (!fits) {
    dst[0] = 0;
    return false;
  }
  if (bytes < size) dst[bytes] = 0;
  return true;
}

}  // namespace sys
