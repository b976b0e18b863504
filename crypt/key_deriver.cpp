// The key derivation of encrypted archives and its cache.
#include "crypt/key_deriver.h"

#include "crypt/sha1.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"

namespace {

const uint32_t kIterations = 0x40000;
const uint32_t kVectorStep = kIterations / 16;   // one vector byte per step
const size_t kSaltSize = 8;
// A password converts into at most 127 UTF-16 units and a terminator, so the
// hash input holds at most 254 bytes of password and the salt.
const size_t kWideUnits = 128;
const size_t kMaxInput = 2 * (kWideUnits - 1) + kSaltSize;

struct CachedKey {
  uint8_t Key[16];
  uint8_t InitVector[16];
  char Password[kPasswordSize];
  bool HasSalt;
  uint8_t Salt[kSaltSize];
  bool HashInPlace;
};

struct DerivedKeyCache {
  CachedKey Entries[4];
  uint32_t Next;     // round-robin index of the entry to replace
  uint32_t Derivations;
};

DerivedKeyCache gCache;

bool SameSalt(const CachedKey& entry, const uint8_t* salt) {
  if (entry.HasSalt != (salt != nullptr)) return false;
  return salt == nullptr || MemEqual(entry.Salt, salt, kSaltSize);
}

const CachedKey* FindCached(const char* password, const uint8_t* salt, bool hashInPlace) {
  for (const CachedKey& entry : gCache.Entries) {
    if (entry.Password[0] != 0 && entry.HashInPlace == hashInPlace &&
        StrEqual(entry.Password, password) && SameSalt(entry, salt))
      return &entry;
  }
  return nullptr;
}

void Remember(const char* password, const uint8_t* salt, bool hashInPlace, const uint8_t key[16],
              const uint8_t iv[16]) {
  CachedKey& entry = gCache.Entries[gCache.Next];
  gCache.Next = (gCache.Next + 1) % 4;
  MemWipe(&entry, sizeof entry);
  StrCopy(entry.Password, password);
  entry.HasSalt = salt != nullptr;
  if (salt != nullptr) MemCopy(entry.Salt, salt, kSaltSize);
  entry.HashInPlace = hashInPlace;
  MemCopy(entry.Key, key, 16);
  MemCopy(entry.InitVector, iv, 16);
}

// The password as UTF-16 in the ANSI code page. Every character of a
// password of up to 127 bytes is used, 127 single-byte characters included:
// those fill the 127 units before the terminator, which is what a conversion
// into 127 units followed by zeroing unit 127 leaves behind when it runs out
// of room. Anything longer (the password sources allow no more) is cut to its
// first 127 bytes rather than lost.
size_t PasswordToWide(const char* password, WChar wide[kWideUnits]) {
  char shorter[kWideUnits];
  bool converted = AnsiToWide(password, wide, kWideUnits);
  if (!converted) {
    StrCopyBounded(shorter, password, sizeof shorter);
    converted = AnsiToWide(shorter, wide, kWideUnits);
    MemWipe(shorter, sizeof shorter);
  }
  if (!converted) wide[0] = 0;
  wide[kWideUnits - 1] = 0;
  return WStrLength(wide);
}

// The iterated hash: 262,144 times the input and a 3-byte counter, one
// vector byte every 16,384 iterations from a finished copy of the running
// hash. In in-place mode `input` is rewritten as the hash goes.
void RunDerivation(uint8_t* input, size_t length, bool hashInPlace, uint8_t key[16],
                   uint8_t iv[16]) {
  Sha1Context context, snapshot;
  uint32_t digest[5];
  uint8_t counter[3];
  context.Init();
  for (uint32_t i = 0; i < kIterations; i++) {
    context.Update(input, length, hashInPlace);
    counter[0] = uint8_t(i);
    counter[1] = uint8_t(i >> 8);
    counter[2] = uint8_t(i >> 16);
    context.Update(counter, 3, hashInPlace);
    if (i % kVectorStep == 0) {
      snapshot = context;
      snapshot.Final(digest, hashInPlace);
      iv[i / kVectorStep] = uint8_t(digest[4]);
    }
  }
  context.Final(digest, hashInPlace);
  // The key is the first four digest words, each in little-endian order.
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));
  MemWipe(digest, sizeof digest);
  MemWipe(counter, sizeof counter);
}

// The hash routines below the derivation leave schedule words and states,
// all functions of the password, in their stack frames. This overwrites the
// stack area they used once the derivation is done.
__attribute__((noinline)) void WipeStackBelow() {
  uint8_t area[4096];
  MemWipe(area, sizeof area);
}

}  // namespace

namespace KeyDeriver {

void Derive(AesCbcDecryptor* decryptor, const char* password, const uint8_t* salt,
            bool hashInPlace, bool skip) {
  if (password == nullptr || password[0] == 0 || skip) return;
  // The cache compares whole passwords; one too long for its field is
  // derived every time instead of being confused with its own prefix.
  bool cacheable = StrLength(password) < kPasswordSize;
  const CachedKey* cached = cacheable ? FindCached(password, salt, hashInPlace) : nullptr;
  if (cached != nullptr) {
    MemCopy(decryptor->Key, cached->Key, 16);
    MemCopy(decryptor->InitVector, cached->InitVector, 16);
  } else {
    WChar wide[kWideUnits];
    uint8_t input[kMaxInput];
    size_t units = PasswordToWide(password, wide);
    WideToBytesLE(wide, input, units);
    size_t length = 2 * units;
    if (salt != nullptr) {
      MemCopy(input + length, salt, kSaltSize);
      length += kSaltSize;
    }
    RunDerivation(input, length, hashInPlace, decryptor->Key, decryptor->InitVector);
    gCache.Derivations++;
    if (cacheable) Remember(password, salt, hashInPlace, decryptor->Key, decryptor->InitVector);
    MemWipe(wide, sizeof wide);
    MemWipe(input, sizeof input);
    WipeStackBelow();
  }
  decryptor->Init(decryptor->Key, decryptor->InitVector);
}

void ClearCache() {
  uint32_t derivations = gCache.Derivations;
  MemWipe(&gCache, sizeof gCache);
  gCache.Derivations = derivations;
}

uint32_t DerivationsRun() { return gCache.Derivations; }

}  // namespace KeyDeriver
