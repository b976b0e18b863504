// Writing and removing string values in the system registry. Only Windows
// has one: on the POSIX side every write fails.
#pragma once
#include "platform/sys_registry.h"

namespace sys {

// Creates key when needed and sets its string value valueName to value,
// terminator included.
bool WriteRegistryString(RegistryRoot root, const char* key, const char* valueName, const char* value);
bool DeleteRegistryValue(RegistryRoot root, const char* key, const char* valueName);

}  // namespace sys
