// Registry values on Windows, read and written. The registry calls live in advapi32, which
// is loaded from the system folder when first needed rather than imported.
#include <windows.h>

#include "platform/strings.h"
#include "platform/sys_registry.h"
#include "platform/sys_registry_write.h"
#include "platform/win32/system_library.h"

namespace sys {
namespace {

typedef LONG(WINAPI* RegOpenKeyExAFn)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
typedef LONG(WINAPI* RegQueryValueExAFn)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
typedef LONG(WINAPI* RegCloseKeyFn)(HKEY);
typedef LONG(WINAPI* RegCreateKeyExAFn)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                                        LPDWORD);
typedef LONG(WINAPI* RegSetValueExAFn)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
typedef LONG(WINAPI* RegDeleteValueAFn)(HKEY, LPCSTR);

// Entry points of advapi32 looked up at run time; Tried is set before the lookup, so a failed load
// is not retried on later calls.
struct RegistryCalls {
  bool Tried;
  RegOpenKeyExAFn OpenKey;
  RegQueryValueExAFn QueryValue;
  RegCloseKeyFn CloseKey;
  RegCreateKeyExAFn CreateKey;
  RegSetValueExAFn SetValue;
  RegDeleteValueAFn DeleteValue;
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
    g_Registry.CreateKey = FindProc<RegCreateKeyExAFn>(advapi, "RegCreateKeyExA");
    g_Registry.SetValue = FindProc<RegSetValueExAFn>(advapi, "RegSetValueExA");
    g_Registry.DeleteValue = FindProc<RegDeleteValueAFn>(advapi, "RegDeleteValueA");
  }
  const RegistryCalls& r = g_Registry;
  // The set is used only whole: a single missing entry point makes every registry function here
  // fail, even one that would not need it.
  bool complete = r.OpenKey != nullptr && r.QueryValue != nullptr && r.CloseKey != nullptr &&
                  r.CreateKey != nullptr && r.SetValue != nullptr && r.DeleteValue != nullptr;
  return complete ? &r : nullptr;
}

// Any root other than LocalMachine maps to HKEY_CURRENT_USER.
HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

bool ReadRegistryString(RegistryRoot root, const char* key, const char* valueName, char* dst, size_t size) {
  if (size == 0) return false;
  // dst is emptied before any lookup, so every failure path below leaves an empty string.
  dst[0] = 0;
    const RegistryCalls* calls = Registry();
  if (calls == nullptr) return false;
  HKEY opened;
  if (calls->OpenKey(RootKey(root), key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // bytes goes in as the buffer size and comes back as the stored size, including any terminator
  // the value was saved with.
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

bool WriteRegistryString(RegistryRoot root, const char* key, const char* valueName, const char* value) {
  const RegistryCalls* calls = Registry();
  if (calls == nullptr) return false;
  HKEY opened;
  DWORD disposition;
  // The key is created when missing and opened for writing when it exists; disposition, which
  // tells which of the two happened, is not used.
  if (calls->CreateKey(RootKey(root), key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, &disposition) != ERROR_SUCCESS)
    return false;
  LONG status = calls->SetValue(opened, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                static_cast<DWORD>(StrLength(value) + 1));
  calls->CloseKey(opened);
  return status == ERROR_SUCCESS;
}

bool DeleteRegistryValue(RegistryRoot root, const char* key, const char* valueName) {
  const RegistryCalls* calls = Registry();
  if (calls == nullptr) return false;
  HKEY opened;
  // Only an existing key is opened; a missing key and a missing value both return false.
  if (calls->OpenKey(RootKey(root), key, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return false;
  LONG status = calls->DeleteValue(opened, valueName);
  calls->CloseKey(opened);
  return status == ERROR_SUCCESS;
}

}  // namespace sys
