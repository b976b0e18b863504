#include "extract/output_files.h"

#include "extract/extract_ui.h"
#include "extract/file_attributes.h"
#include "extract/path_names.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"

namespace {

// Temporary names for a short-name clash: "rtmp%d" with 0, 123, 246, ...
// below 10000, in the target's folder.
const int32_t kTempNameStep = 123;
const int32_t kTempNameLimit = 10000;

bool IsInFullSet(char c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32; }

// The user typed a new name into the replace prompt: a bare name replaces
// the file-name part of path, anything else becomes the whole path.
void TakeNewName(char* path, const char* answer) {
  if (PointToName(answer) != answer) {
    StrCopyBounded(path, answer, kPathSize);
    return;
  }
  char folder[kPathSize];
  GetFolderPart(path, folder, kPathSize);
  if (StrLength(folder) + StrLength(answer) >= kPathSize) {
    StrCopyBounded(path, answer, kPathSize);
    return;
  }
  StrCopy(path, folder);
  StrAppend(path, answer);
}

// Copies the folder part of pattern, then name, into out (size units).
template <typename C>
void JoinFolderAndName(const C* pattern, const C* folderEnd, const C* name, C* out, size_t size) {
  size_t n = 0;
  for (const C* p = pattern; p < folderEnd && n + 1 < size; ++p) out[n++] = *p;
  for (const C* p = name; *p != 0 && n + 1 < size; ++p) out[n++] = *p;
  out[n] = 0;
}

void FillFindData(const char* pattern, const WChar* patternW, bool wide,
                  const sys::FindRecord& record, FindData* data) {
  if (wide) {
    JoinFolderAndName(patternW, PointToNameW(patternW), record.NameW, data->NameW, kPathSize);
    if (!WideToAnsi(data->NameW, data->Name, kPathSize)) data->Name[0] = 0;
    if (!WideToAnsi(record.ShortNameW, data->ShortName, sizeof(data->ShortName))) {
      data->ShortName[0] = 0;
    }
  } else {
    JoinFolderAndName(pattern, PointToName(pattern), record.Name, data->Name, kPathSize);
    if (!AnsiToWide(data->Name, data->NameW, kPathSize)) data->NameW[0] = 0;
    StrCopyBounded(data->ShortName, record.ShortName, sizeof(data->ShortName));
  }
  if (IsPlainAsciiW(data->NameW)) data->NameW[0] = 0;
  data->Size = record.Size;
  data->Attributes = record.Attributes;
  data->FileModTime = record.ModTime;
  data->FileCreateTime = record.CreateTime;
  data->FileAccessTime = record.AccessTime;
  data->ModTime.FromFileTime(record.ModTime);
  data->CreateTime.FromFileTime(record.CreateTime);
  data->AccessTime.FromFileTime(record.AccessTime);
  data->DosModTime = data->ModTime.AsDosTime();
  data->IsDir = IsDirectoryAttr(record.Attributes);
}

// A read-only file refuses to be replaced, and a missing folder on the way
// makes the creation fail: deal with both, then try once more.
bool CreateAfterRepair(DiskFile* file, const char* path, const WChar* widePath) {
  ClearFileAttr(path, widePath);
  CreateParentFolders(path, widePath, true);
  if (file != nullptr) return file->Create(path, widePath);
  return DeleteFileByName(path, widePath);
}

}  // namespace

