// AES-128 CBC decryption with the AES instructions. CBC decryption has no
// dependency between blocks, so several blocks go through the rounds side by
// side to hide the latency of AESDEC.
#include "crypt/aes_core.h"

#include "platform/memory.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows only guarantees 4-byte stack alignment on entry, and with
// eight vector registers some values spill.
#define ZOR_AES_TARGET __attribute__((target("sse2,aes"), force_align_arg_pointer))
const size_t kLanes = 4;
#else
#define ZOR_AES_TARGET __attribute__((target("sse2,aes")))
const size_t kLanes = 8;
#endif

namespace {

ZOR_AES_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ZOR_AES_TARGET inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

ZOR_AES_TARGET void AesCbcDecryptHardware(const uint8_t roundKeys[11][16], uint8_t chain[16],
                                          uint8_t* data, size_t blocks) {
  __m128i k[11];
  for (int i = 0; i < 11; i++) k[i] = Load(roundKeys[i]);
  __m128i previous = Load(chain);

  // The lane loops must be unrolled even in a size-optimised build: rolled,
  // the lanes live on the stack and every round waits for a store and a load.
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i x[kLanes];
#pragma GCC unroll 8
    for (size_t j = 0; j < kLanes; j++) x[j] = _mm_xor_si128(Load(data + 16 * j), k[0]);
    for (int r = 1; r < 10; r++) {
#pragma GCC unroll 8
      for (size_t j = 0; j < kLanes; j++) x[j] = _mm_aesdec_si128(x[j], k[r]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < kLanes; j++) x[j] = _mm_aesdeclast_si128(x[j], k[10]);
    // Each plaintext needs the ciphertext before it, which this very loop
    // overwrites: store from the back so every ciphertext is read first.
    __m128i last = Load(data + 16 * (kLanes - 1));
#pragma GCC unroll 8
    for (size_t j = kLanes - 1; j > 0; j--)
      Store(data + 16 * j, _mm_xor_si128(x[j], Load(data + 16 * (j - 1))));
    Store(data, _mm_xor_si128(x[0], previous));
    previous = last;
  }
  for (; blocks != 0; blocks--, data += 16) {
    __m128i cipher = Load(data);
    __m128i x = _mm_xor_si128(cipher, k[0]);
    for (int r = 1; r < 10; r++) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[10]);
    Store(data, _mm_xor_si128(x, previous));
    previous = cipher;
  }
  Store(chain, previous);
  // The round keys may have been spilled to the stack; leave no copy there.
  MemWipe(k, sizeof k);
}

#else

// Never chosen: the processor check says no on other architectures.
void AesCbcDecryptHardware(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                           size_t blocks) {
  AesCbcDecryptPortable(roundKeys, chain, data, blocks);
}

#endif
