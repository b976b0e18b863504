// CRC-32 with two implementations behind one function pointer: slicing-by-8
// tables for every processor, and carry-less multiplication folding for
// processors with PCLMULQDQ. The pointer starts at a resolver that builds the
// tables and checks the processor once, so the first call pays for both and
// every later call goes straight to the chosen routine.
#include "platform/crc32.h"

#include "platform/byte_order.h"
#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZOR_CRC_X86 1
#include <immintrin.h>
#endif

namespace {

const uint32_t kCrcPolynomial = 0xEDB88320u;

// Table k maps a byte to its CRC advanced by k further zero bytes, which lets
// one step combine eight bytes with eight independent lookups. Built on first
// use rather than stored, which keeps 8 KiB out of the module's file.
uint32_t gCrcTables[8][256];

void BuildCrcTables() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; bit++) c = (c >> 1) ^ (kCrcPolynomial & (0u - (c & 1)));
    gCrcTables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = gCrcTables[0][n];
    for (int k = 1; k < 8; k++) {
      c = gCrcTables[0][c & 0xFF] ^ (c >> 8);
      gCrcTables[k][n] = c;
    }
  }
}

uint32_t UpdateBytewise(uint32_t crc, const uint8_t* p, size_t length) {
  for (; length != 0; length--, p++) crc = gCrcTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t UpdateSliced(uint32_t crc, const uint8_t* p, size_t length) {
  // Byte by byte up to an 8-byte boundary so that the wide loads are aligned.
  while (length != 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = gCrcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    length--;
  }
  for (; length >= 8; length -= 8, p += 8) {
    uint32_t lo = LoadLE32(p) ^ crc;
    uint32_t hi = LoadLE32(p + 4);
    crc = gCrcTables[7][lo & 0xFF] ^ gCrcTables[6][(lo >> 8) & 0xFF] ^
          gCrcTables[5][(lo >> 16) & 0xFF] ^ gCrcTables[4][lo >> 24] ^
          gCrcTables[3][hi & 0xFF] ^ gCrcTables[2][(hi >> 8) & 0xFF] ^
          gCrcTables[1][(hi >> 16) & 0xFF] ^ gCrcTables[0][hi >> 24];
  }
  return UpdateBytewise(crc, p, length);
}

#if ZOR_CRC_X86

#if defined(__i386__)
// 32-bit Windows only guarantees 4-byte stack alignment on entry; the vector
// code may spill 16-byte values, so it realigns its own frame.
#define ZOR_CLMUL_TARGET __attribute__((target("sse2,pclmul"), force_align_arg_pointer))
#else
#define ZOR_CLMUL_TARGET __attribute__((target("sse2,pclmul")))
#endif

// Shorter inputs are not worth the vector set-up.
const size_t kClmulMinLength = 64;

// Folds a 128-bit accumulator forward over `distance` bits and adds the
// 16 bytes found there. In the reflected bit order the low quadword holds the
// higher powers, so it takes the constant for the longer distance. Each
// constant is x^(d) mod P for the matching shift d, bit-reflected and shifted
// left by one for the reflected product.
ZOR_CLMUL_TARGET inline __m128i Fold(__m128i acc, __m128i constants, __m128i data) {
  __m128i lo = _mm_clmulepi64_si128(acc, constants, 0x00);
  __m128i hi = _mm_clmulepi64_si128(acc, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

ZOR_CLMUL_TARGET uint32_t UpdateClmul(uint32_t crc, const uint8_t* p, size_t length) {
  // Distances of 512 bits (four lanes) and 128 bits (one lane).
  const __m128i fold512 = _mm_set_epi32(0x00000001, 0xc6e41596, 0x00000001, 0x54442bd4);
  const __m128i fold128 = _mm_set_epi32(0x00000000, 0xccaa009e, 0x00000001, 0x751997d0);

  // The register enters as an addition to the first four message bytes.
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(v), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = _mm_loadu_si128(v + 1);
  __m128i x2 = _mm_loadu_si128(v + 2);
  __m128i x3 = _mm_loadu_si128(v + 3);
  v += 4;
  length -= 64;
  for (; length >= 64; length -= 64, v += 4) {
    x0 = Fold(x0, fold512, _mm_loadu_si128(v));
    x1 = Fold(x1, fold512, _mm_loadu_si128(v + 1));
    x2 = Fold(x2, fold512, _mm_loadu_si128(v + 2));
    x3 = Fold(x3, fold512, _mm_loadu_si128(v + 3));
  }
  x1 = Fold(x0, fold128, x1);
  x2 = Fold(x1, fold128, x2);
  x0 = Fold(x2, fold128, x3);
  for (; length >= 16; length -= 16, v++) x0 = Fold(x0, fold128, _mm_loadu_si128(v));

  // The accumulator is congruent to everything consumed so far, so its
  // 16 bytes, run through the tables from a zero register, give the register.
  // Sixteen table steps at the end cost less than a reduction would save.
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x0);
  crc = UpdateSliced(0, rest, 16);
  return UpdateSliced(crc, reinterpret_cast<const uint8_t*>(v), length);
}

#endif  // ZOR_CRC_X86

bool gTablesReady = false;
bool gHasClmul = false;

void PrepareCrc() {
  if (gTablesReady) return;
  BuildCrcTables();
#if ZOR_CRC_X86
  gHasClmul = GetCpuFeatures().Pclmul;
#endif
  gTablesReady = true;
}

uint32_t UpdateChosen(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if ZOR_CRC_X86
  if (length >= kClmulMinLength) return UpdateClmul(crc, p, length);
#endif
  return UpdateSliced(crc, p, length);
}

uint32_t ResolveAndUpdate(uint32_t crc, const void* data, size_t length);

typedef uint32_t (*CrcRoutine)(uint32_t, const void*, size_t);
CrcRoutine gCrcRoutine = ResolveAndUpdate;

uint32_t ResolveAndUpdate(uint32_t crc, const void* data, size_t length) {
  PrepareCrc();
  gCrcRoutine = gHasClmul ? UpdateChosen : Crc32UpdatePortable;
  return gCrcRoutine(crc, data, length);
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  return gCrcRoutine(crc, data, length);
}

uint32_t Crc32UpdatePortable(uint32_t crc, const void* data, size_t length) {
  PrepareCrc();
  return UpdateSliced(crc, static_cast<const uint8_t*>(data), length);
}

uint32_t Crc32UpdateClmul(uint32_t crc, const void* data, size_t length) {
  PrepareCrc();
  return UpdateChosen(crc, data, length);
}

bool Crc32HasClmul() {
  PrepareCrc();
  return gHasClmul;
}