bool CreateOutputFile(ExtractUi& ui, DiskFile* file, char* path, WChar* widePath,
                      uint32_t dosTime, uint64_t unpackedSize, bool* skipped) {
  *skipped = false;
  // Nearly every output has a new name. Creating it only if the name is
  // free does what looking it up and then creating it does, with one search
  // of the folder instead of two (a file system that ignores case may read
  // the whole folder for each). Only a name that is taken goes on to the
  // questions below; a creation that failed for another reason goes
  // straight to the repair and the second try, as it would have.
  if (file != nullptr) {
    if (file->CreateNew(path, widePath)) return true;
    if (!FileExists(path, widePath)) return CreateAfterRepair(file, path, widePath);
  }
  bool clashChecked = false;
  while (FileExists(path, widePath)) {
    if (!clashChecked) {
      clashChecked = true;
      if (FreeShortNameClash(path, widePath)) continue;
    }
    char answerName[kPathSize];
    StrCopyBounded(answerName, path, kPathSize);
    char answer = ui.AskReplace(answerName, unpackedSize, dosTime);
    if (answer == kReplaceYes) break;
    if (answer == kReplaceRenamed) {
      TakeNewName(path, answerName);
      if (widePath != nullptr) widePath[0] = 0;
      continue;
    }
    if (answer == kReplaceCancel) {
      SetRunState(RunState::CancelRequested);
      ErrorState::Fatal(ExitCode::UserBreak);
    }
    // No, and anything unexpected: the existing file stays.
    *skipped = true;
    return false;
  }
  if (file != nullptr && file->Create(path, widePath)) return true;
  return CreateAfterRepair(file, path, widePath);
}

bool FreeShortNameClash(const char* path, const WChar* widePath) {
  FindData found;
  if (!FindFile(path, widePath, &found)) return false;
  const char* longName = PointToName(found.Name);
  if (longName[0] == 0 || found.ShortName[0] == 0) return false;
  if (CompareNoCase(longName, found.ShortName) == 0) return false;
  if (CompareNoCase(PointToName(path), found.ShortName) != 0) return false;

  char temp[kPathSize];
  char folder[kPathSize];
  GetFolderPart(path, folder, kPathSize);
  bool free = false;
  for (int32_t n = 0; n < kTempNameLimit; n += kTempNameStep) {
    char name[kPathSize];
    StrFormat(name, "rtmp%d", n);
    if (StrLength(folder) + StrLength(name) >= kPathSize) return false;
    StrCopy(temp, folder);
    StrAppend(temp, name);
    if (!FileExists(temp)) {
      free = true;
      break;
    }
  }
  if (!free || !sys::RenameNarrow(found.Name, temp)) return false;

  // While the file is away, a placeholder takes the short name, so that the
  // file gets another one when it comes back.
  DiskFile placeholder;
  bool placed = false;
  if (!FileExists(path, widePath)) placed = placeholder.Create(path, widePath);
  bool back = sys::RenameNarrow(temp, found.Name);
  if (placed) {
    placeholder.Close();
    DeleteFileByName(path, widePath);
  }
  // Never leave the user's file under the temporary name.
  if (!back) back = sys::RenameNarrow(temp, found.Name);
  return back;
}

FolderCreation CreateFolder(const char* path, const WChar* widePath, uint32_t attributes) {
  sys::FolderResult result =
      UseWideName(widePath) ? sys::CreateFolderWide(widePath) : sys::CreateFolderNarrow(path);
  if (result == sys::FolderResult::Created) {
    SetFileAttr(path, widePath, attributes);
    return FolderCreated;
  }
  return result == sys::FolderResult::PathMissing ? FolderPathMissing : FolderFailed;
}

bool CreateParentFolders(const char* path, const WChar* widePath, bool pathIsFile) {
  bool ok = true;
  if (UseWideName(widePath)) {
    WChar part[kPathSize];
    size_t i = 0;
    for (; widePath[i] != 0 && i < kPathSize - 1; ++i) {
      if (IsPathSeparator(widePath[i])) {
        part[i] = 0;
        char narrow[kPathSize];
        if (!WideToAnsi(part, narrow, kPathSize)) narrow[0] = 0;
        if (CreateFolder(narrow, part, 0) != FolderCreated) ok = false;
      }
      part[i] = widePath[i];
    }
    if (!pathIsFile && i > 0 && !IsPathSeparator(widePath[i - 1])) {
      part[i] = 0;
      char narrow[kPathSize];
      if (!WideToAnsi(part, narrow, kPathSize)) narrow[0] = 0;
      if (CreateFolder(narrow, part, 0) != FolderCreated) ok = false;
    }
    return ok;
  }
  char part[kPathSize];
  const char* p = path;
  size_t n = 0;
  while (*p != 0 && n < kPathSize - 2) {
    if (IsPathSeparator(*p)) {
      part[n] = 0;
      if (CreateFolder(part, nullptr, 0) != FolderCreated) ok = false;
    }
    const char* next = NextChar(p);
    while (p < next && n < kPathSize - 1) part[n++] = *p++;
  }
  if (!pathIsFile && n > 0 && !IsPathSeparator(part[n - 1])) {
    part[n] = 0;
    if (CreateFolder(part, nullptr, 0) != FolderCreated) ok = false;
  }
  return ok;
}

