/*
 * Path rules written once as templates over narrow and wide names, with Step moving over whole
 * characters. SafePart strips an entry name down to what may be written below the destination.
 * StaysInside counts folder depth to tell whether a name climbs out. Most of the rest split a path
 * into folder, file name, extension or root, returning pointers into the input or bounded copies.
 */
#include "extract/path_names.h"

#include "platform/charset.h"
#include "platform/strings.h"

namespace {

// One character on, for the templates below: a whole double-byte
// character in a narrow name, one unit in a wide one.
inline const char* Step(const char* p) { return NextChar(p); }
inline const WChar* Step(const WChar* p) { return p + 1; }

// Step 1: start after the last "\..\" component anywhere in the name.
template <typename C>
const C* AfterLastParentComponent(const C* name) {
  const C* start = name;
  for (const C* p = name; *p != 0; p = Step(p)) {
    // For "x\..\..\y" the last match wins and start points at "y". Each test fails at the
    // terminator before a later index is read, so p[3] is never past the end.
    if (IsPathSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsPathSeparator(p[3])) {
      start = p + 4;
    }
  }
  return start;
}

// "\\server\share\" at s: the position after it, or s when either of the two
// backslashes after the server and after the share is missing.
template <typename C>
const C* SkipNetworkPrefix(const C* s) {
  // Starts after the two backslashes; the first loop crosses the server name, the second the share
  // name, so "\\srv\sh\a" gives "a".
  const C* p = s + 2;
  while (*p != 0 && *p != '\\') p = Step(p);
  if (*p == 0) return s;
  p = Step(p);
  while (*p != 0 && *p != '\\') p = Step(p);
  if (*p == 0) return s;
  return p + 1;
}

// A run made only of separators and dots is skipped up to and including its
// last separator; dots that are not followed by a separator stay.
template <typename C>
const C* SkipSeparatorsAndDots(const C* s) {
  const C* next = s;
  // "..\.\a" is skipped to "a", while ".hidden" and "..x" stay whole because no separator ends
  // their run.
  for (const C* p = s; *p == '.' || IsPathSeparator(*p); ++p) {
    if (IsPathSeparator(*p)) next = p + 1;
  }
  return next;
}

template <typename C>
const C* SafePart(const C* name) {
  const C* s = AfterLastParentComponent(name);
  // Passes repeat until one removes nothing, since one removal can uncover another prefix: "\C:\x"
  // loses "\" first, then "C:\", leaving "x".
  for (;;) {
    const C* before = s;
    // Any first character followed by ':' counts as a drive, so "C:x" and "1:x" both give "x".
    if (*s != 0 && Step(s)[0] == ':') {
      s = Step(s) + 1;
    } else if (s[0] == '\\' && s[1] == '\\') {
      // When the server or share has no backslash after it, nothing is skipped here and the
      // separator skip below still drops the leading "\\", so "\\srv" gives "srv".
      s = SkipNetworkPrefix(s);
    }
    s = SkipSeparatorsAndDots(s);
    if (s == before) break;
  }
  // A remainder of exactly "..", as left by ".." or "\..", has no separator after it for the skip
  // above, so it is removed here.
  if (s[0] == '.' && s[1] == '.' && s[2] == 0) s += 2;
  return s;
}

template <typename C>
void CopyBounded(C* buffer, const C* s) {
  size_t i = 0;
  for (; i < kPathSize - 1 && s[i] != 0; ++i) buffer[i] = s[i];
  buffer[i] = 0;
}

template <typename C>
bool StaysInside(const C* name) {
  // Each real component adds one. A component of only dots and spaces with two dots or more
  // subtracts one, and one with fewer dots adds nothing. "a\..\b" goes 1, 0, 1 and passes; "..\a"
  // fails at once at -1.
  int64_t depth = 0;
  const C* p = name;
  while (*p != 0) {
    if (IsPathSeparator(*p)) {
      ++p;
      continue;
    }
    size_t dots = 0;
    bool onlyDotsAndSpaces = true;
    for (; *p != 0 && !IsPathSeparator(*p); p = Step(p)) {
      if (*p == '.') {
        ++dots;
      } else if (*p != ' ') {
        onlyDotsAndSpaces = false;
      }
    }
    if (!onlyDotsAndSpaces) {
      ++depth;
    } else if (dots >= 2 && --depth < 0) {
      return false;
    }
  }
  // Reaching exactly the destination, as with "a\.." or an empty name, fails as well.
  return depth > 0;
}

template <typename C>
const C* NamePart(const C* name, bool allowDrive) {
  const C* result = name;
  for (const C* p = name; *p != 0; p = Step(p)) {
    if (IsPathSeparator(*p)) result = p + 1;
  }
  if (result == name && allowDrive && name[0] != 0 && name[1] == ':') result = name + 2;
  return result;
}

}  // namespace

