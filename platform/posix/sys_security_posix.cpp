// No security descriptors, privileges or streams on POSIX file systems: the
// calls do nothing and fail.
#include "platform/sys_security.h"

namespace sys {

bool FileMetadataSupported() { return false; }

TokenHandle OpenTokenForPrivileges() { return nullptr; }

bool EnablePrivilege(TokenHandle, const char*) { return false; }

void CloseToken(TokenHandle) {}

bool SetFileSecurityNarrow(const char*, uint32_t, const void*) { return false; }

bool SetFileSecurityWide(const WChar*, uint32_t, const void*) { return false; }

}  // namespace sys
