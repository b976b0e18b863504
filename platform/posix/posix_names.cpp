/*
 * Converts names and times between the module's Windows-shaped forms and what POSIX calls take:
 * UTF-16 to UTF-8 with backslashes turned into slashes, UTF-8 back to UTF-16, and file times to
 * and from timespecs. NarrowPath and WidePath do the conversion in their constructors and report
 * failure through Ok and errno, so callers test Ok before making the POSIX call.
 */
#include "platform/posix/posix_names.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

namespace sys {
namespace posix {

bool WideToPath(const WChar* src, char* dst, size_t size) {
  size_t n = 0;
  for (size_t i = 0; src[i] != 0; ++i) {
    uint32_t c = src[i];
    // A high surrogate needs a low one next; a terminator there fails the range test, so nothing
    // past the string is read. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF) {
      uint32_t low = src[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c == '\\') c = '/';
    char buf[4];
    size_t len;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      len = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      len = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (c >> 18));
      buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (c & 0x3F));
      len = 4;
    }
    // The >= keeps one byte for the terminator; a name that does not fit is refused rather than
    // cut.
    if (n + len >= size) return false;
    for (size_t k = 0; k < len; ++k) dst[n++] = buf[k];
  }
  dst[n] = 0;
  return true;
}

bool PathToWide(const char* src, WChar* dst, size_t units) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  size_t n = 0;
  while (*p != 0) {
    uint32_t c = *p++;
    int extra = 0;
    // The lead byte decides how many payload bits it keeps and how many continuation bytes follow;
    // a lone byte 0x80..0xBF is a stray continuation and is refused.
    if (c >= 0xF0 && c < 0xF8) {
      c &= 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if (c >= 0x80) {
      return false;
    }
    for (int k = 0; k < extra; ++k) {
      // A terminator is not a continuation byte, so a truncated sequence fails here without
      // reading beyond the string.
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c > 0x10FFFF) return false;
    size_t need = c >= 0x10000 ? 2 : 1;
    // Like WideToPath, one unit is always kept free for the terminator.
    if (n + need >= units) return false;
    if (c >= 0x10000) {
      dst[n++] = static_cast<WChar>(0xD800 + ((c - 0x10000) >> 10));
      dst[n++] = static_cast<WChar>(0xDC00 + (c & 0x3FF));
    } else {
      dst[n++] = static_cast<WChar>(c);
    }
  }
  dst[n] = 0;
  return true;
}

NarrowPath::NarrowPath(const char* name) : Ok(false) {
  size_t n = strlen(name);
  if (n >= sizeof(Path)) {
    errno = ENAMETOOLONG;
    return;
  }
  for (size_t i = 0; i <= n; ++i) Path[i] = name[i] == '\\' ? '/' : name[i];
  Ok = true;
}

WidePath::WidePath(const WChar* name) : Ok(WideToPath(name, Path, sizeof(Path))) {
  if (!Ok) errno = EILSEQ;
}

uint64_t FromTimespec(const struct timespec& ts) {
  int64_t seconds = static_cast<int64_t>(ts.tv_sec) + kEpochDifference;
  // Times before 1601 have no file time and become 0.
  if (seconds < 0) return 0;
  // Example: tv_sec 0 and tv_nsec 0 give 11644473600 * 10000000 = 116444736000000000 ticks.
  return static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(ts.tv_nsec / 100);
}

struct timespec ToTimespec(uint64_t fileTime) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochDifference);
  ts.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
  return ts;
}

void ToTimespecPair(const uint64_t* accessed, const uint64_t* modified, struct timespec times[2]) {
  times[0].tv_sec = 0;
  // UTIME_OMIT tells futimens and utimensat to leave that time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (accessed) times[0] = ToTimespec(*accessed);
  if (modified) times[1] = ToTimespec(*modified);
}

}  // namespace posix
}  // namespace sys
