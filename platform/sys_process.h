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
}  // namespace sys
