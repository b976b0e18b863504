// Process services on Windows.
#include <windows.h>

#include "platform/sys_process.h"

namespace sys {

uint32_t GetLastError() { return ::GetLastError(); }
void SetLastError(uint32_t value) { ::SetLastError(value); }
void ExitProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

size_t LoadStringResource(uint32_t id, char* buf, size_t size) {
  // With size 0 there is no room even for a terminator, so nothing is written; a missing string
  // leaves buf empty.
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

bool ExpandEnvironment(const char* src, char* dst, size_t size) {
  if (size == 0) return false;
  // The count includes the terminator; a result that does not fit leaves
  // the buffer's contents undefined.
  DWORD needed = ::ExpandEnvironmentStringsA(src, dst, static_cast<DWORD>(size));
  // needed counts the terminator, so for size 10 a result of 10 still fits and 11 does not.
  if (needed == 0 || needed > size) {
    dst[0] = 0;
    return false;
  }
  dst[size - 1] = 0;
  return true;
}

bool TempFolder(char* dst, size_t size) {
  if (size < 2) return false;
  // One byte is held back for an appended backslash: with size 10 at most 8 characters are
  // accepted, leaving slots 8 and 9 for the backslash and terminator.
  DWORD n = ::GetTempPathA(static_cast<DWORD>(size - 1), dst);
  if (n == 0 || n >= size - 1) {
    dst[0] = 0;
    return false;
  }
  if (dst[n - 1] != '\\') {
    dst[n] = '\\';
    dst[n + 1] = 0;
  }
  return true;
}

}  // namespace sys
