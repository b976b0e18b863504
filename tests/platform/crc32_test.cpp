// CRC-32: both implementations against the bit-at-a-time definition (and
// zlib in the native build) on lengths and alignments that reach every edge
// of the slicing and folding loops.
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#ifdef ZOR_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Bitwise reflected CRC-32 with no inversion at either end, so the register goes in and comes out
// raw. The mask 0u - (crc & 1) is all ones when the low bit is 1 and zero otherwise, so the
// polynomial is XORed in without a branch: crc 1 shifts to 0, then 0 ^ 0xEDB88320.
uint32_t ReferenceCrc(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

// A fixed seed makes every run see the same bytes, so a failure reproduces; each byte keeps the
// low 8 bits of a draw.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

typedef uint32_t (*CrcFunction)(uint32_t, const void*, size_t);

struct Implementation {
  const char* name;
  CrcFunction update;
};

// The dispatch and portable versions are always tested; the carry-less multiply version only where
// the processor reports support for it.
std::vector<Implementation> AvailableImplementations() {
  std::vector<Implementation> list = {{"dispatch", Crc32Update}, {"portable", Crc32UpdatePortable}};
  if (Crc32HasClmul()) list.push_back({"clmul", Crc32UpdateClmul});
  return list;
}

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      // 64 bytes and more reach the folding path.
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
       0x5507E455u},
  };
  for (const Implementation& impl : AvailableImplementations()) {
    for (const Case& c : cases) {
      size_t n = strlen(c.text);
      // Seeding with all ones and inverting the result is the standard CRC-32 convention; the
      // check against the constant confirms the reference itself.
      uint32_t expected = ~ReferenceCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(c.text), n);
      EXPECT_EQ(expected, c.crc) << c.text;  // the table itself is right
      EXPECT_EQ(~impl.update(0xFFFFFFFFu, c.text, n), c.crc) << impl.name << " " << c.text;
    }
  }
}

TEST(Crc32, RegisterPassesThroughWithoutInversion) {
  // Any register value, not only all ones, must go in and come out unchanged
  // in meaning: zero data leaves a zero register at zero.
  const uint8_t zeros[200] = {};
  for (const Implementation& impl : AvailableImplementations()) {
    // From a zero register, zero bytes never set the low bit, so the register stays zero; an
    // implementation that inverts internally would fail here.
    EXPECT_EQ(impl.update(0, zeros, sizeof zeros), 0u) << impl.name;
    EXPECT_EQ(impl.update(0x12345678u, zeros, 0), 0x12345678u) << impl.name;
    EXPECT_EQ(impl.update(0x89ABCDEFu, zeros, sizeof zeros),
              ReferenceCrc(0x89ABCDEFu, zeros, sizeof zeros)) << impl.name;
  }
}

TEST(Crc32, RandomLengthsAndAlignmentsMatchReference) {
  std::vector<uint8_t> data = RandomBytes(70000, 1);
  std::mt19937 rng(2);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; n++) lengths.push_back(n);  // every edge of the loops
  for (int i = 0; i < 200; i++) lengths.push_back(rng() % 65536);
  for (const Implementation& impl : AvailableImplementations()) {
    for (size_t n : lengths) {
      // Offsets 0..63 vary the alignment; 63 plus the largest length, 65535, stays inside the
      // 70000 bytes.
      size_t offset = rng() % 64;
      uint32_t start = rng();
      const uint8_t* p = data.data() + offset;
      uint32_t expected = ReferenceCrc(start, p, n);
      ASSERT_EQ(impl.update(start, p, n), expected) << impl.name << " n=" << n << " at " << offset;
#ifdef ZOR_HAVE_ZLIB
      // zlib's crc32 starts from 0 and inverts internally, so it matches the inverted register
      // started from all ones.
      ASSERT_EQ(~impl.update(0xFFFFFFFFu, p, n), uint32_t(crc32(0, p, uInt(n))))
          << impl.name << " n=" << n << " at " << offset;
#endif
    }
  }
}

TEST(Crc32, PiecewiseEqualsWhole) {
  // The register carries across calls, whatever the cut points.
  std::vector<uint8_t> data = RandomBytes(5000, 3);
  uint32_t whole = ReferenceCrc(0xFFFFFFFFu, data.data(), data.size());
  std::mt19937 rng(4);
  for (const Implementation& impl : AvailableImplementations()) {
    for (int round = 0; round < 50; round++) {
      uint32_t crc = 0xFFFFFFFFu;
      size_t at = 0;
      while (at < data.size()) {
        // Pieces run from 0 to 299 bytes, so empty pieces occur and must leave the register
        // unchanged; min keeps the last piece inside the buffer.
        size_t n = std::min<size_t>(data.size() - at, rng() % 300);
        crc = impl.update(crc, data.data() + at, n);
        at += n;
      }
      ASSERT_EQ(crc, whole) << impl.name;
    }
  }
}

TEST(Crc32, ImplementationsAgreeOnLargeBuffers) {
  if (!Crc32HasClmul()) GTEST_SKIP() << "processor without PCLMULQDQ";
  // 3 << 20 is 3145728 bytes; the offsets 1, 7 and 15 start the data off any 16-byte boundary.
  std::vector<uint8_t> data = RandomBytes(3 << 20, 5);
  for (size_t offset : {0, 1, 7, 15}) {
    size_t n = data.size() - offset;
    EXPECT_EQ(Crc32UpdateClmul(0xFFFFFFFFu, data.data() + offset, n),
              Crc32UpdatePortable(0xFFFFFFFFu, data.data() + offset, n));
  }
}

}  // namespace
