// The range decoder of PPM blocks: a carry-less coder (low, code and range
// in 32 bits) that reads whole bytes, most significant first, from the
// packed input. It narrows by dividing first: range = range / total, then
// low += range * start and range *= size.
#pragma once
#include "platform/types.h"

// Where PPM blocks take their bytes: the LZ decoder's input, at its byte
// position, refilled as needed. Past the end of the data it returns
// whatever keeps decoding harmless (the LZ loop notices the end itself).
class PpmByteSource {
 public:
  virtual uint32_t ReadPpmByte() = 0;

 protected:
  ~PpmByteSource() {}
};

class PpmRangeDecoder {
 public:
  enum : uint32_t { kTop = 1u << 24, kBottom = 1u << 15 };

  PpmRangeDecoder() : Source(nullptr), Low(0), Code(0), Range(0) {}

  // Starts on the next four bytes of source.
  void Start(PpmByteSource* source) {
    Source = source;
    Low = 0;
    Range = 0xFFFFFFFF;
    Code = 0;
    for (int i = 0; i < 4; i++) Code = (Code << 8) | Source->ReadPpmByte();
  }

  // The count of the next symbol within total. A range too small to divide
  // gives a count that no scale accepts, so the model reports damage.
  uint32_t GetThreshold(uint32_t total) {
    Range /= total;
    if (Range == 0) return 0xFFFFFFFF;
    return (Code - Low) / Range;
  }
  void Decode(uint32_t start, uint32_t size) {
    Low += start * Range;
    Range *= size;
    Normalize();
  }
  // A binary context: size0 of 2^14 is the found symbol, the rest escape.
  // The count (Code - Low) / Range is below size0 exactly when Code - Low
  // is below size0 * Range, which needs no division (the product stays
  // below 2^32: Range < 2^18 after the shift, size0 < 2^14).
  uint32_t DecodeBit(uint32_t size0) {
    Range >>= 14;
    const uint32_t bound = Range * size0;
    if (Code - Low < bound) {
      Range = bound;
      Normalize();
      return 0;
    }
    Low += bound;
    Range *= (1u << 14) - size0;
    Normalize();
    return 1;
  }

 private:
  // Shifts in bytes while the top byte of the interval is settled, and
  // where the interval straddles a top-byte boundary with a small range,
  // gives up the part above the boundary to stay carry-less.
  void Normalize() {
    for (;;) {
      if ((Low ^ (Low + Range)) >= kTop) {
        if (Range >= kBottom) return;
        Range = (0u - Low) & (kBottom - 1);
      }
      Code = (Code << 8) | Source->ReadPpmByte();
      Range <<= 8;
      Low <<= 8;
    }
  }

  PpmByteSource* Source;
  uint32_t Low;
  uint32_t Code;
  uint32_t Range;
};
