#include "shell/temp_folder.h"

#include "extract/path_names.h"
#include "platform/strings.h"
#include "platform/sys_dir.h"
#include "platform/sys_shell.h"
#include "shell/script_passes.h"
#include "shell/sfx_settings.h"

namespace {

char g_ChosenFolder[kPathSize];

void TrimSeparators(char* path) {
  size_t length = StrLength(path);
  while (length > 1 && IsPathSeparator(path[length - 1])) path[--length] = 0;
}

// Both names, made absolute and without trailing separators, are equal
// ignoring case.
bool SameFolder(const char* a, const char* b) {
  char left[kPathSize];
  char right[kPathSize];
  FullPathName(a, left);
  FullPathName(b, right);
  TrimSeparators(left);
  TrimSeparators(right);
  return CompareNoCase(left, right) == 0;
}

}  // namespace

void NoteTempFolderChosen(const char* path) {
  g_ChosenFolder[0] = 0;
  if (path[0] == 0 || sys::GetAttributesNarrow(path) != sys::kNoAttributes) return;
  FullPathName(path, g_ChosenFolder);
}

const char* ChosenTempFolder() { return g_ChosenFolder; }

// Only the folder that this run chose and created, and only while it is the
// current folder: before Install (Cancel, a failed access check, an early
// fatal error) the current folder is still the one the user started from,
// which may well carry a similar name.
void RemoveTempFolder() {
  if (!Settings.TempMode || Settings.TempModeDeclined || g_ChosenFolder[0] == 0) return;
  char current[kPathSize];
  if (!sys::GetCurrentFolder(current, sizeof(current)) || !SameFolder(current, g_ChosenFolder)) return;
  TrimSeparators(current);
  if (CompareNoCaseN(PointToName(current), "ZorSFX", 6) != 0) return;
  sys::SetCurrentFolderNarrow("..");
  sys::DeleteFolderTree(g_ChosenFolder);
  g_ChosenFolder[0] = 0;
}
