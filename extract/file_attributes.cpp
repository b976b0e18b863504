/*
 * Sends attribute, existence and deletion requests to the wide or narrow system call that
 * UseWideName picks; setting times always goes by the narrow name.
 */
#include "extract/file_attributes.h"

#include "platform/disk_file.h"
#include "platform/sys_dir.h"
#include "platform/sys_file.h"

namespace {

// A missing stamp and one with Year 0 are both passed on as nullptr.
bool IsGiven(const FileStamp* stamp) { return stamp != nullptr && stamp->Year != 0; }

}  // namespace

bool UseWideName(const WChar* wideName) {
  // An OsVersion() of 0 marks a system outside the NT family, where only narrow names are used.
  return wideName != nullptr && wideName[0] != 0 && OsVersion() != 0;
}

bool FileExists(const char* name, const WChar* wideName) {
  // Folders count as existing too, because the directory bit is not checked.
  return GetFileAttr(name, wideName) != kInvalidAttributes;
}

uint32_t GetFileAttr(const char* name, const WChar* wideName) {
  if (UseWideName(wideName)) return sys::GetAttributesWide(wideName);
  return sys::GetAttributesNarrow(name);
}

bool SetFileAttr(const char* name, const WChar* wideName, uint32_t attributes) {
  if (UseWideName(wideName)) return sys::SetAttributesWide(wideName, attributes);
  return sys::SetAttributesNarrow(name, attributes);
}

bool ClearFileAttr(const char* name, const WChar* wideName) {
  return SetFileAttr(name, wideName, 0);
}

bool DeleteFileByName(const char* name, const WChar* wideName) {
  if (UseWideName(wideName)) return sys::DeleteFileWide(wideName);
  return sys::DeleteFileNarrow(name);
}

void SetTimesByName(const char* name, const FileStamp* modified, const FileStamp* created,
                    const FileStamp* accessed) {
  if (OsVersion() == 0) return;
  // A read-only object refuses the write access that setting times needs:
  // lift the attribute for the moment and put it back whatever happens.
  uint32_t attributes = sys::GetAttributesNarrow(name);
  // When the attributes cannot be read, nothing is lifted, but the times are still set.
  bool lifted = attributes != kInvalidAttributes && (attributes & kAttributeReadOnly) != 0;
  if (lifted) sys::SetAttributesNarrow(name, 0);
  uint64_t m = IsGiven(modified) ? modified->ToFileTime() : 0;
  uint64_t c = IsGiven(created) ? created->ToFileTime() : 0;
  uint64_t a = IsGiven(accessed) ? accessed->ToFileTime() : 0;
  // The system call takes creation, access and modification in that order, unlike this function's
  // parameters.
  sys::SetTimesByNameNarrow(name, IsGiven(created) ? &c : nullptr, IsGiven(accessed) ? &a : nullptr,
                            IsGiven(modified) ? &m : nullptr);
  if (lifted) sys::SetAttributesNarrow(name, attributes);
}
