// Security descriptors and privileges on the Win32 API. Streams need no
// calls of their own: "name:stream" opens like any file name.
#include <windows.h>

#include "platform/sys_file.h"
#include "platform/sys_security.h"
#include "platform/win32/win32_names.h"

namespace sys {
using namespace win32;
namespace {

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
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return nullptr;
  return token;
}

bool EnablePrivilege(TokenHandle token, const char* name) {
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (token == nullptr || !::LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) {
    return false;
  }
  // The call succeeds for a privilege the token lacks too; only a clear
  // last error says that it was granted.
  ::SetLastError(ERROR_SUCCESS);
  if (!::AdjustTokenPrivileges(static_cast<HANDLE>(token), FALSE, &privileges, 0, nullptr, nullptr)) {
    return false;
  }
  return ::GetLastError() == ERROR_SUCCESS;
}

void CloseToken(TokenHandle token) {
  if (token != nullptr) ::CloseHandle(static_cast<HANDLE>(token));
}

bool SetFileSecurityNarrow(const char* name, uint32_t parts, const void* descriptor) {
  return ::SetFileSecurityA(name, ToSecurityInformation(parts), ToDescriptor(descriptor)) != FALSE;
}

bool SetFileSecurityWide(const WChar* name, uint32_t parts, const void* descriptor) {
  return ::SetFileSecurityW(ToWide(name), ToSecurityInformation(parts), ToDescriptor(descriptor)) != FALSE;
}

}  // namespace sys
