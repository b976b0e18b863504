// No registry outside Windows: every value is missing.
#include "platform/sys_registry.h"

namespace sys {

bool ReadRegistryString(RegistryRoot, const char*, const char*, char* dst, size_t size) {
  if (size > 0) dst[0] = 0;
  return false;
}

}  // namespace sys
