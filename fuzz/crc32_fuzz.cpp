// Every CRC-32 implementation must agree with the bit-at-a-time definition on
// any data, starting register and split point.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "platform/byte_order.h"
#include "platform/crc32.h"

static uint32_t ReferenceCrc(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reflected
    // polynomial is XORed in only when a 1 bit shifts out.
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Six header bytes: a little-endian starting register, then a 16-bit split point. The split is
  // clamped, so 0xFFFF over 10 data bytes becomes 10, leaving an empty second piece.
  if (size < 6) return 0;
  uint32_t start = LoadLE32(data);
  size_t split = LoadLE16(data + 4);
  data += 6;
  size -= 6;
  if (split > size) split = size;
  uint32_t expected = ReferenceCrc(start, data, size);
  uint32_t whole = Crc32Update(start, data, size);
  uint32_t pieces = Crc32Update(Crc32Update(start, data, split), data + split, size - split);
  uint32_t portable = Crc32UpdatePortable(start, data, size);
  // Without carry-less multiply support, the expected value stands in, so this comparison always
  // passes.
  uint32_t clmul = Crc32HasClmul() ? Crc32UpdateClmul(start, data, size) : expected;
  if (whole != expected || pieces != expected || portable != expected || clmul != expected) abort();
  return 0;
}