const char* SafeRelativeName(const char* name, char* buffer) {
  const char* s = SafePart(name);
  if (buffer != nullptr) CopyBounded(buffer, s);
  return s;
}

const WChar* SafeRelativeNameW(const WChar* name, WChar* buffer) {
  const WChar* s = SafePart(name);
  if (buffer != nullptr) CopyBounded(buffer, s);
  return s;
}

bool StaysInsideDestination(const char* name) { return StaysInside(name); }
bool StaysInsideDestinationW(const WChar* name) { return StaysInside(name); }

const char* PointToName(const char* name) {
  // When name[0] is a lead byte, name[1] is its trail byte and may equal ':', so the drive rule is
  // turned off.
  return NamePart(name, !IsLeadByte(static_cast<unsigned char>(name[0])));
}

const WChar* PointToNameW(const WChar* name) { return NamePart(name, true); }

const char* PointToLastChar(const char* name) {
  const char* last = name;
  for (const char* p = name; *p != 0; p = Step(p)) last = p;
  return last;
}

const char* GetExtension(const char* name) {
  const char* dot = nullptr;
  // Only the file-name part is searched, so "a.b\c" has no extension and "c.tar.gz" gives ".gz".
  for (const char* p = PointToName(name); *p != 0; p = Step(p)) {
    if (*p == '.') dot = p;
  }
  return dot;
}

bool ExtensionIs(const char* name, const char* ext) {
  const char* dot = GetExtension(name);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

bool HasWildcards(const char* name, const WChar* wideName) {
  if (wideName != nullptr && wideName[0] != 0) {
    for (const WChar* p = wideName; *p != 0; ++p) {
      if (*p == '*' || *p == '?') return true;
    }
    return false;
  }
  for (const char* p = name; *p != 0; p = Step(p)) {
    if (*p == '*' || *p == '?') return true;
  }
  return false;
}

void GetFolderPart(const char* name, char* buffer, size_t size) {
  if (size == 0) return;
  // "a\b\c.txt" gives "a\b\"; with size 3 the copy is cut to "a\".
  size_t n = static_cast<size_t>(PointToName(name) - name);
  if (n > size - 1) n = size - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = name[i];
  buffer[n] = 0;
}

void RemoveNameFromPath(char* path) {
  char* name = const_cast<char*>(PointToName(path));
  if (name == path) {
    path[0] = 0;
    return;
  }
  // "C:\file" keeps "C:\"; "C:file" keeps "C:".
  if (name - path == 3 && path[1] == ':' && IsPathSeparator(path[2])) {
    *name = 0;
    return;
  }
  // The separator before the name goes too: "a\b" gives "a" and "\x" gives an empty path.
  if (IsPathSeparator(name[-1])) --name;
  *name = 0;
}

void SlashesToBackslashes(char* name, char* buffer, size_t size) {
  char* out = name;
  if (buffer != nullptr) {
    if (size == 0) return;
    if (StrLength(name) >= size) {
      buffer[0] = 0;
      return;
    }
    StrCopy(buffer, name);
    out = buffer;
  }
  for (char* p = out; *p != 0; p = const_cast<char*>(Step(p))) {
    if (*p == '/') *p = '\\';
  }
}

bool IsDriveLetterPath(const char* name) {
  char c = name[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' && name[1] == ':';
}

void GetPathRoot(const char* path, char* buffer) {
  buffer[0] = 0;
  // "X:\" is produced even for "X:" or "X:file", which have no separator.
  if (IsDriveLetterPath(path)) {
    buffer[0] = path[0];
    buffer[1] = ':';
    buffer[2] = '\\';
    buffer[3] = 0;
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  // Up to and including the backslash after the share name.
  const char* p = path + 2;
  while (*p != 0 && *p != '\\') p = Step(p);
  // "\\srv\sh\dir" gives "\\srv\sh\", and "\\srv" gives the whole of "\\srv".
  if (*p != 0) {
    p = Step(p);
    while (*p != 0 && *p != '\\') p = Step(p);
    if (*p != 0) ++p;
  }
  size_t n = static_cast<size_t>(p - path);
  if (n > kPathSize - 1) n = kPathSize - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = path[i];
  buffer[n] = 0;
}
