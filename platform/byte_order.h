// Loads and stores of explicit byte order at any alignment: the one set for
// the whole tree (the hash and the cipher, the CRC, the LZ decoder's bit
// peeks and window copies, filter operands, and the writer, tests and
// fuzzers that must agree with them byte for byte).
//
// Every access is one whole-word move (a fixed-size memcpy, which the
// compiler turns into a single load or store, plus a byte swap where the
// order differs from the host's). Whole-word accesses matter: a word stored
// byte by byte and then loaded whole stalls store forwarding, which the
// hash's in-place schedule does constantly.
#pragma once
#include "platform/types.h"

// Host order.
inline uint16_t LoadHost16(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadHost32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
inline uint64_t LoadHost64(const uint8_t* p) {
  uint64_t v;
  __builtin_memcpy(&v, p, 8);
  return v;
}
inline void StoreHost16(uint8_t* p, uint16_t v) { __builtin_memcpy(p, &v, 2); }
inline void StoreHost32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }
inline void StoreHost64(uint8_t* p, uint64_t v) { __builtin_memcpy(p, &v, 8); }

// Little-endian (filter operands, the cipher's words, the CRC's input) and
// big-endian (the hash's message words, the LZ bit stream).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline uint16_t LoadLE16(const uint8_t* p) { return __builtin_bswap16(LoadHost16(p)); }
inline uint32_t LoadLE32(const uint8_t* p) { return __builtin_bswap32(LoadHost32(p)); }
inline void StoreLE32(uint8_t* p, uint32_t v) { StoreHost32(p, __builtin_bswap32(v)); }
inline uint32_t LoadBE32(const uint8_t* p) { return LoadHost32(p); }
inline uint64_t LoadBE64(const uint8_t* p) { return LoadHost64(p); }
#else
inline uint16_t LoadLE16(const uint8_t* p) { return LoadHost16(p); }
inline uint32_t LoadLE32(const uint8_t* p) { return LoadHost32(p); }
inline void StoreLE32(uint8_t* p, uint32_t v) { StoreHost32(p, v); }
inline uint32_t LoadBE32(const uint8_t* p) { return __builtin_bswap32(LoadHost32(p)); }
inline uint64_t LoadBE64(const uint8_t* p) { return __builtin_bswap64(LoadHost64(p)); }
#endif

// Copies of 2, 4 and 8 bytes as one move each: every byte is read before any
// is written.
inline void Copy2Bytes(uint8_t* to, const uint8_t* from) { StoreHost16(to, LoadHost16(from)); }
inline void Copy4Bytes(uint8_t* to, const uint8_t* from) { StoreHost32(to, LoadHost32(from)); }
inline void Copy8Bytes(uint8_t* to, const uint8_t* from) { StoreHost64(to, LoadHost64(from)); }

// A little-endian bit field of 1 to 25 bits that starts bitPos bits into
// bundle (bit 0 is the lowest bit of byte 0); it is read and written through
// the 4 bytes that hold its first bit. The filter routines and the writer's
// forward transforms keep their operand fields this way.
inline uint32_t LoadLEBits(const uint8_t* bundle, uint32_t bitPos, uint32_t bits) {
  return (LoadLE32(bundle + bitPos / 8) >> (bitPos % 8)) & ((1u << bits) - 1);
}

inline void StoreLEBits(uint8_t* bundle, uint32_t bitPos, uint32_t bits, uint32_t value) {
  uint8_t* p = bundle + bitPos / 8;
  uint32_t shift = bitPos % 8;
  uint32_t mask = ((1u << bits) - 1) << shift;
  StoreLE32(p, (LoadLE32(p) & ~mask) | ((value << shift) & mask));
}
