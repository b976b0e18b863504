// The filter machine and the filter queue still name the little-endian word
// helpers of platform/byte_order.h by their former names; these forwarders
// keep them building until those two files include platform/byte_order.h
// themselves, after which this header goes. Nothing else may include it.
#pragma once
#include "platform/byte_order.h"

namespace FilterBytes {

inline uint32_t Load32(const uint8_t* p) { return LoadLE32(p); }
inline void Store32(uint8_t* p, uint32_t v) { StoreLE32(p, v); }

}  // namespace FilterBytes
