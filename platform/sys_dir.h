// Folder and name-based file services of the operating system: folders,
// attributes and times by name, renaming, directory searches (with the 8.3
// short names of Windows) and the current folder. Win32 and POSIX
// implementations.
//
// As in sys_file.h, the layers above decide which form of a name to use
// (narrow or UTF-16); these functions only make the call. The POSIX build
// takes '\' and '/' both as separators, as Windows does, and names files in
// UTF-8.
#pragma once
#include "platform/types.h"

namespace sys {

enum class FolderResult {
  Created,
  PathMissing,   // a part of the path does not exist
  Failed,        // any other reason, also an existing folder or file
};
FolderResult CreateFolderNarrow(const char* name);
FolderResult CreateFolderWide(const WChar* name);

// The Windows attribute word; kNoAttributes when it cannot be read. The
// POSIX build reports folders as 0x10, other files as 0x20, plus read-only
// 0x01 when nobody may write.
const uint32_t kNoAttributes = 0xFFFFFFFF;
const uint32_t kAttributeDirectory = 0x10;
uint32_t GetAttributesNarrow(const char* name);
uint32_t GetAttributesWide(const WChar* name);

// Renames a file or folder; fails when the target exists.
bool RenameNarrow(const char* from, const char* to);

// Sets the times of a file or folder by its name (times as in sys_file.h:
// Windows file times, nullptr leaves one unchanged).
bool SetTimesByNameNarrow(const char* name, const uint64_t* created, const uint64_t* accessed,
                          const uint64_t* modified);

// One result of a directory search. A narrow search fills Name and
// ShortName, a UTF-16 search NameW and ShortNameW; the name is the file-name
// part only. ShortName is the 8.3 alternative name, empty when the file
// system has none (always in the POSIX build).
struct FindRecord {
  char Name[kPathSize];
  WChar NameW[kPathSize];
  char ShortName[16];
  WChar ShortNameW[16];
  uint64_t Size;
  uint32_t Attributes;
  uint64_t CreateTime;   // Windows file times, UTC
  uint64_t AccessTime;
  uint64_t ModTime;
};

enum class FindStatus {
  Found,
  NotFound,   // no such file or path, or the end of the listing
  Failed,     // any other reason
};
typedef void* FindHandle;

// Starts a search for a pattern ('*' and '?' in its file-name part) and
// gives the first result. *handle is nullptr unless the status is Found.
FindStatus FindFirstNarrow(const char* pattern, FindRecord* out, FindHandle* handle);
FindStatus FindFirstWide(const WChar* pattern, FindRecord* out, FindHandle* handle);
// The next result of a search, in the form the search was started with.
FindStatus FindNext(FindHandle handle, FindRecord* out);
void FindEnd(FindHandle handle);

// The process's current folder (at most size - 1 bytes, terminated).
bool GetCurrentFolder(char* buffer, size_t size);
bool SetCurrentFolderNarrow(const char* name);
bool SetCurrentFolderWide(const WChar* name);

}  // namespace sys
