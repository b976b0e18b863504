// The compressed stream is a bit stream read most significant bit first: the
// first bit is bit 7 of byte 0. BitReader is a 32 KiB byte buffer with a bit
// cursor that looks at the next 16 bits and skips any number of them. It does
// not refill itself: the LZ decoder owns the refill, because only it knows
// how much of the buffer holds real data.
#pragma once
#include "platform/types.h"

class BitReader {
 public:
  enum : int32_t {
    kBufferSize = 32768,
    // Zeroed bytes behind the buffer. Every reader stops within a few bytes
    // of the data's end (the LZ loop keeps 30 bytes of slack, a filter body
    // reads at most one byte past it), and a look at 16 bits touches 3 bytes;
    // the padding makes those looks harmless even when a damaged stream has
    // pushed the cursor up to the buffer's end.
    kPadding = 64,
  };

  // Allocates InBuffer. When the heap refuses, InBuffer stays nullptr and
  // HasBuffer() says so: the owner must not read then.
  BitReader();
  ~BitReader();

  bool HasBuffer() const { return InBuffer != nullptr; }

  // The next 16 bits, first bit in the top position; the cursor stays.
  uint32_t Peek16() const {
    const uint8_t* p = InBuffer + BytePos;
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v >> (8 - BitPos)) & 0xFFFF;
  }
  void Skip(uint32_t bits) {
    bits += uint32_t(BitPos);
    BytePos += int32_t(bits >> 3);
    BitPos = int32_t(bits & 7);
  }
  // A field of 0 to 16 bits.
  uint32_t ReadBits(uint32_t bits) {
    uint32_t v = Peek16() >> (16 - bits);
    Skip(bits);
    return v;
  }
  void AlignToByte() { Skip((8 - uint32_t(BitPos)) & 7); }
  // A variable-length number: a 2-bit prefix selects 4, 8 (or 0xFFFFFF00
  // plus 8), 16 or 32 value bits.
  uint32_t ReadNumber();

  uint8_t* InBuffer;   // kBufferSize + kPadding bytes
  int32_t BytePos;     // byte that holds the next unread bit
  int32_t BitPos;      // bits of that byte already used, 0..7

 private:
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;
};
