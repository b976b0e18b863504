// Security descriptors, process privileges and alternate data streams of
// files. They exist on Windows of the NT family only. The POSIX build has
// none of them: it reports them missing, so that a host extraction never
// creates a file literally named "name:stream" and never touches owners.
#pragma once
#include "platform/types.h"

namespace sys {

// True when files here carry security descriptors and alternate data
// streams ("name:stream" then names a stream of the file "name").
bool FileMetadataSupported();

// The process's access token, opened for adjusting privileges; nullptr when
// it cannot be opened (or the system has no tokens).
typedef void* TokenHandle;
TokenHandle OpenTokenForPrivileges();
// Enables one privilege by its name ("SeSecurityPrivilege"). True only when
// the system really granted it: the adjustment call also succeeds for a
// privilege that the token does not hold.
bool EnablePrivilege(TokenHandle token, const char* name);
void CloseToken(TokenHandle token);

// Which parts of a descriptor SetFileSecurity* applies, combined with |.
constexpr uint32_t kSecurityOwner = 0x1;
constexpr uint32_t kSecurityGroup = 0x2;
constexpr uint32_t kSecurityDacl = 0x4;
constexpr uint32_t kSecuritySacl = 0x8;
// Applies parts of a self-relative security descriptor to a file or folder
// by name. The caller has checked the descriptor's structure.
bool SetFileSecurityNarrow(const char* name, uint32_t parts, const void* descriptor);
bool SetFileSecurityWide(const WChar* name, uint32_t parts, const void* descriptor);

}  // namespace sys
