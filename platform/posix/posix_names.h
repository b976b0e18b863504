// Names and times as the POSIX calls want them, shared by the file and
// folder services: '\\' separates folders as '/' does (entry names always use
// '\\'), UTF-16 names become UTF-8 paths, and Windows file times (100-ns
// ticks since 1601) become timespecs.
#pragma once
#include <time.h>

#include "platform/types.h"

namespace sys {
namespace posix {

const int64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 (file time zero) to 1970-01-01 (time_t zero).
const int64_t kEpochDifference = 11644473600LL;

// UTF-16 to UTF-8 (backslashes become slashes). Unpaired surrogates are
// refused rather than guessed at: a wrong guess would name another file.
bool WideToPath(const WChar* src, char* dst, size_t size);
// UTF-8 to UTF-16 for names found on disk; false for malformed input or
// when the name does not fit.
bool PathToWide(const char* src, WChar* dst, size_t units);

// A narrow name as a POSIX path; Ok false (errno set) when it does not fit.
struct NarrowPath {
  char Path[4 * kPathSize];
  bool Ok;
  explicit NarrowPath(const char* name);
};

// A UTF-16 name as a UTF-8 path; 4 bytes per unit cover every name that
// fits a kPathSize field.
struct WidePath {
  char Path[4 * kPathSize];
  bool Ok;
  explicit WidePath(const WChar* name);
};

uint64_t FromTimespec(const struct timespec& ts);   // 0 before 1601
struct timespec ToTimespec(uint64_t fileTime);
// The access/modification pair for futimens and utimensat; a missing time
// is left as it is on disk (the calls have no creation time).
void ToTimespecPair(const uint64_t* accessed, const uint64_t* modified, struct timespec times[2]);

}  // namespace posix
}  // namespace sys
