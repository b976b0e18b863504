// The two Unicode forms an entry name may carry in the archive.
#pragma once
#include "platform/types.h"

// UTF-8 (terminated) to UTF-16 in dst of `capacity` units, terminator
// included. An invalid lead byte, a missing continuation byte, a code point
// above 0x10FFFF or a full output ends the conversion; dst is always
// terminated. Returns the number of units written before the terminator.
size_t Utf8ToUtf16(const char* src, WChar* dst, size_t capacity);

// The compact encoding stores a UTF-16 name as differences from the narrow
// name: each unit is a plain byte, a byte under a shared high byte, a full
// 16-bit unit, or a run of units taken from the narrow name at the same
// positions (optionally shifted by a correction byte).
class CompactNameDecoder {
 public:
  // narrow: the narrow name, readable for at least `capacity` bytes (zero
  // padded past its end); encoded: `length` bytes. Writes at most
  // capacity - 1 units and a terminator into out; returns the unit count.
  static size_t Decode(const uint8_t* narrow, const uint8_t* encoded, size_t length,
                       WChar* out, size_t capacity);
};
