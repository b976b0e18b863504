// 32-bit loads and stores of explicit byte order at any alignment. Whole-word
// accesses matter here: a word stored byte by byte and then loaded whole
// stalls store forwarding, which the in-place hash schedule does constantly.
#pragma once
#include "platform/types.h"

inline uint32_t LoadHost32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}

inline void StoreHost32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline uint32_t LoadLE32(const uint8_t* p) { return __builtin_bswap32(LoadHost32(p)); }
inline void StoreLE32(uint8_t* p, uint32_t v) { StoreHost32(p, __builtin_bswap32(v)); }
inline uint32_t LoadBE32(const uint8_t* p) { return LoadHost32(p); }
#else
inline uint32_t LoadLE32(const uint8_t* p) { return LoadHost32(p); }
inline void StoreLE32(uint8_t* p, uint32_t v) { StoreHost32(p, v); }
inline uint32_t LoadBE32(const uint8_t* p) { return __builtin_bswap32(LoadHost32(p)); }
#endif
