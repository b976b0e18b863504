// Security descriptors and privileges on the Win32 API. Streams need no
// calls of their own: "name:stream" opens like any file name.
//
// The security calls live in advapi32, which is loaded from the system
// folder when first needed rather than imported: an installer runs from
// download folders, where a planted DLL of that name must never be picked
// up while the imports are resolved.
#include <windows.h>

#include "platform/strings.h"
#include "platform/sys_file.h"
#include "platform/sys_security.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_names.h"

namespace sys {
using namespace win32;
namespace {

typedef BOOL(WINAPI* OpenProcessTokenFn)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI* LookupPrivilegeValueFn)(LPCSTR, LPCSTR, PLUID);
typedef BOOL(WINAPI* AdjustTokenPrivilegesFn)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
typedef BOOL(WINAPI* SetFileSecurityAFn)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
typedef BOOL(WINAPI* SetFileSecurityWFn)(LPCWSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);

struct SecurityCalls {
  bool Tried;
  OpenProcessTokenFn OpenProcessToken;
  LookupPrivilegeValueFn LookupPrivilegeValueA;
  AdjustTokenPrivilegesFn AdjustTokenPrivileges;
  SetFileSecurityAFn SetFileSecurityA;
  SetFileSecurityWFn SetFileSecurityW;
};
SecurityCalls g_Calls;

// The calls, looked up once; any of them may be missing.
const SecurityCalls& Calls() {
  if (g_Calls.Tried) return g_Calls;
  g_Calls.Tried = true;
  HMODULE advapi = LoadSystemLibrary("advapi32.dll");
  if (advapi == nullptr) return g_Calls;
  g_Calls.OpenProcessToken = FindProc<OpenProcessTokenFn>(advapi, "OpenProcessToken");
  g_Calls.LookupPrivilegeValueA = FindProc<LookupPrivilegeValueFn>(advapi, "LookupPrivilegeValueA");
  g_Calls.AdjustTokenPrivileges = FindProc<AdjustTokenPrivilegesFn>(advapi, "AdjustTokenPrivileges");
  g_Calls.SetFileSecurityA = FindProc<SetFileSecurityAFn>(advapi, "SetFileSecurityA");
  g_Calls.SetFileSecurityW = FindProc<SetFileSecurityWFn>(advapi, "SetFileSecurityW");
  return g_Calls;
}

DWORD ToSecurityInformation(uint32_t parts) {
  DWORD info = 0;
  if (parts & kSecurityOwner) info |= OWNER_SECURITY_INFORMATION;
  if (parts & kSecurityGroup) info |= GROUP_SECURITY_INFORMATION;
  if (parts & kSecurityDacl) info |= DACL_SECURITY_INFORMATION;
  if (parts & kSecuritySacl) info |= SACL_SECURITY_INFORMATION;
  return info;
}

PSECURITY_DESCRIPTOR ToDescriptor(const void* descriptor) {
  return const_cast<PSECURITY_DESCRIPTOR>(descriptor);
}

}  // namespace

bool FileMetadataSupported() { return GetOsVersion().NtFamily; }

TokenHandle OpenTokenForPrivileges() {
  const SecurityCalls& calls = Calls();
  HANDLE token = nullptr;
  if (calls.OpenProcessToken == nullptr ||
      !calls.OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    return nullptr;
  }
  return token;
}

bool EnablePrivilege(TokenHandle token, const char* name) {
  const SecurityCalls& calls = Calls();
  if (token == nullptr || calls.LookupPrivilegeValueA == nullptr || calls.AdjustTokenPrivileges == nullptr) {
    return false;
  }
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!calls.LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  // The call succeeds for a privilege the token lacks too; only a clear
  // last error says that it was granted.
  ::SetLastError(ERROR_SUCCESS);
  if (!calls.AdjustTokenPrivileges(static_cast<HANDLE>(token), FALSE, &privileges, 0, nullptr, nullptr)) {
    return false;
  }
  return ::GetLastError() == ERROR_SUCCESS;
}

void CloseToken(TokenHandle token) {
  if (token != nullptr) ::CloseHandle(static_cast<HANDLE>(token));
}

bool SetFileSecurityNarrow(const char* name, uint32_t parts, const void* descriptor) {
  const SecurityCalls& calls = Calls();
  return calls.SetFileSecurityA != nullptr &&
         calls.SetFileSecurityA(name, ToSecurityInformation(parts), ToDescriptor(descriptor)) != FALSE;
}

bool SetFileSecurityWide(const WChar* name, uint32_t parts, const void* descriptor) {
  const SecurityCalls& calls = Calls();
  return calls.SetFileSecurityW != nullptr &&
         calls.SetFileSecurityW(ToWide(name), ToSecurityInformation(parts), ToDescriptor(descriptor)) != FALSE;
}

}  // namespace sys
