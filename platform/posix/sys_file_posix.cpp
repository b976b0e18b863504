// File services on POSIX, shaped like their Win32 counterparts so that the
// layers above behave the same in both builds.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/file_faults.h"
#include "platform/posix/posix_names.h"
#include "platform/sys_file.h"

static_assert(sizeof(off_t) == 8, "file positions are 64-bit");

namespace sys {
namespace {

using namespace posix;

// 1601-01-01 lies this many days before 1970-01-01.
const int64_t kEpochDifferenceDays = 134774;
// The largest file time the Windows calls accept, and the last year they split into.
const uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;
const int kMaxYear = 30827;

// The fault tests have set, and the calls counted since.
struct FaultState {
  bool Active;
  FileFault Fault;
  uint32_t Counts[static_cast<int>(FileCall::kCount)];
  uint32_t Failed;
};
FaultState g_faults;

// Counts the call; true when it must fail (errno is then set).
bool FaultHits(FileCall call) {
  uint32_t n = ++g_faults.Counts[static_cast<int>(call)];
  if (!g_faults.Active || g_faults.Fault.Call != call || n < g_faults.Fault.Nth) return false;
  if (g_faults.Fault.Times != 0 && n - g_faults.Fault.Nth >= g_faults.Fault.Times) return false;
  g_faults.Failed++;
  errno = g_faults.Fault.Error;
  return true;
}

int ToOpenFlags(uint32_t access, Disposition disposition) {
  int flags = O_CLOEXEC;
  if ((access & kAccessRead) && (access & kAccessWrite)) {
    flags |= O_RDWR;
  } else if (access & kAccessWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (disposition == Disposition::CreateAlways) flags |= O_CREAT | O_TRUNC;
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
  return flags;
}

FileHandle OpenPath(const char* path, uint32_t access, Disposition disposition) {
  if (FaultHits(disposition == Disposition::OpenExisting ? FileCall::Open : FileCall::Create)) {
    return kInvalidFileHandle;
  }
  int fd;
  do {
    fd = ::open(path, ToOpenFlags(access, disposition), 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFileHandle;
  // Windows never opens a folder as a file; reading one here would only
  // confuse the callers.
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kInvalidFileHandle;
  }
  return fd;
}

bool SetAttributesPath(const char* path, uint32_t attributes) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  // Windows keeps a read-only folder open for new files; without write
  // permission a POSIX folder is not, so folders keep theirs.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttributeReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return ::chmod(path, mode) == 0;
}

// Offset of local time from UTC at the given moment, in seconds.
bool LocalOffset(int64_t unixSeconds, int64_t* offset) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm;
  if (!::localtime_r(&t, &tm)) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

bool AddTicks(uint64_t value, int64_t seconds, uint64_t* out) {
  int64_t ticks = seconds * kTicksPerSecond;
  if (ticks < 0 && value < static_cast<uint64_t>(-ticks)) return false;
  uint64_t result = value + static_cast<uint64_t>(ticks);
  if (ticks > 0 && (result < value || result > kMaxFileTime)) return false;
  *out = result;
  return true;
}

// Days from 1970-01-01 to the given proleptic Gregorian date, and back
// (the usual era-based civil calendar computation).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int64_t m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

}  // namespace

void SetFileFault(const FileFault& fault) {
  g_faults = FaultState();
  g_faults.Active = true;
  g_faults.Fault = fault;
}

void ClearFileFaults() { g_faults = FaultState(); }

uint32_t FileCallCount(FileCall call) { return g_faults.Counts[static_cast<int>(call)]; }

uint32_t FailedFileCalls() { return g_faults.Failed; }

// POSIX opens know no sharing modes and no Windows file flags.
FileHandle CreateFileNarrow(const char* name, uint32_t access, uint32_t /*share*/,
                            Disposition disposition, uint32_t /*flags*/) {
  NarrowPath path(name);
  return path.Ok ? OpenPath(path.Path, access, disposition) : kInvalidFileHandle;
}

FileHandle CreateFileWide(const WChar* name, uint32_t access, uint32_t /*share*/,
                          Disposition disposition, uint32_t /*flags*/) {
  WidePath path(name);
  return path.Ok ? OpenPath(path.Path, access, disposition) : kInvalidFileHandle;
}

bool CloseFile(FileHandle handle) {
  if (handle < 0) {
    errno = EBADF;
    return false;
  }
  // After EINTR the descriptor is gone on Linux; closing again could hit a
  // descriptor that another open has reused meanwhile.
  return ::close(static_cast<int>(handle)) == 0 || errno == EINTR;
}

bool ReadFile(FileHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  if (FaultHits(FileCall::Read)) {
    *done = 0;
    return false;
  }
  ssize_t got;
  do {
    got = ::read(static_cast<int>(handle), buffer, count);
  } while (got < 0 && errno == EINTR);
  *done = got > 0 ? static_cast<uint32_t>(got) : 0;
  return got >= 0;
}

bool WriteFile(FileHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  const char* p = static_cast<const char*>(buffer);
  uint32_t put = 0;
  bool fails = FaultHits(FileCall::Write);
  // A failing write stops after its partial bytes.
  uint32_t end = fails && g_faults.Fault.PartialBytes < count ? g_faults.Fault.PartialBytes : count;
  while (put < end) {
    ssize_t n = ::write(static_cast<int>(handle), p + put, end - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    put += static_cast<uint32_t>(n);
  }
  *done = put;
  if (fails) {
    errno = g_faults.Fault.Error;
    return false;
  }
  return put == count;
}

bool SeekFile(FileHandle handle, int64_t distance, SeekOrigin origin, int64_t* position) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (FaultHits(FileCall::Seek)) return false;
  off_t result = ::lseek(static_cast<int>(handle), static_cast<off_t>(distance), kWhence[origin]);
  if (result < 0) return false;
  *position = result;
  return true;
}

bool SetEndOfFile(FileHandle handle) {
  int fd = static_cast<int>(handle);
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  return here >= 0 && ::ftruncate(fd, here) == 0;
}

bool SetFileTimes(FileHandle handle, const uint64_t* /*created*/, const uint64_t* accessed,
                  const uint64_t* modified) {
  struct timespec times[2];
  ToTimespecPair(accessed, modified, times);
  return ::futimens(static_cast<int>(handle), times) == 0;
}

bool GetFileTimes(FileHandle handle, uint64_t* created, uint64_t* accessed, uint64_t* modified) {
  struct stat st;
  if (::fstat(static_cast<int>(handle), &st) != 0) return false;
  if (created) *created = FromTimespec(st.st_ctim);
  if (accessed) *accessed = FromTimespec(st.st_atim);
  if (modified) *modified = FromTimespec(st.st_mtim);
  return true;
}

bool DeleteFileNarrow(const char* name) {
  NarrowPath path(name);
  return path.Ok && ::unlink(path.Path) == 0;
}

bool DeleteFileWide(const WChar* name) {
  WidePath path(name);
  return path.Ok && ::unlink(path.Path) == 0;
}

bool SetAttributesNarrow(const char* name, uint32_t attributes) {
  NarrowPath path(name);
  return path.Ok && SetAttributesPath(path.Path, attributes);
}

bool SetAttributesWide(const WChar* name, uint32_t attributes) {
  WidePath path(name);
  return path.Ok && SetAttributesPath(path.Path, attributes);
}

FileType GetFileType(FileHandle handle) {
  struct stat st;
  if (::fstat(static_cast<int>(handle), &st) != 0) return FileType::Unknown;
  if (S_ISCHR(st.st_mode)) return FileType::Char;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileType::Pipe;
  return FileType::Disk;
}

bool FileTimeToLocal(uint64_t utc, uint64_t* local) {
  if (utc > kMaxFileTime) return false;
  int64_t offset;
  int64_t seconds = static_cast<int64_t>(utc / kTicksPerSecond) - kEpochDifference;
  return LocalOffset(seconds, &offset) && AddTicks(utc, offset, local);
}

bool LocalToFileTime(uint64_t local, uint64_t* utc) {
  if (local > kMaxFileTime) return false;
  // The offset depends on the UTC moment we are looking for: guess with the
  // offset at the local reading, then correct with the offset at the guess.
  int64_t seconds = static_cast<int64_t>(local / kTicksPerSecond) - kEpochDifference;
  int64_t offset;
  if (!LocalOffset(seconds, &offset) || !LocalOffset(seconds - offset, &offset)) return false;
  return AddTicks(local, -offset, utc);
}

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* out) {
  if (fileTime > kMaxFileTime) return false;
  int64_t ticks = static_cast<int64_t>(fileTime % kTicksPerSecond);
  int64_t seconds = static_cast<int64_t>(fileTime / kTicksPerSecond);
  int64_t days = seconds / 86400, secondOfDay = seconds % 86400;
  int64_t y, m, d;
  CivilFromDays(days - kEpochDifferenceDays, &y, &m, &d);
  out->Year = static_cast<uint16_t>(y);
  out->Month = static_cast<uint16_t>(m);
  out->Day = static_cast<uint16_t>(d);
  out->DayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  out->Hour = static_cast<uint16_t>(secondOfDay / 3600);
  out->Minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  out->Second = static_cast<uint16_t>(secondOfDay % 60);
  out->Milliseconds = static_cast<uint16_t>(ticks / 10000);
  return true;
}

bool SystemTimeToFileTime(const SystemTime& time, uint64_t* fileTime) {
  if (time.Year < 1601 || time.Year > kMaxYear || time.Month < 1 || time.Month > 12 ||
      time.Day < 1 || time.Day > DaysInMonth(time.Year, time.Month) || time.Hour > 23 ||
      time.Minute > 59 || time.Second > 59 || time.Milliseconds > 999) {
    errno = EINVAL;
    return false;
  }
  int64_t days = DaysFromCivil(time.Year, time.Month, time.Day) + kEpochDifferenceDays;
  int64_t seconds = days * 86400 + time.Hour * 3600 + time.Minute * 60 + time.Second;
  *fileTime = static_cast<uint64_t>(seconds) * kTicksPerSecond +
              static_cast<uint64_t>(time.Milliseconds) * 10000;
  return true;
}

OsVersionInfo GetOsVersion() {
  // Behave like an NT-family system, so that UTF-16 names are used wherever
  // the archive supplies them, exactly as on current Windows.
  OsVersionInfo info = {true, 6};
  return info;
}

}  // namespace sys
