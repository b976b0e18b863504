/*
 * Builds a shell link from the six fields of a Shortcut command. MakeShortcut splits the target
 * field into target and arguments and makes the target absolute. It then picks the special folder
 * from the location letter, appends the subfolder and names the link file. Last, it creates the
 * link's parent folders, writes the link and tells the shell that the folder changed. Several path
 * lengths are checked against kPathSize, and a path that would not fit ends the command without a
 * link.
 */
#include "shell/shortcuts.h"

#include "extract/output_files.h"
#include "extract/path_names.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/sys_dir.h"
#include "platform/sys_shell.h"

namespace {

bool IsFile(const char* name) {
  uint32_t attributes = sys::GetAttributesNarrow(name);
  return attributes != sys::kNoAttributes && (attributes & sys::kAttributeDirectory) == 0;
}

// Any character other than P, S or T, including the terminator of an empty field, means the
// desktop.
sys::SpecialFolder LocationFolder(char location) {
  switch (location) {
    case 'P': case 'p': return sys::SpecialFolder::Programs;
    case 'S': case 's': return sys::SpecialFolder::StartMenu;
    case 'T': case 't': return sys::SpecialFolder::Startup;
    default: return sys::SpecialFolder::Desktop;
  }
}

// An empty path gets a backslash too.
void AppendSeparator(char* path) {
  size_t length = StrLength(path);
  if (length == 0 || !IsPathSeparator(path[length - 1])) StrAppend(path, "\\");
}

const char* NullWhenEmpty(const char* s) { return s != nullptr && s[0] != 0 ? s : nullptr; }

}  // namespace

void SplitShortcutTarget(const char* field, char* target, char* arguments) {
  StrCopyBounded(target, field, kPathSize);
  arguments[0] = 0;
  // The target is copied again without its opening quote. Text after the closing quote, with its
  // leading spaces, becomes the arguments. Without a closing quote, everything after the opening
  // quote is the target.
  if (target[0] == '"') {
    StrCopyBounded(target, field + 1, kPathSize);
    if (target[0] == 0) return;
    char* close = const_cast<char*>(FindCharDbcs(NextChar(target), '"'));
    if (close != nullptr) {
      StrCopyBounded(arguments, close + 1, kPathSize);
      *close = 0;
    }
    return;
  }
  // A text that names an existing file as a whole is the target, spaces and all.
  if (IsFile(target)) return;
  char* split = nullptr;
  // Every space and '/' is tried as a cut, and the last cut that leaves an existing file wins:
  // "C:\My Tools\a.exe -x" gives target "C:\My Tools\a.exe" and arguments "-x".
  for (char* p = target; *p != 0; p = const_cast<char*>(NextChar(p))) {
    if (*p != ' ' && *p != '/') continue;
    char c = *p;
    *p = 0;
    if (IsFile(target)) split = p;
    *p = c;
  }
  if (split == nullptr) return;
  const char* rest = split;
  // Only spaces are skipped, so after a '/' cut the arguments start with the slash, as in "/x".
  if (*rest == ' ') {
    while (*rest == ' ') ++rest;
  }
  StrCopyBounded(arguments, rest, kPathSize);
  // Windows finds "tool.exe  " as tool.exe: the spaces before the
  // arguments are not part of the target.
  while (split > target && split[-1] == ' ') --split;
  *split = 0;
}

bool ShortcutFileName(const char* linkFolder, const char* name, const char* fallback, char* linkFile) {
  const char* part = PointToName(name[0] != 0 ? name : fallback);
  bool addExtension = !ExtensionIs(part, "lnk");
  // The four extra bytes are for ".lnk", and the total must stay below kPathSize to leave room for
  // the terminator.
  if (StrLength(linkFolder) + StrLength(part) + (addExtension ? 4 : 0) >= kPathSize) return false;
  StrCopy(linkFile, linkFolder);
  StrAppend(linkFile, part);
  if (addExtension) StrAppend(linkFile, ".lnk");
  return true;
}

bool CreateShellLink(const char* target, const char* linkFile, const char* description, const char* arguments,
                     const char* icon) {
  // The target's folder becomes the working folder, and none is set if removing the name leaves an
  // empty string.
  char folder[kPathSize];
  StrCopy(folder, target);
  RemoveNameFromPath(folder);
  sys::ShellLinkRequest request;
  request.Target = target;
  request.LinkFile = linkFile;
  request.Description = NullWhenEmpty(description);
  request.Arguments = NullWhenEmpty(arguments);
  request.IconFile = NullWhenEmpty(icon);
  request.WorkingFolder = NullWhenEmpty(folder);
  return sys::SaveShellLink(request);
}

void MakeShortcut(const char* const fields[kShortcutFields]) {
  char target[kPathSize];
  char arguments[kPathSize];
  SplitShortcutTarget(fields[1], target, arguments);
  // Made absolute in place, so a relative target resolves against the current folder at the moment
  // the command runs.
  FullPathName(target, target);
  // Without the special folder the link would land in a root folder.
  char linkFolder[kPathSize];
  if (!sys::SpecialFolderPath(LocationFolder(fields[0][0]), linkFolder)) return;
  AppendSeparator(linkFolder);
  if (fields[2][0] != 0) {
    // A subfolder that would not fit, together with its separator, produces no link at all rather
    // than one in the bare special folder.
    if (StrLength(linkFolder) + StrLength(fields[2]) + 1 >= kPathSize) return;
    StrAppend(linkFolder, fields[2]);
    AppendSeparator(linkFolder);
  }
  char linkFile[kPathSize];
  if (!ShortcutFileName(linkFolder, fields[4], fields[1], linkFile)) return;
  // The subfolder may not exist yet, so the link file's parent folders are made before the link is
  // written.
  CreateParentFolders(linkFile, nullptr, true);
  CreateShellLink(target, linkFile, fields[3], arguments, fields[5]);
  sys::NotifyFolderChanged(linkFolder);
}
