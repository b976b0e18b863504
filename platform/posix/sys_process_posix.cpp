// Process services on POSIX systems. The "last error" is the C library's errno.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/sys_process.h"

namespace sys {

uint32_t GetLastError() { return static_cast<uint32_t>(errno); }
void SetLastError(uint32_t value) { errno = static_cast<int>(value); }
void ExitProcess(int code) { _exit(code); }

// The string table, compiled in: a Windows program reads the same texts from
// its resources.
struct TextEntry {
  uint32_t Id;
  const char* Text;
};
#define ZOR_TEXT(id, name, text) {id, text},
const TextEntry kTextTable[] = {
#include "resources/texts.inc"
};
#undef ZOR_TEXT

size_t LoadStringResource(uint32_t id, char* buf, size_t size) {
  if (size == 0) return 0;
  buf[0] = 0;
  for (const TextEntry& entry : kTextTable) {
    if (entry.Id != id) continue;
    size_t n = strlen(entry.Text);
    if (n > size - 1) n = size - 1;
    memcpy(buf, entry.Text, n);
    buf[n] = 0;
    return n;
  }
  return 0;
}

uint32_t TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

bool SetEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

}  // namespace sys
