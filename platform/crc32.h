// CRC-32 (reflected polynomial 0xEDB88320) shared by the archive reader, the
// extractor's checks and the host tools.
#pragma once
#include "platform/types.h"

// Advances a CRC register over `length` bytes. The register goes in and comes
// out as is: callers start from 0xFFFFFFFF and complement the final value, so
// that a checksum can be carried across any number of calls.
//   crc = ~Crc32Update(0xFFFFFFFF, data, size);
// The first call picks the fastest implementation the processor offers.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

// The implementations behind Crc32Update, exposed so that tests can compare
// them. Crc32UpdateClmul may only be called when Crc32HasClmul() is true.
uint32_t Crc32UpdatePortable(uint32_t crc, const void* data, size_t length);
uint32_t Crc32UpdateClmul(uint32_t crc, const void* data, size_t length);
bool Crc32HasClmul();
