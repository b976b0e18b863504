// Reading string values from the system registry. Only Windows has one: the
// POSIX side finds no values.
#pragma once
#include "platform/types.h"

namespace sys {

enum class RegistryRoot { LocalMachine, CurrentUser };

// The string value valueName of key under root into dst (size bytes).
// False, with dst empty, when the key or value is missing, is not a string,
// or does not fit. The system may return a value without its terminator: dst
// is always terminated.
bool ReadRegistryString(RegistryRoot root, const char* key, const char* valueName, char* dst, size_t size);

}  // namespace sys
