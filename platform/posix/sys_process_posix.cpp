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

// The Windows rules: %NAME% with a variable that is set is replaced; a
// reference to a missing variable (both its % signs), a lone % and %% stay as
// they are.
bool ExpandEnvironment(const char* src, char* dst, size_t size) {
  if (size == 0) return false;
  size_t n = 0;
  bool fits = true;
  auto put = [&](const char* text, size_t length) {
    if (length > size - 1 - n) fits = false;
    else memcpy(dst + n, text, length), n += length;
    return fits;
  };
  for (const char* p = src; *p != 0 && fits;) {
    const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
    if (close == nullptr || close == p + 1) {
      put(p, 1);
      ++p;
      continue;
    }
    char name[256];
    size_t length = static_cast<size_t>(close - p - 1);
    const char* value = nullptr;
    if (length < sizeof(name)) {
      memcpy(name, p + 1, length);
      name[length] = 0;
      value = getenv(name);
    }
    if (value != nullptr) {
      put(value, strlen(value));
      p = close + 1;
    } else {
      // Missing: the reference stays as it is, closing % included.
      put(p, length + 2);
      p = close + 1;
    }
  }
  dst[fits ? n : 0] = 0;
  return fits;
}

bool TempFolder(char* dst, size_t size) {
  const char* tmp = getenv("TMPDIR");
  if (tmp == nullptr || *tmp == 0) tmp = "/tmp";
  size_t n = strlen(tmp);
  bool slash = tmp[n - 1] == '/';
  if (n + (slash ? 0 : 1) + 1 > size) {
    if (size > 0) dst[0] = 0;
    return false;
  }
  memcpy(dst, tmp, n);
  if (!slash) dst[n++] = '/';
  dst[n] = 0;
  return true;
}

}  // namespace sys
