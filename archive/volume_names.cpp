#include "archive/volume_names.h"

#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

const char kDefaultExtension[] = "zor";
const size_t kLongestName = kPathSize - 1;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Index of the file-name part: just after the last path separator.
size_t FileNameStart(const char* name) {
  size_t start = 0;
  for (const char* p = name; *p != 0; p = NextChar(p))
    if (IsSeparator(*p)) start = static_cast<size_t>(p - name) + 1;
  return start;
}

// Index of the last '.' in the file-name part, or kPathSize when it has none.
size_t LastDot(const char* name) {
  size_t dot = kPathSize;
  for (const char* p = name + FileNameStart(name); *p != 0; p = NextChar(p))
    if (*p == '.') dot = static_cast<size_t>(p - name);
  return dot;
}

bool StandsForDefault(const char* extension) {
  return extension[0] == 0 || CompareNoCase(extension, "exe") == 0 ||
         CompareNoCase(extension, "sfx") == 0;
}

// The name with its extension made a volume extension: ".zor" appended when
// there is none, "exe", "sfx" or an empty one replaced by "zor". Returns the
// index of the extension's first character, 0 when the result is too long.
size_t SetVolumeExtension(char* name) {
  size_t length = StrLength(name);
  size_t dot = LastDot(name);
  if (dot == kPathSize) {
    if (length + 1 + StrLength(kDefaultExtension) > kLongestName) return 0;
    name[length] = '.';
    StrCopy(name + length + 1, kDefaultExtension);
    return length + 1;
  }
  if (StandsForDefault(name + dot + 1)) {
    if (dot + 1 + StrLength(kDefaultExtension) > kLongestName) return 0;
    StrCopy(name + dot + 1, kDefaultExtension);
  }
  return dot + 1;
}

// Adds one to the number ending at p; a carry out of the leftmost digit
// inserts a '1' before it (part9 -> part10). False when that does not fit.
bool IncrementNumber(char* name, size_t p) {
  for (;;) {
    if (name[p] != '9') {
      name[p]++;
      return true;
    }
    name[p] = '0';
    if (p == 0 || !IsDecimalDigit(static_cast<unsigned char>(name[p - 1]))) break;
    p--;
  }
  size_t length = StrLength(name);
  if (length + 1 > kLongestName) return false;
  MemMove(name + p + 1, name + p, length - p + 1);
  name[p] = '1';
  return true;
}

// The old scheme counts in the extension: x00 .. x99, then the first
// character moves on (after '9' comes 'A'). An extension that does not end
// in two digits starts the count at 00.
bool IncrementExtension(char* name, size_t extension) {
  char* ext = name + extension;
  bool counted = IsDecimalDigit(static_cast<unsigned char>(ext[1])) && ext[1] != 0 &&
                 IsDecimalDigit(static_cast<unsigned char>(ext[2])) && ext[2] != 0;
  if (!counted) {
    if (ext[0] == 0 || extension + 3 > kLongestName) return false;
    StrCopy(ext + 1, "00");
    return true;
  }
  size_t i = StrLength(ext) - 1;
  for (;;) {
    if (i == 0) {
      ext[0] = ext[0] == '9' ? 'A' : static_cast<char>(ext[0] + 1);
      return true;
    }
    if (ext[i] != '9') {
      ext[i]++;
      return true;
    }
    ext[i] = '0';
    i--;
  }
}

}  // namespace

size_t FindVolumeNumber(const char* name) {
  size_t length = StrLength(name);
  size_t p = length;
  while (p > 0 && !IsDecimalDigit(static_cast<unsigned char>(name[p - 1]))) p--;
  if (p == 0) return 0;
  p--;  // the last digit
  // An earlier group between the extension dots numbers the volume when the
  // last group is not the volume number (base.part01of05.zor).
  size_t fileName = FileNameStart(name);
  size_t firstDot = kPathSize;
  for (size_t i = fileName; i < length; i++)
    if (name[i] == '.') {
      firstDot = i;
      break;
    }
  size_t i = p;
  while (i > 0 && IsDecimalDigit(static_cast<unsigned char>(name[i - 1]))) i--;
  while (i > 0 && name[i - 1] != '.') {
    i--;
    if (IsDecimalDigit(static_cast<unsigned char>(name[i]))) {
      if (firstDot != kPathSize && i > firstDot) p = i;
      break;
    }
  }
  return p;
}

bool NextVolumeName(char* name, bool oldStyle) {
  if (StrLength(name) > kLongestName) return false;
  char next[kPathSize];
  StrCopy(next, name);
  size_t extension = SetVolumeExtension(next);
  if (extension == 0) return false;
  bool fits = oldStyle ? IncrementExtension(next, extension)
                       : IncrementNumber(next, FindVolumeNumber(next));
  if (!fits) return false;
  StrCopy(name, next);
  return true;
}
