// The structure of a self-relative security descriptor as an archive stores
// it: a 20-byte header whose owner, group, system ACL and discretionary ACL
// are offsets into the same bytes. The system reads those offsets as they
// are, so nothing may be applied before every one of them is checked.
#pragma once
#include "platform/types.h"

// True when the descriptor's header and every part it points to (SIDs,
// ACLs and their entries) lie inside the size bytes.
bool IsValidSelfRelativeDescriptor(const uint8_t* data, size_t size);
