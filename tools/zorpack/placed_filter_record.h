// A filter record as the LZ and PPM encoders place it in their streams: its
// flags byte and body (FilterRecord in filter_encode.h), sent just before
// the entry's data reaches At, so that the decoder reads it with its window
// at the stretch's first byte. Neither encoder lets a match or copy run
// across At.
#pragma once
#include <cstdint>
#include <vector>

struct PlacedFilterRecord {
  uint64_t At;
  uint8_t Flags;
  const std::vector<uint8_t>* Body;
};
