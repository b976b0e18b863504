// Folder and name-based file services on POSIX, shaped like their Win32
// counterparts: '\' separates folders as '/' does, names are UTF-8, and
// attributes are the Windows attribute word.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_names.h"
#include "platform/sys_dir.h"
#include "platform/wildcard.h"

namespace sys {
namespace {

using namespace posix;

// Windows attribute bits, reported in the same word as kAttributeDirectory.
const uint32_t kAttributeReadOnly = 0x01;
const uint32_t kAttributeArchive = 0x20;

// A folder reports only the directory bit; a file always has Archive, plus ReadOnly when no one
// may write it, so mode 0444 gives 0x21.
uint32_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttributeDirectory;
  uint32_t attributes = kAttributeArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttributeReadOnly;
  return attributes;
}

FolderResult CreateFolderPath(const char* path) {
  // ENOENT means a parent folder is missing, which PathMissing lets the caller tell apart from
  // other failures.
  if (::mkdir(path, 0777) == 0) return FolderResult::Created;
  return errno == ENOENT ? FolderResult::PathMissing : FolderResult::Failed;
}

uint32_t AttributesOfPath(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return kNoAttributes;
  return AttributesOf(st);
}

// A search: the folder being listed and the mask of the file-name part. A
// mask without wildcards names one file, which is looked up directly.
struct Search {
  // Stays nullptr for a single-name search, which never opens the folder.
  DIR* Dir;
  bool Wide;
  bool Single;
  char Folder[4 * kPathSize];
  char Mask[4 * kPathSize];
};

bool HasWildcards(const char* s) { return strchr(s, '*') != nullptr || strchr(s, '?') != nullptr; }

// Fills out for the file `name` of the search's folder; false when it
// vanished meanwhile or its name cannot be given in the search's form.
bool FillRecord(const Search& search, const char* name, FindRecord* out) {
  char full[8 * kPathSize];
  // The 2 covers the slash that may be inserted and the terminator.
  if (strlen(search.Folder) + strlen(name) + 2 > sizeof(full)) return false;
  strcpy(full, search.Folder);
  // No slash is added when the folder already ends in one, as "/" does.
  if (full[0] != 0 && full[strlen(full) - 1] != '/') strcat(full, "/");
  strcat(full, name);
  struct stat st;
  if (::stat(full, &st) != 0) return false;
  memset(out, 0, sizeof(*out));
  if (search.Wide) {
    // The UTF-16 form must fit kPathSize units; a name that does not is skipped.
    if (!PathToWide(name, out->NameW, kPathSize)) return false;
  } else {
    if (strlen(name) >= kPathSize) return false;
    strcpy(out->Name, name);
  }
  // Folders report size 0.
  out->Size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  out->Attributes = AttributesOf(st);
  // st_ctim is the inode change time, the nearest POSIX has to a creation time.
  out->CreateTime = FromTimespec(st.st_ctim);
  out->AccessTime = FromTimespec(st.st_atim);
  out->ModTime = FromTimespec(st.st_mtim);
  return true;
}

FindStatus NextInFolder(Search* search, FindRecord* out) {
  for (;;) {
    // readdir returns nullptr both at the end and on error; clearing errno first tells the two
    // apart.
    errno = 0;
    struct dirent* entry = ::readdir(search->Dir);
    if (entry == nullptr) return errno == 0 ? FindStatus::NotFound : FindStatus::Failed;
    // Entries that do not match, vanished or cannot be converted are skipped, not reported.
    if (!WildcardMatch(search->Mask, entry->d_name)) continue;
    if (FillRecord(*search, entry->d_name, out)) return FindStatus::Found;
  }
}

FindStatus FindFirstPath(const char* path, bool wide, FindRecord* out, FindHandle* handle) {
  *handle = nullptr;
  // The Search is the handle; it stays allocated until FindEnd frees it.
  Search* search = static_cast<Search*>(malloc(sizeof(Search)));
  if (search == nullptr) return FindStatus::Failed;
  search->Dir = nullptr;
  search->Wide = wide;
  // Splits at the last slash: "a/b*.txt" gives folder "a" and mask "b*.txt", "/x*" gives folder
  // "/" and "x*", and a name without a slash searches ".".
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(search->Folder, ".");
    strcpy(search->Mask, path);
  } else {
    size_t folder = static_cast<size_t>(slash - path);
    memcpy(search->Folder, path, folder);
    search->Folder[folder] = 0;
    if (folder == 0) strcpy(search->Folder, "/");
    strcpy(search->Mask, slash + 1);
  }
  search->Single = !HasWildcards(search->Mask);
  FindStatus status;
  if (search->Single) {
    // A pattern ending in a slash leaves an empty mask, which names nothing.
    if (search->Mask[0] == 0) {
      status = FindStatus::NotFound;
    } else if (FillRecord(*search, search->Mask, out)) {
      status = FindStatus::Found;
    } else {
      // ENOENT and ENOTDIR mean the name is absent; other errors are real failures.
      status = errno == ENOENT || errno == ENOTDIR ? FindStatus::NotFound : FindStatus::Failed;
    }
  } else {
    search->Dir = ::opendir(search->Folder);
    if (search->Dir == nullptr) {
      status = errno == ENOENT || errno == ENOTDIR ? FindStatus::NotFound : FindStatus::Failed;
    } else {
      status = NextInFolder(search, out);
    }
  }
  // On any result other than Found the search is freed here and handle stays nullptr, so FindEnd
  // is owed only after Found.
  if (status != FindStatus::Found) {
    FindEnd(search);
    return status;
  }
  *handle = search;
  return status;
}

}  // namespace

