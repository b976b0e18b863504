// File services of the operating system behind one interface (Win32 and POSIX
// implementations). Everything above this layer decides *which* call to make
// (narrow or UTF-16 name, what to report); these functions only make it.
#pragma once
#include "platform/file_handle.h"
#include "platform/types.h"

namespace sys {

// Desired access and sharing, combined with |.
constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kShareWrite = 2;
enum class Disposition {
  OpenExisting,   // fails when the file is missing
  CreateAlways,   // creates the file, or truncates an existing one
  CreateNew,      // creates the file; fails when the name is taken
};
// Creation flags.
constexpr uint32_t kFlagSequentialScan = 1;   // a hint only; the data is read front to back

// Opens or creates a file; kInvalidFileHandle on failure (the reason is in
// sys::GetLastError). A folder is never opened as a file.
FileHandle CreateFileNarrow(const char* name, uint32_t access, uint32_t share,
                            Disposition disposition, uint32_t flags);
FileHandle CreateFileWide(const WChar* name, uint32_t access, uint32_t share,
                          Disposition disposition, uint32_t flags);
bool CloseFile(FileHandle handle);

// One read call: *done is the number of bytes read, 0 at the end of the file.
bool ReadFile(FileHandle handle, void* buffer, uint32_t count, uint32_t* done);
// Writes all count bytes or fails; *done is what got written either way.
bool WriteFile(FileHandle handle, const void* buffer, uint32_t count, uint32_t* done);
// Moves the 64-bit file pointer; *position receives the new position. A
// target before the start of the file fails.
bool SeekFile(FileHandle handle, int64_t distance, SeekOrigin origin, int64_t* position);
// Ends the file at the current position (grows or shrinks it).
bool SetEndOfFile(FileHandle handle);

// File times are Windows file times: 100-ns units since 1601-01-01 UTC.
// A null pointer leaves that time as it is. The POSIX build has no creation
// time and ignores it.
bool SetFileTimes(FileHandle handle, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified);
// The POSIX build reports the status-change time as the creation time.
bool GetFileTimes(FileHandle handle, uint64_t* created, uint64_t* accessed, uint64_t* modified);

bool DeleteFileNarrow(const char* name);
bool DeleteFileWide(const WChar* name);

// Windows attribute word (read-only 0x1, hidden 0x2, system 0x4, archive
// 0x20, ...). The POSIX build maps read-only to the write permission bits
// and ignores the rest.
constexpr uint32_t kAttributeReadOnly = 0x1;
bool SetAttributesNarrow(const char* name, uint32_t attributes);
bool SetAttributesWide(const WChar* name, uint32_t attributes);

enum class FileType { Unknown, Disk, Char, Pipe };
FileType GetFileType(FileHandle handle);

// UTC <-> local file time with the system's current time-zone rules.
bool FileTimeToLocal(uint64_t utc, uint64_t* local);
bool LocalToFileTime(uint64_t local, uint64_t* utc);

// A file time split into calendar fields (the Windows system-time form).
struct SystemTime {
  uint16_t Year;          // 1601..30827
  uint16_t Month;         // 1..12
  uint16_t DayOfWeek;     // 0 = Sunday
  uint16_t Day;           // 1..31
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint16_t Milliseconds;
};
// Fails for times past the representable range.
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* out);
// Fails for fields that do not name a real date and time; DayOfWeek is ignored.
bool SystemTimeToFileTime(const SystemTime& time, uint64_t* fileTime);

struct OsVersionInfo {
  bool NtFamily;
  uint32_t Major;
};
OsVersionInfo GetOsVersion();

}  // namespace sys
