// File services on the Win32 API.
#include <windows.h>

#include "platform/sys_file.h"
#include "platform/win32/win32_names.h"

namespace sys {
using namespace win32;
namespace {

// The handle value passes through unchanged as a pointer-sized HANDLE; FromHandle is its inverse
// except for the failure value.
HANDLE ToHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

FileHandle FromHandle(HANDLE handle) {
  // CreateFile reports failure with INVALID_HANDLE_VALUE, not null, so only that value becomes
  // kInvalidFileHandle; every other handle, null included, passes through as is.
  return handle == INVALID_HANDLE_VALUE ? kInvalidFileHandle : reinterpret_cast<FileHandle>(handle);
}

// Bits other than kAccessRead and kAccessWrite are dropped; with neither set the result is 0, and
// the file is opened without read or write rights.
DWORD ToAccess(uint32_t access) {
  DWORD result = 0;
  if (access & kAccessRead) result |= GENERIC_READ;
  if (access & kAccessWrite) result |= GENERIC_WRITE;
  return result;
}

DWORD ToShare(uint32_t share) {
  DWORD result = 0;
  if (share & kShareRead) result |= FILE_SHARE_READ;
  if (share & kShareWrite) result |= FILE_SHARE_WRITE;
  return result;
}

// Any value other than CreateAlways or CreateNew, including one outside the enumeration, opens
// only an existing file.
DWORD ToDisposition(Disposition disposition) {
  switch (disposition) {
    case Disposition::CreateAlways:
      return CREATE_ALWAYS;
    case Disposition::CreateNew:
      return CREATE_NEW;
    default:
      return OPEN_EXISTING;
  }
}

// Only kFlagSequentialScan is carried over; any other bit in flags is ignored.
DWORD ToFlags(uint32_t flags) {
  return (flags & kFlagSequentialScan) ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
}

}  // namespace

FileHandle CreateFileNarrow(const char* name, uint32_t access, uint32_t share,
                            Disposition disposition, uint32_t flags) {
  // No security attributes and no template file are passed; the name goes to the ANSI call as
  // given.
  return FromHandle(::CreateFileA(name, ToAccess(access), ToShare(share), nullptr,
                                  ToDisposition(disposition), ToFlags(flags), nullptr));
}

FileHandle CreateFileWide(const WChar* name, uint32_t access, uint32_t share,
                          Disposition disposition, uint32_t flags) {
  return FromHandle(::CreateFileW(ToWide(name), ToAccess(access), ToShare(share), nullptr,
                                  ToDisposition(disposition), ToFlags(flags), nullptr));
}

bool CloseFile(FileHandle handle) { return ::CloseHandle(ToHandle(handle)) != FALSE; }

bool ReadFile(FileHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD got = 0;
  // *done is written even when the call fails; a successful read of 0 bytes from a disk file means
  // the position was at or past its end.
  BOOL ok = ::ReadFile(ToHandle(handle), buffer, count, &got, nullptr);
  *done = got;
  return ok != FALSE;
}

bool WriteFile(FileHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD put = 0;
  BOOL ok = ::WriteFile(ToHandle(handle), buffer, count, &put, nullptr);
  *done = put;
  // A disk file either takes everything or reports why not; a short count
  // that claims success is treated as the failure it is.
  return ok != FALSE && put == count;
}

// distance is split into two 32-bit halves: for 5 GiB (0x140000000) high is 1 and low is
// 0x40000000; the call overwrites high with the new position's upper half, and the result is
// rebuilt from that and the returned low half.
bool SeekFile(FileHandle handle, int64_t distance, SeekOrigin origin, int64_t* position) {
  // Indexed by origin, so SeekOrigin's values must stay in this begin, current, end order,
  // starting at 0.
  static const DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
  // All-ones is a valid low half of a position past 4 GiB - 1; only a set
  // last error tells a failure apart, so a stale one must not linger.
  ::SetLastError(NO_ERROR);
  DWORD low = ::SetFilePointer(ToHandle(handle), static_cast<LONG>(static_cast<uint32_t>(distance)),
                               &high, kMethod[origin]);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return false;
  *position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return true;
}

bool SetEndOfFile(FileHandle handle) { return ::SetEndOfFile(ToHandle(handle)) != FALSE; }

bool SetFileTimes(FileHandle handle, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified) {
  // Only the records whose pointer is given are filled; the others are never read, because null is
  // passed for them below and SetFileTime then leaves that time unchanged.
  FILETIME c, a, m;
  if (created) c = ToFileTimeRecord(*created);
  if (accessed) a = ToFileTimeRecord(*accessed);
  if (modified) m = ToFileTimeRecord(*modified);
  return ::SetFileTime(ToHandle(handle), created ? &c : nullptr, accessed ? &a : nullptr,
                       modified ? &m : nullptr) != FALSE;
}

bool GetFileTimes(FileHandle handle, uint64_t* created, uint64_t* accessed, uint64_t* modified) {
  FILETIME c, a, m;
  // All three times are fetched at once; a null output pointer only skips its copy, and on failure
  // no output is touched.
  if (!::GetFileTime(ToHandle(handle), &c, &a, &m)) return false;
  if (created) *created = FromFileTimeRecord(c);
  if (accessed) *accessed = FromFileTimeRecord(a);
  if (modified) *modified = FromFileTimeRecord(m);
  return true;
}

bool DeleteFileNarrow(const char* name) { return ::DeleteFileA(name) != FALSE; }

bool DeleteFileWide(const WChar* name) { return ::DeleteFileW(ToWide(name)) != FALSE; }

bool SetAttributesNarrow(const char* name, uint32_t attributes) {
  return ::SetFileAttributesA(name, attributes) != FALSE;
}

bool SetAttributesWide(const WChar* name, uint32_t attributes) {
  return ::SetFileAttributesW(ToWide(name), attributes) != FALSE;
}

// Any other answer, including the failure value FILE_TYPE_UNKNOWN, becomes FileType::Unknown.
FileType GetFileType(FileHandle handle) {
  switch (::GetFileType(ToHandle(handle))) {
    case FILE_TYPE_DISK: return FileType::Disk;
    case FILE_TYPE_CHAR: return FileType::Char;
    case FILE_TYPE_PIPE: return FileType::Pipe;
    default: return FileType::Unknown;
  }
}

bool FileTimeToLocal(uint64_t utc, uint64_t* local) {
  FILETIME in = ToFileTimeRecord(utc), out;
  if (!::FileTimeToLocalFileTime(&in, &out)) return false;
  *local = FromFileTimeRecord(out);
  return true;
}

bool LocalToFileTime(uint64_t local, uint64_t* utc) {
  FILETIME in = ToFileTimeRecord(local), out;
  if (!::LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = FromFileTimeRecord(out);
  return true;
}

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* out) {
  FILETIME in = ToFileTimeRecord(fileTime);
  SYSTEMTIME st;
  if (!::FileTimeToSystemTime(&in, &st)) return false;
  out->Year = st.wYear;
  out->Month = st.wMonth;
  out->DayOfWeek = st.wDayOfWeek;
  out->Day = st.wDay;
  out->Hour = st.wHour;
  out->Minute = st.wMinute;
  out->Second = st.wSecond;
  out->Milliseconds = st.wMilliseconds;
  return true;
}

bool SystemTimeToFileTime(const SystemTime& time, uint64_t* fileTime) {
  SYSTEMTIME st;
  st.wYear = time.Year;
  st.wMonth = time.Month;
  // DayOfWeek is copied, but SystemTimeToFileTime ignores it, so a wrong weekday does not fail the
  // conversion.
  st.wDayOfWeek = time.DayOfWeek;
  st.wDay = time.Day;
  st.wHour = time.Hour;
  st.wMinute = time.Minute;
  st.wSecond = time.Second;
  st.wMilliseconds = time.Milliseconds;
  FILETIME out;
  if (!::SystemTimeToFileTime(&st, &out)) return false;
  *fileTime = FromFileTimeRecord(out);
  return true;
}

OsVersionInfo GetOsVersion() {
  OSVERSIONINFOA info;
  // The structure is zeroed and its size set before the call, as GetVersionExA requires; if the
  // call fails the result stays {false, 0}.
  ZeroMemory(&info, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  OsVersionInfo result = {false, 0};
  if (::GetVersionExA(&info)) {
    // NtFamily is true only for the VER_PLATFORM_WIN32_NT platform id.
    result.NtFamily = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    result.Major = info.dwMajorVersion;
  }
  return result;
}

}  // namespace sys
