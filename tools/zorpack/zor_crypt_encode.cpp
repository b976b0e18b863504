// AES-128-CBC encryption keyed by the module's key derivation.
#include "zor_crypt_encode.h"

#include <cstring>

#include "crypt/aes.h"
#include "crypt/key_deriver.h"
#include "platform/format_versions.h"
#include "platform/memory.h"

#if ZOR_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// Multiplies in GF(2^8) by shift-and-add: for each set bit of b, a is XORed into the product, and
// a is doubled each step, with a carry out of bit 7 reduced by XOR with 0x1B so the result stays
// in one byte.
uint8_t FieldMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
  }
  return product;
}

struct Sbox {
  uint8_t Table[256];
  Sbox() {
    // Finds each byte's inverse by trying every m until n·m = 1, leaving 0 as the inverse of 0,
    // then applies the affine map: the inverse XORed with its rotations by 1 to 4 bits and the
    // constant 0x63.
    for (int n = 0; n < 256; n++) {
      uint8_t inverse = 0;
      for (int m = 1; m < 256 && n != 0; m++)
        if (FieldMultiply(uint8_t(n), uint8_t(m)) == 1) inverse = uint8_t(m);
      uint8_t s = 0x63;
      for (int r = 0; r < 5; r++) s ^= uint8_t((inverse << r) | (inverse >> ((8 - r) & 7)));
      Table[n] = s;
    }
  }
};

// Built once, on first use, and shared by key expansion and every block encryption.
const Sbox& SharedSbox() {
  static const Sbox sbox;
  return sbox;
}

// Fills 11 round keys of 16 bytes (176 bytes). The first is the key itself; each later 4-byte word
// is the word 16 bytes back XORed with the previous word, which at every 16-byte boundary is first
// rotated, passed through the S-box and XORed with rcon, and rcon is doubled after each use.
void ExpandKey(const uint8_t key[16], uint8_t roundKeys[176]) {
  const uint8_t* s = SharedSbox().Table;
  std::memcpy(roundKeys, key, 16);
  uint8_t rcon = 1;
  for (int i = 16; i < 176; i += 4) {
    uint8_t t[4] = {roundKeys[i - 4], roundKeys[i - 3], roundKeys[i - 2], roundKeys[i - 1]};
    if (i % 16 == 0) {
      uint8_t first = t[0];
      t[0] = uint8_t(s[t[1]] ^ rcon);
      t[1] = s[t[2]];
      t[2] = s[t[3]];
      t[3] = s[first];
      rcon = FieldMultiply(rcon, 2);
    }
    for (int j = 0; j < 4; j++) roundKeys[i + j] = roundKeys[i - 16 + j] ^ t[j];
  }
}

// State byte 4c + r is row r of column c.
void EncryptBlock(const uint8_t roundKeys[176], uint8_t state[16]) {
  const uint8_t* s = SharedSbox().Table;
  for (int i = 0; i < 16; i++) state[i] ^= roundKeys[i];
  for (int round = 1; round <= 10; round++) {
    uint8_t shifted[16];
    for (int c = 0; c < 4; c++)
      for (int r = 0; r < 4; r++) shifted[4 * c + r] = s[state[4 * ((c + r) % 4) + r]];
    for (int c = 0; c < 4; c++) {
      const uint8_t* a = shifted + 4 * c;
      for (int r = 0; r < 4; r++) {
        // The last round skips MixColumns; the others mix each column with the coefficients 2, 3,
        // 1, 1.
        state[4 * c + r] =
            round == 10 ? a[r]
                        : uint8_t(FieldMultiply(a[r], 2) ^ FieldMultiply(a[(r + 1) % 4], 3) ^
                                  a[(r + 2) % 4] ^ a[(r + 3) % 4]);
      }
    }
    for (int i = 0; i < 16; i++) state[i] ^= roundKeys[16 * round + i];
  }
}

}  // namespace

void ZorAesCbcEncryptBuiltin(const uint8_t key[16], uint8_t chain[16], uint8_t* data,
                             size_t length) {
  // Round keys are expanded again on every call and wiped on return. Only whole 16-byte blocks are
  // encrypted; a shorter tail is left untouched.
  uint8_t roundKeys[176];
  ExpandKey(key, roundKeys);
  for (; length >= 16; length -= 16, data += 16) {
    for (int i = 0; i < 16; i++) data[i] ^= chain[i];
    EncryptBlock(roundKeys, data);
    // Keeping the last ciphertext block in chain lets a later call carry on the same CBC stream.
    std::memcpy(chain, data, 16);
  }
  MemWipe(roundKeys, sizeof roundKeys);
}

ZorCryptEncoder::ZorCryptEncoder() : evp_(nullptr), ready_(false), key_(), iv_(), chain_() {
#if ZOR_HAVE_OPENSSL
  evp_ = EVP_CIPHER_CTX_new();
#endif
}

ZorCryptEncoder::~ZorCryptEncoder() {
  Reset();
#if ZOR_HAVE_OPENSSL
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(evp_));
#endif
}

void ZorCryptEncoder::Reset() {
#if ZOR_HAVE_OPENSSL
  if (evp_ != nullptr) EVP_CIPHER_CTX_reset(static_cast<EVP_CIPHER_CTX*>(evp_));
#endif
  MemWipe(key_, sizeof key_);
  MemWipe(iv_, sizeof iv_);
  MemWipe(chain_, sizeof chain_);
  ready_ = false;
}

bool ZorCryptEncoder::Init(const char* password, const uint8_t* salt, uint32_t version) {
  Reset();
  // Reset comes first, so a failed Init leaves the encoder not ready and Encrypt refuses.
  if (password == nullptr || password[0] == 0 || version < kVersionDecoded) return false;
  {
    // Scoped so the derivation object is destroyed as soon as key and vector are copied out.
    AesCbcDecryptor keys;  // only carries the derived values; wiped on destruction
    KeyDeriver::Derive(&keys, password, salt, /*hashInPlace=*/version < kVersionDecodedNewCrypt, /*skip=*/false);
    std::memcpy(key_, keys.Key, 16);
    std::memcpy(iv_, keys.InitVector, 16);
  }
  // The built-in path chains from the vector; with libcrypto the context holds its own chain and
  // chain_ is left unused.
  std::memcpy(chain_, iv_, 16);
#if ZOR_HAVE_OPENSSL
  EVP_CIPHER_CTX* ctx = static_cast<EVP_CIPHER_CTX*>(evp_);
  // Padding is turned off because callers pass whole blocks only; this is what makes each update
  // return exactly the bytes it was given.
  if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key_, iv_) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    Reset();
    return false;
  }
#endif
  ready_ = true;
  return true;
}

bool ZorCryptEncoder::Encrypt(uint8_t* data, size_t length) {
  // Lengths that are not a multiple of 16 are refused, never padded here.
  if (!ready_ || length % 16 != 0) return false;
#if ZOR_HAVE_OPENSSL
  // libcrypto takes int lengths; large buffers go in slices, which the
  // chain makes equal to one call.
  const size_t kSlice = size_t(1) << 30;
  while (length != 0) {
    size_t n = length < kSlice ? length : kSlice;
    int written = 0;
    if (EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(evp_), data, &written, data, int(n)) != 1 ||
        size_t(written) != n)
      return false;
    data += n;
    length -= n;
  }
#else
  ZorAesCbcEncryptBuiltin(key_, chain_, data, length);
#endif
  return true;
}