bool IsValidName(const char* name) {
  if (name[0] == 0) return false;
  size_t position = 0;
  for (const char* p = name; *p != 0; p = NextChar(p), ++position) {
    char c = *p;
    if (c == ':' && position >= 2) return false;
    if (IsControl(c) || IsInFullSet(c)) return false;
    if (c == ' ' && IsPathSeparator(p[1])) return false;
  }
  return true;
}

void RepairName(char* name, bool fullSet) {
  size_t position = 0;
  for (char* p = name; *p != 0; p = const_cast<char*>(NextChar(p)), ++position) {
    char c = *p;
    bool bad;
    if (fullSet) {
      bad = IsInFullSet(c) || IsControl(c);
    } else {
      bad = c == '?' || c == '*';
    }
    if (c == ':' && position >= 2) bad = true;
    if (c == ' ' && IsPathSeparator(p[1])) bad = true;
    if (bad) *p = '_';
  }
}

bool FindFile(const char* name, const WChar* wideName, FindData* data) {
  data->Error = false;
  if (HasWildcards(name, nullptr) || (wideName != nullptr && HasWildcards("", wideName))) {
    return false;
  }
  sys::FindRecord record;
  sys::FindHandle handle = nullptr;
  sys::FindStatus status;
  bool wide = OsVersion() != 0;
  WChar pattern[kPathSize];
  if (wide) {
    if (wideName != nullptr && wideName[0] != 0) {
      WStrCopyN(pattern, wideName, kPathSize);
      pattern[kPathSize - 1] = 0;
    } else if (!AnsiToWide(name, pattern, kPathSize)) {
      return false;
    }
    status = sys::FindFirstWide(pattern, &record, &handle);
  } else {
    status = sys::FindFirstNarrow(name, &record, &handle);
  }
  if (status != sys::FindStatus::Found) {
    data->Error = status == sys::FindStatus::Failed;
    return false;
  }
  sys::FindEnd(handle);
  FillFindData(name, pattern, wide, record, data);
  return true;
}

FindEnumerator::FindEnumerator() : FirstCall(true), Handle(nullptr) {
  Pattern[0] = 0;
  PatternW[0] = 0;
}

FindEnumerator::~FindEnumerator() { sys::FindEnd(Handle); }

void FindEnumerator::SetPattern(const char* pattern) {
  StrCopyBounded(Pattern, pattern, kPathSize);
  if (!AnsiToWide(Pattern, PatternW, kPathSize)) PatternW[0] = 0;
  sys::FindEnd(Handle);
  Handle = nullptr;
  FirstCall = true;
}

bool FindEnumerator::Next(FindData* data) {
  data->Error = false;
  if (Pattern[0] == 0) return false;
  bool wide = OsVersion() != 0 && PatternW[0] != 0;
  sys::FindRecord record;
  for (;;) {
    sys::FindStatus status;
    if (FirstCall) {
      FirstCall = false;
      status = wide ? sys::FindFirstWide(PatternW, &record, &Handle)
                    : sys::FindFirstNarrow(Pattern, &record, &Handle);
    } else if (Handle == nullptr) {
      return false;
    } else {
      status = sys::FindNext(Handle, &record);
    }
    if (status != sys::FindStatus::Found) {
      data->Error = status == sys::FindStatus::Failed;
      sys::FindEnd(Handle);
      Handle = nullptr;
      return false;
    }
    FillFindData(Pattern, PatternW, wide, record, data);
    const char* name = PointToName(data->Name);
    if (StrEqual(name, ".") || StrEqual(name, "..")) continue;
    return true;
  }
}