FolderResult CreateFolderNarrow(const char* name) {
  NarrowPath path(name);
  return path.Ok ? CreateFolderPath(path.Path) : FolderResult::Failed;
}

FolderResult CreateFolderWide(const WChar* name) {
  WidePath path(name);
  return path.Ok ? CreateFolderPath(path.Path) : FolderResult::Failed;
}

uint32_t GetAttributesNarrow(const char* name) {
  NarrowPath path(name);
  return path.Ok ? AttributesOfPath(path.Path) : kNoAttributes;
}

uint32_t GetAttributesWide(const WChar* name) {
  WidePath path(name);
  return path.Ok ? AttributesOfPath(path.Path) : kNoAttributes;
}

bool RenameNarrow(const char* from, const char* to) {
  NarrowPath source(from), target(to);
  if (!source.Ok || !target.Ok) return false;
  // Windows refuses to rename onto an existing name; rename() would replace it.
  struct stat st;
  // lstat makes a dangling symbolic link count as an existing name too.
  if (::lstat(target.Path, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(source.Path, target.Path) == 0;
}

// POSIX files have no creation time to set.
bool SetTimesByNameNarrow(const char* name, const uint64_t* /*created*/, const uint64_t* accessed,
                          const uint64_t* modified) {
  NarrowPath path(name);
  if (!path.Ok) return false;
  struct timespec times[2];
  ToTimespecPair(accessed, modified, times);
  // Flags 0 make utimensat follow a symbolic link to its target.
  return ::utimensat(AT_FDCWD, path.Path, times, 0) == 0;
}

FindStatus FindFirstNarrow(const char* pattern, FindRecord* out, FindHandle* handle) {
  NarrowPath path(pattern);
  *handle = nullptr;
  // When the name cannot be converted, handle stays nullptr and nothing needs ending.
  return path.Ok ? FindFirstPath(path.Path, false, out, handle) : FindStatus::Failed;
}

FindStatus FindFirstWide(const WChar* pattern, FindRecord* out, FindHandle* handle) {
  WidePath path(pattern);
  *handle = nullptr;
  return path.Ok ? FindFirstPath(path.Path, true, out, handle) : FindStatus::Failed;
}

FindStatus FindNext(FindHandle handle, FindRecord* out) {
  Search* search = static_cast<Search*>(handle);
  // A single-name search has exactly one result, so any later call reports NotFound.
  if (search == nullptr || search->Single || search->Dir == nullptr) return FindStatus::NotFound;
  return NextInFolder(search, out);
}

void FindEnd(FindHandle handle) {
  Search* search = static_cast<Search*>(handle);
  if (search == nullptr) return;
  // Single-name searches never opened a folder and have none to close.
  if (search->Dir != nullptr) ::closedir(search->Dir);
  free(search);
}

// getcwd fails when the folder's path does not fit size bytes.
bool GetCurrentFolder(char* buffer, size_t size) { return ::getcwd(buffer, size) != nullptr; }

bool SetCurrentFolderNarrow(const char* name) {
  NarrowPath path(name);
  // A name that cannot be converted fails before chdir runs.
  return path.Ok && ::chdir(path.Path) == 0;
}

bool SetCurrentFolderWide(const WChar* name) {
  WidePath path(name);
  return path.Ok && ::chdir(path.Path) == 0;
}

}  // namespace sys
