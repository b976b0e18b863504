// SHA-1 (FIPS 180-1) with the copying and in-place transform modes.
#include "crypt/sha1.h"

#include "crypt/sha1_transform.h"
#include "platform/byte_order.h"
#include "platform/cpu_features.h"
#include "platform/memory.h"

namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The schedule lives in memory as little-endian words, the form that the
// in-place mode leaves behind on any host. W[t] for t < 16 is as loaded;
// later words are expanded and stored over W[t - 16], whose last use was
// round t - 16.
inline uint32_t LoadedWord(const uint8_t* w, int t) { return LoadLE32(w + 4 * t); }

inline uint32_t ExpandedWord(uint8_t* w, int t) {
  uint32_t x = LoadLE32(w + 4 * ((t + 13) & 15)) ^ LoadLE32(w + 4 * ((t + 8) & 15)) ^
               LoadLE32(w + 4 * ((t + 2) & 15)) ^ LoadLE32(w + 4 * (t & 15));
  x = Rol(x, 1);
  StoreLE32(w + 4 * (t & 15), x);
  return x;
}

inline uint32_t Choose(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t Majority(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

// Five rounds with the variables' roles rotated in place, so that a group
// ends with every variable back in its own role and no moves are needed.
#define SHA1_FIVE_ROUNDS(F, K, W0, W1, W2, W3, W4)                \
  e += Rol(a, 5) + F(b, c, d) + K + (W0); b = Rol(b, 30);          \
  d += Rol(e, 5) + F(a, b, c) + K + (W1); a = Rol(a, 30);          \
  c += Rol(d, 5) + F(e, a, b) + K + (W2); e = Rol(e, 30);          \
  b += Rol(c, 5) + F(d, e, a) + K + (W3); d = Rol(d, 30);          \
  a += Rol(b, 5) + F(c, d, e) + K + (W4); c = Rol(c, 30);

#define SHA1_LOADED(F, K, t) \
  SHA1_FIVE_ROUNDS(F, K, LoadedWord(w, t), LoadedWord(w, t + 1), LoadedWord(w, t + 2), \
                   LoadedWord(w, t + 3), LoadedWord(w, t + 4))
#define SHA1_EXPANDED(F, K, t) \
  SHA1_FIVE_ROUNDS(F, K, ExpandedWord(w, t), ExpandedWord(w, t + 1), ExpandedWord(w, t + 2), \
                   ExpandedWord(w, t + 3), ExpandedWord(w, t + 4))

Sha1Transform gTransform = nullptr;
Sha1Path gRequestedPath = Sha1Path::Automatic;

Sha1Transform ChooseTransform() {
  bool hardware = Sha1HardwareAvailable();
  if (gRequestedPath == Sha1Path::Portable) hardware = false;
  return hardware ? Sha1TransformHardware : Sha1TransformPortable;
}

}  // namespace

namespace {

void TransformBlock(uint32_t state[5], uint8_t* block, bool inPlace, uint8_t* work) {
  uint8_t* w = inPlace ? block : work;
  // The words are read big-endian and kept as host values from here on.
  for (int i = 0; i < 64; i += 4) StoreLE32(w + i, LoadBE32(block + i));
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  int t = 0;
  for (; t < 15; t += 5) { SHA1_LOADED(Choose, 0x5A827999u, t) }
  SHA1_FIVE_ROUNDS(Choose, 0x5A827999u, LoadedWord(w, 15), ExpandedWord(w, 16),
                   ExpandedWord(w, 17), ExpandedWord(w, 18), ExpandedWord(w, 19))
  for (t = 20; t < 40; t += 5) { SHA1_EXPANDED(Parity, 0x6ED9EBA1u, t) }
  for (; t < 60; t += 5) { SHA1_EXPANDED(Majority, 0x8F1BBCDCu, t) }
  for (; t < 80; t += 5) { SHA1_EXPANDED(Parity, 0xCA62C1D6u, t) }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// Short copies into the block buffer happen twice per derivation iteration;
// eight bytes per step keeps them off the profile.
inline void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (; n >= 8; n -= 8, dst += 8, src += 8) Copy8Bytes(dst, src);
  for (; n != 0; n--) *dst++ = *src++;
}

}  // namespace

void Sha1TransformPortable(uint32_t state[5], uint8_t* blocks, size_t count, bool inPlace,
                           uint8_t* work) {
  for (; count != 0; count--, blocks += 64) TransformBlock(state, blocks, inPlace, work);
}

bool Sha1HardwareAvailable() {
  const CpuFeatures& cpu = GetCpuFeatures();
  return cpu.ShaNi && cpu.Ssse3 && cpu.Sse41;
}

void Sha1SelectPath(Sha1Path path) {
  gRequestedPath = path;
  gTransform = ChooseTransform();
}

void Sha1Context::Init() {
  if (gTransform == nullptr) gTransform = ChooseTransform();
  State[0] = 0x67452301u;
  State[1] = 0xEFCDAB89u;
  State[2] = 0x98BADCFEu;
  State[3] = 0x10325476u;
  State[4] = 0xC3D2E1F0u;
  CountLow = 0;
  CountHigh = 0;
}

void Sha1Context::Update(void* data, size_t length, bool hashInPlace) {
  uint8_t* bytes = static_cast<uint8_t*>(data);
  size_t buffered = (CountLow >> 3) & 63;
  uint32_t bits = uint32_t(length << 3);
  CountLow += bits;
  if (CountLow < bits) CountHigh++;
  CountHigh += uint32_t(uint64_t(length) >> 29);

  size_t used = 0;
  if (buffered + length >= 64) {
    used = 64 - buffered;
    CopyBytes(Buffer + buffered, bytes, used);
    gTransform(State, Buffer, 1, hashInPlace, Work);
    // Whole blocks are hashed where they lie, which is what lets in-place
    // mode rewrite the caller's data.
    size_t blocks = (length - used) / 64;
    if (blocks != 0) gTransform(State, bytes + used, blocks, hashInPlace, Work);
    used += 64 * blocks;
    buffered = 0;
  }
  CopyBytes(Buffer + buffered, bytes + used, length - used);
}

void Sha1Context::Final(uint32_t digest[5], bool hashInPlace) {
  uint8_t length[8];
  for (int i = 0; i < 4; i++) {
    length[i] = uint8_t(CountHigh >> (24 - 8 * i));
    length[4 + i] = uint8_t(CountLow >> (24 - 8 * i));
  }
  // Padding goes in one byte at a time, so it is always buffered and never
  // rewritten, whatever the mode.
  uint8_t pad = 0x80;
  Update(&pad, 1, hashInPlace);
  pad = 0;
  while ((CountLow & 504) != 448) Update(&pad, 1, hashInPlace);
  Update(length, 8, hashInPlace);
  for (int i = 0; i < 5; i++) digest[i] = State[i];
  // The state and the schedule are functions of the secret input.
  MemWipe(this, sizeof *this);
  MemWipe(length, sizeof length);
}

void Sha1DigestBytes(const uint32_t digest[5], uint8_t bytes[20]) {
  for (int i = 0; i < 5; i++) {
    bytes[4 * i] = uint8_t(digest[i] >> 24);
    bytes[4 * i + 1] = uint8_t(digest[i] >> 16);
    bytes[4 * i + 2] = uint8_t(digest[i] >> 8);
    bytes[4 * i + 3] = uint8_t(digest[i]);
  }
}
