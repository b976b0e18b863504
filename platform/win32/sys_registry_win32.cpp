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
  // One byte is kept back: a value stored without its terminator fills the
  // buffer to the end, and the terminator still has a place.
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size - 1);
  LONG status = ::RegQueryValueExA(opened, valueName, nullptr, &type, reinterpret_cast<BYTE*>(dst), &bytes);
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes > size - 1) {
    dst[0] = 0;
    return false;
  }
  dst[bytes] = 0;
  return true;
}

}  // namespace sys
