// Process services on Windows.
#include <windows.h>

#include "platform/sys_process.h"

namespace sys {

uint32_t GetLastError() { return ::GetLastError(); }
void SetLastError(uint32_t value) { ::SetLastError(value); }
void ExitProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

size_t LoadStringResource(uint32_t id, char* buf, size_t size) {
  if (size == 0) return 0;
  int n = ::LoadStringA(::GetModuleHandleA(nullptr), id, buf, static_cast<int>(size));
  if (n <= 0) {
    buf[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n);
}

uint32_t TickCount() { return ::GetTickCount(); }

bool SetEnvironment(const char* name, const char* value) {
  return ::SetEnvironmentVariableA(name, value) != 0;
}

}  // namespace sys
