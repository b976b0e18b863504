// SHA-1 compression with the SHA extensions (SHA1RNDS4 and friends), four
// rounds per instruction. The message vectors hold four schedule words each,
// the earliest in the highest lane, so the last four of them are exactly the
// W[64..79] that in-place mode leaves in the block.
#include "crypt/sha1_transform.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows only guarantees 4-byte stack alignment on entry.
#define ZOR_SHA_TARGET __attribute__((target("ssse3,sse4.1,sha"), force_align_arg_pointer))
#else
#define ZOR_SHA_TARGET __attribute__((target("ssse3,sse4.1,sha")))
#endif

// Group i covers rounds 4i..4i+3 with message vector M[i] = m[i % 4]. The
// schedule runs three groups ahead: M[i + 4] is built from M[i]..M[i + 3]
// by SHA1MSG1, a XOR and SHA1MSG2, spread over groups i + 1 to i + 3. The two
// E vectors alternate, each holding the A that the next group's SHA1NEXTE
// turns into its E.
#define SHA1_GROUP(i)                                                              \
  {                                                                                \
    if (i == 0)                                                                    \
      e[0] = _mm_add_epi32(e[0], m[0]);                                            \
    else                                                                           \
      e[i % 2] = _mm_sha1nexte_epu32(e[i % 2], m[i % 4]);                          \
    e[(i + 1) % 2] = abcd;                                                         \
    if (i >= 3 && i <= 18) m[(i + 1) % 4] = _mm_sha1msg2_epu32(m[(i + 1) % 4], m[i % 4]); \
    abcd = _mm_sha1rnds4_epu32(abcd, e[i % 2], (i) / 5);                           \
    if (i >= 1 && i <= 16) m[(i + 3) % 4] = _mm_sha1msg1_epu32(m[(i + 3) % 4], m[i % 4]); \
    if (i >= 2 && i <= 17) m[(i + 2) % 4] = _mm_xor_si128(m[(i + 2) % 4], m[i % 4]); \
  }

ZOR_SHA_TARGET void Sha1TransformHardware(uint32_t state[5], uint8_t* blocks, size_t count,
                                          bool inPlace, uint8_t* /*work*/) {
  const __m128i reverseBytes = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e[2];
  e[0] = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; count != 0; count--, blocks += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e[0];
    __m128i m[4];
    // Unrolled even when optimising for size, so that m[] stays in registers.
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
      m[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * j)),
                              reverseBytes);
    }
    SHA1_GROUP(0) SHA1_GROUP(1) SHA1_GROUP(2) SHA1_GROUP(3) SHA1_GROUP(4)
    SHA1_GROUP(5) SHA1_GROUP(6) SHA1_GROUP(7) SHA1_GROUP(8) SHA1_GROUP(9)
    SHA1_GROUP(10) SHA1_GROUP(11) SHA1_GROUP(12) SHA1_GROUP(13) SHA1_GROUP(14)
    SHA1_GROUP(15) SHA1_GROUP(16) SHA1_GROUP(17) SHA1_GROUP(18) SHA1_GROUP(19)
    e[0] = _mm_sha1nexte_epu32(e[0], eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
    if (inPlace) {
      // m[j] holds M[16 + j]: W[64 + 4j] in the top lane. Reversing the
      // lanes puts the words in order, and x86 stores them little-endian.
#pragma GCC unroll 4
      for (int j = 0; j < 4; j++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 16 * j),
                         _mm_shuffle_epi32(m[j], 0x1B));
      }
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e[0], 3));
}

#else

// Never chosen: the processor check says no on other architectures.
void Sha1TransformHardware(uint32_t state[5], uint8_t* blocks, size_t count, bool inPlace,
                           uint8_t* work) {
  Sha1TransformPortable(state, blocks, count, inPlace, work);
}

#endif
