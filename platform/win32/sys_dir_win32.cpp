// Folder and name-based file services on the Win32 API.
#include <windows.h>

#include "platform/sys_dir.h"
#include "platform/sys_file.h"
#include "platform/win32/win32_names.h"

namespace sys {
using namespace win32;
namespace {

// Reads the thread's last error, so it must run right after the failing call. Both missing-file
// and missing-path errors become PathMissing; every other code, an already existing name included,
// becomes Failed.
FolderResult FolderResultFromError() {
  DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderResult::PathMissing
                                                                        : FolderResult::Failed;
}

// A search handle together with the form it was started in.
struct Search {
  HANDLE Handle;
  // Makes FindNext call the same A or W function that FindFirst used, so later results fill the
  // same fields of FindRecord as the first one.
  bool Wide;
};

template <typename FindData>
void FillCommon(const FindData& data, FindRecord* out) {
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
  out->Size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out->Attributes = data.dwFileAttributes;
  out->CreateTime = FromFileTimeRecord(data.ftCreationTime);
  out->AccessTime = FromFileTimeRecord(data.ftLastAccessTime);
  out->ModTime = FromFileTimeRecord(data.ftLastWriteTime);
}

void FillNarrow(const WIN32_FIND_DATAA& data, FindRecord* out) {
  // lstrcpynA cuts long names to fit and always terminates within the given count.
  lstrcpynA(out->Name, data.cFileName, static_cast<int>(kPathSize));
  lstrcpynA(out->ShortName, data.cAlternateFileName, static_cast<int>(sizeof(out->ShortName)));
  // Empties the wide fields, so a record reused across narrow and wide searches never shows stale
  // names.
  out->NameW[0] = 0;
  out->ShortNameW[0] = 0;
  FillCommon(data, out);
}

void FillWide(const WIN32_FIND_DATAW& data, FindRecord* out) {
  lstrcpynW(reinterpret_cast<wchar_t*>(out->NameW), data.cFileName, static_cast<int>(kPathSize));
  // lstrcpynW counts in UTF-16 units, not bytes: 32 bytes / 2 gives 16 units.
  lstrcpynW(reinterpret_cast<wchar_t*>(out->ShortNameW), data.cAlternateFileName,
            static_cast<int>(sizeof(out->ShortNameW) / sizeof(WChar)));
  out->Name[0] = 0;
  out->ShortName[0] = 0;
  FillCommon(data, out);
}

// The wide form also maps ERROR_NO_MORE_FILES to NotFound; the narrow form reports that code as
// Failed.
FindStatus StatusFromError(bool wide) {
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FindStatus::NotFound;
  if (wide && error == ERROR_NO_MORE_FILES) return FindStatus::NotFound;
  return FindStatus::Failed;
}

FindHandle NewSearch(HANDLE handle, bool wide) {
  // The wrapper owns the system search handle from here on, and FindEnd releases both. If the
  // allocation fails, the system handle is closed at once and the caller gets nullptr.
  Search* search = static_cast<Search*>(::HeapAlloc(::GetProcessHeap(), 0, sizeof(Search)));
  if (search == nullptr) {
    ::FindClose(handle);
    return nullptr;
  }
  search->Handle = handle;
  search->Wide = wide;
  return search;
}

}  // namespace

FolderResult CreateFolderNarrow(const char* name) {
  return ::CreateDirectoryA(name, nullptr) ? FolderResult::Created : FolderResultFromError();
}

FolderResult CreateFolderWide(const WChar* name) {
  return ::CreateDirectoryW(ToWide(name), nullptr) ? FolderResult::Created
                                                   : FolderResultFromError();
}

// GetFileAttributesA reports failure as 0xFFFFFFFF, the same value as kNoAttributes.
uint32_t GetAttributesNarrow(const char* name) { return ::GetFileAttributesA(name); }

uint32_t GetAttributesWide(const WChar* name) { return ::GetFileAttributesW(ToWide(name)); }

bool RenameNarrow(const char* from, const char* to) { return ::MoveFileA(from, to) != 0; }

bool SetTimesByNameNarrow(const char* name, const uint64_t* created, const uint64_t* accessed,
                          const uint64_t* modified) {
  // Backup semantics let the call open folders as well as files.
  HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The raw HANDLE is passed as a FileHandle so that the shared SetFileTimes can convert the
  // times.
  bool ok = SetFileTimes(reinterpret_cast<FileHandle>(handle), created, accessed, modified);
  ::CloseHandle(handle);
  return ok;
}

FindStatus FindFirstNarrow(const char* pattern, FindRecord* out, FindHandle* handle) {
  *handle = nullptr;
  WIN32_FIND_DATAA data;
  HANDLE h = ::FindFirstFileA(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) return StatusFromError(false);
  FillNarrow(data, out);
  *handle = NewSearch(h, false);
  // out is already filled even when this returns Failed because the wrapper could not be
  // allocated.
  return *handle != nullptr ? FindStatus::Found : FindStatus::Failed;
}

FindStatus FindFirstWide(const WChar* pattern, FindRecord* out, FindHandle* handle) {
  *handle = nullptr;
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW(ToWide(pattern), &data);
  if (h == INVALID_HANDLE_VALUE) return StatusFromError(true);
  FillWide(data, out);
  *handle = NewSearch(h, true);
  return *handle != nullptr ? FindStatus::Found : FindStatus::Failed;
}

FindStatus FindNext(FindHandle handle, FindRecord* out) {
  Search* search = static_cast<Search*>(handle);
  // A null handle, as left by a FindFirst that did not find anything, ends the listing as
  // NotFound.
  if (search == nullptr) return FindStatus::NotFound;
  if (search->Wide) {
    WIN32_FIND_DATAW data;
    if (!::FindNextFileW(search->Handle, &data)) {
      return ::GetLastError() == ERROR_NO_MORE_FILES ? FindStatus::NotFound : FindStatus::Failed;
    }
    FillWide(data, out);
  } else {
    WIN32_FIND_DATAA data;
    if (!::FindNextFileA(search->Handle, &data)) {
      return ::GetLastError() == ERROR_NO_MORE_FILES ? FindStatus::NotFound : FindStatus::Failed;
    }
    FillNarrow(data, out);
  }
  return FindStatus::Found;
}

void FindEnd(FindHandle handle) {
  Search* search = static_cast<Search*>(handle);
  // nullptr is ignored, so FindEnd may follow any FindFirst result.
  if (search == nullptr) return;
  ::FindClose(search->Handle);
  ::HeapFree(::GetProcessHeap(), 0, search);
}

bool GetCurrentFolder(char* buffer, size_t size) {
  // When the buffer is too small, the call returns the size it needs, terminator included, and
  // that is never below size. With size 10 and a 12-character folder it returns 13, and the call
  // fails.
  DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
  return n != 0 && n < size;
}

bool SetCurrentFolderNarrow(const char* name) { return ::SetCurrentDirectoryA(name) != 0; }

bool SetCurrentFolderWide(const WChar* name) { return ::SetCurrentDirectoryW(ToWide(name)) != 0; }

}  // namespace sys
