/*
 * Joins an extracted file's name with a stream name given as little-endian UTF-16 units. The
 * combined length is checked before anything is copied. The stream part is checked only after it
 * has been built in place, and every BadName return clears path.
 */
#include "extract/stream_path.h"

#include "extract/path_names.h"
#include "platform/byte_order.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

bool HasColonOrSeparator(const WChar* s) {
  for (; *s != 0; ++s) {
    if (*s == ':' || IsPathSeparator(*s)) return true;
  }
  return false;
}

bool HasColon(const WChar* s) {
  for (; *s != 0; ++s) {
    if (*s == ':') return true;
  }
  return false;
}

}  // namespace

StreamPathResult BuildStreamPath(const WChar* fileName, const uint8_t* data, size_t size, WChar* path) {
  path[0] = 0;
  size_t nameLength = WStrLength(fileName);
  if (nameLength == 0) return StreamPathResult::BadName;
  size_t base = 0;
  if (nameLength == 1) {
    // For example, file name "a" starts the path as ".\" and base becomes 2, so the result reads
    // ".\a:name".
    path[base++] = '.';
    path[base++] = '\\';
  }
  size_t units = 0;
  while (units < size / 2 && LoadLE16(data + 2 * units) != 0) ++units;
  // The joined path and its terminator must fit the buffer.
  if (nameLength >= kPathSize || base + nameLength + units >= kPathSize) return StreamPathResult::TooLong;
  if (units == 0 || LoadLE16(data) != ':') return StreamPathResult::NoColon;

  MemCopy(path + base, fileName, nameLength * sizeof(WChar));
  base += nameLength;
  for (size_t i = 0; i < units; ++i) path[base + i] = LoadLE16(data + 2 * i);
  path[base + units] = 0;

  // stream points just past the colon that the data was required to start with. A colon found here
  // would name a stream type, so it is refused before the safe form is taken.
  WChar* stream = path + base + 1;
  if (HasColon(stream)) {
    path[0] = 0;
    return StreamPathResult::BadName;
  }
  const WChar* safe = SafeRelativeNameW(stream);
  // MemMove is needed here because safe points inside stream, so the source and destination
  // overlap.
  MemMove(stream, safe, (WStrLength(safe) + 1) * sizeof(WChar));
  if (stream[0] == 0 || HasColonOrSeparator(stream)) {
    path[0] = 0;
    return StreamPathResult::BadName;
  }
  return StreamPathResult::Built;
}
