#include "shell/delete_matching.h"

#include "extract/path_names.h"
#include "platform/disk_file.h"
#include "platform/name_list.h"
#include "platform/strings.h"
#include "platform/sys_dir.h"
#include "platform/sys_file.h"
#include "platform/sys_shell.h"

namespace {

// "%s.%d.tmp" names tried for a file in use before giving up on it.
const int32_t kRenameLimit = 10000;

bool Exists(const char* name) { return sys::GetAttributesNarrow(name) != sys::kNoAttributes; }

// Moves a file that cannot be deleted now out of the way, to be deleted at
// the next restart.
void DeleteLater(const char* name) {
  char temp[kPathSize];
  for (int32_t n = 0; n < kRenameLimit; ++n) {
    if (StrFormat(temp, "%s.%d.tmp", name, static_cast<int>(n)) >= static_cast<int>(kPathSize) - 1) return;
    if (Exists(temp)) continue;
    if (sys::RenameNarrow(name, temp) && OsVersion() != 0) sys::DeleteAtRestart(temp);
    return;
  }
}

}  // namespace

bool IsDriveOrShareRoot(const char* folder) {
  size_t length = StrLength(folder);
  if (length < 4) return true;
  char root[kPathSize + 1];
  GetPathRoot(folder, root);
  size_t rootLength = StrLength(root);
  if (rootLength > 0 && !IsPathSeparator(root[rootLength - 1])) ++rootLength;
  return rootLength >= length;
}

void DeleteMatching(const char* value) {
  char folder[kPathSize];
  if (!sys::GetCurrentFolder(folder, sizeof(folder))) return;
  char mask[kPathSize];
  size_t length = StrLength(folder);
  bool separator = length > 0 && IsPathSeparator(folder[length - 1]);
  if (length + 1 + StrLength(value) >= kPathSize) return;
  StrCopy(mask, folder);
  if (!separator) StrAppend(mask, "\\");
  StrAppend(mask, value);
  bool wildcards = StrFindAny(value, "*?") != nullptr;
  bool atRoot = IsDriveOrShareRoot(folder);
  // Matches are named relative to the mask's own folder, which may be a
  // subfolder of the destination.
  char matchFolder[kPathSize];
  GetFolderPart(mask, matchFolder, sizeof(matchFolder));

  // The matches are listed first: a file renamed out of the way below would
  // otherwise match again, and again, under each new name.
  NameList matches;
  sys::FindRecord found;
  sys::FindHandle search = nullptr;
  if (sys::FindFirstNarrow(mask, &found, &search) != sys::FindStatus::Found) return;
  do {
    if (StrEqual(found.Name, ".") || StrEqual(found.Name, "..")) continue;
    if (StrLength(matchFolder) + StrLength(found.Name) >= kPathSize) continue;
    char name[kPathSize];
    StrCopy(name, matchFolder);
    StrAppend(name, found.Name);
    matches.Add(name);
  } while (sys::FindNext(search, &found) == sys::FindStatus::Found);
  sys::FindEnd(search);

  while (const char* name = matches.NextNarrow()) {
    uint32_t attributes = sys::GetAttributesNarrow(name);
    if (attributes == sys::kNoAttributes) continue;
    sys::SetAttributesNarrow(name, 0);
    if ((attributes & sys::kAttributeDirectory) != 0 && OsVersion() != 4) {
      if (atRoot && wildcards) return;
      sys::DeleteFolderTree(name);
    }
    if (!Exists(name) || sys::DeleteFileNarrow(name)) continue;
    DeleteLater(name);
  }
}
