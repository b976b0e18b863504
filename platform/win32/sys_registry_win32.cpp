// Registry values on Windows. The registry calls live in advapi32, which
// is loaded from the system folder when first needed rather than imported.
#include <windows.h>

#include "platform/sys_registry.h"
#include "platform/win32/system_library.h"

namespace sys {
namespace {

typedef LONG(WINAPI* RegOpenKeyExAFn)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
typedef LONG(WINAPI* RegQueryValueExAFn)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
typedef LONG(WINAPI* RegCloseKeyFn)(HKEY);

struct RegistryCalls {
  bool Tried;
  RegOpenKeyExAFn OpenKey;
  RegQueryValueExAFn QueryValue;
  RegCloseKeyFn CloseKey;
};
RegistryCalls g_Registry;

// The calls, looked up once; null when advapi32 or a call is missing.
const RegistryCalls* Registry() {
  if (!g_Registry.Tried) {
    g_Registry.Tried = true;
    HMODULE advapi = LoadSystemLibrary("advapi32.dll");
    g_Registry.OpenKey = FindProc<RegOpenKeyExAFn>(advapi, "RegOpenKeyExA");
    g_Registry.QueryValue = FindProc<RegQueryValueExAFn>(advapi, "RegQueryValueExA");
    g_Registry.CloseKey = FindProc<RegCloseKeyFn>(advapi, "RegCloseKey");
  }
  const RegistryCalls& r = g_Registry;
  return r.OpenKey != nullptr && r.QueryValue != nullptr && r.CloseKey != nullptr ? &r : nullptr;
}

}  // namespace

bool ReadRegistryString(RegistryRoot root, const char* key, const char* valueName, char* dst, size_t size) {
  if (size == 0) return false;
  dst[0] = 0;
  HKEY rootKey = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const RegistryCalls* calls = Registry();
  if (calls == nullptr) return false;
  HKEY opened;
  if (calls->OpenKey(rootKey, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  LONG status = calls->QueryValue(opened, valueName, nullptr, &type, reinterpret_cast<BYTE*>(dst), &bytes);
  calls->CloseKey(opened);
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
