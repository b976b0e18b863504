// Little-endian words and bit fields in byte memory, as filter programs and
// the built-in routines see them. The machine, the routines and the archive
// writer's forward transforms all read operands through these, so that both
// sides agree on every byte.
#pragma once
#include "platform/types.h"

namespace FilterBytes {

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// A bit field of up to 25 bits, read from the 4 bytes holding its first bit.
inline uint32_t GetBits(const uint8_t* bundle, uint32_t bitPos, uint32_t bits) {
  return (Load32(bundle + bitPos / 8) >> (bitPos % 8)) & ((1u << bits) - 1);
}

inline void SetBits(uint8_t* bundle, uint32_t bitPos, uint32_t bits, uint32_t value) {
  uint8_t* p = bundle + bitPos / 8;
  uint32_t shift = bitPos % 8;
  uint32_t mask = ((1u << bits) - 1) << shift;
  Store32(p, (Load32(p) & ~mask) | ((value << shift) & mask));
}

}  // namespace FilterBytes
