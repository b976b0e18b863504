// No registry outside Windows: nothing can be written or removed.
#include "platform/sys_registry_write.h"

namespace sys {

bool WriteRegistryString(RegistryRoot, const char*, const char*, const char*) { return false; }
bool DeleteRegistryValue(RegistryRoot, const char*, const char*) { return false; }

}  // namespace sys
