// Process services behind one interface (Win32 and POSIX implementations).
#pragma once
#include "platform/types.h"

namespace sys {
uint32_t GetLastError();
void SetLastError(uint32_t value);
[[noreturn]] void ExitProcess(int code);
// The string-table text of id into buf (at most size - 1 bytes, terminated);
// returns its length, 0 when absent.
size_t LoadStringResource(uint32_t id, char* buf, size_t size);
// Milliseconds since some fixed point, wrapping at 2^32.
uint32_t TickCount();
bool SetEnvironment(const char* name, const char* value);
// Replaces every %NAME% in src by the value of the environment variable NAME
// (a reference to a variable that is not set stays as it is) into dst, at
// most size - 1 bytes. False, with dst empty, when the result does not fit.
bool ExpandEnvironment(const char* src, char* dst, size_t size);
// The folder for temporary files, ending in a separator; false when the
// system gives none or it does not fit into size bytes.
bool TempFolder(char* dst, size_t size);
}  // namespace sys
