// Attributes, existence, deletion and times of files and folders by name.
//
// Each function takes the narrow name and an optional UTF-16 name, and uses
// the UTF-16 form when it is given and not empty on a system of the NT
// family, the narrow form otherwise.
#pragma once
#include "platform/file_stamp.h"
#include "platform/types.h"

const uint32_t kInvalidAttributes = 0xFFFFFFFF;
const uint32_t kAttributeReadOnly = 0x01;
const uint32_t kAttributeDirectoryBit = 0x10;

// True when wideName is the form to use, by the rule above.
bool UseWideName(const WChar* wideName);

bool FileExists(const char* name, const WChar* wideName = nullptr);
// The attribute word, or kInvalidAttributes when it cannot be read.
uint32_t GetFileAttr(const char* name, const WChar* wideName = nullptr);
bool SetFileAttr(const char* name, const WChar* wideName, uint32_t attributes);
bool ClearFileAttr(const char* name, const WChar* wideName = nullptr);
bool DeleteFileByName(const char* name, const WChar* wideName = nullptr);
inline bool IsDirectoryAttr(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttributeDirectoryBit) != 0;
}

// Sets the times of a file or folder by its narrow name; each stamp may be
// nullptr, and one with Year 0 counts as absent. A read-only object keeps
// its attribute. Failures are silent; nothing happens outside the NT family.
void SetTimesByName(const char* name, const FileStamp* modified, const FileStamp* created,
                    const FileStamp* accessed);
