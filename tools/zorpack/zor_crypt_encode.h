// Encryption for the archive writer: the module's own key derivation
// (KeyDeriver, so that writer and reader can never disagree about a key) and
// AES-128-CBC encryption, since the module itself only decrypts. The cipher
// comes from libcrypto where the build has it (native); the Windows test
// build, which has none, uses the small built-in encryptor below.
#pragma once
#include <cstddef>
#include <cstdint>

class ZorCryptEncoder {
 public:
  ZorCryptEncoder();
  ~ZorCryptEncoder();  // wipes key, vector and the cipher state
  ZorCryptEncoder(const ZorCryptEncoder&) = delete;
  ZorCryptEncoder& operator=(const ZorCryptEncoder&) = delete;

  // Derives key and vector for `password` and `salt` (8 bytes, or nullptr)
  // the way readers of `version` derive them (29 up to 35: the in-place hash
  // mode; 36 and later: the copying mode), and starts a new CBC chain. False
  // for an empty password, a version below 29 (such entries cannot be
  // encrypted this way) or a libcrypto failure.
  bool Init(const char* password, const uint8_t* salt, uint32_t version);

  // Encrypts `length` bytes in place, continuing the chain, so that data may
  // be fed in pieces; `length` must be a multiple of 16 (see PaddedSize).
  bool Encrypt(uint8_t* data, size_t length);

  // Encrypted entries are stored in whole blocks: the size `size` bytes take.
  static size_t PaddedSize(size_t size) { return (size + 15) & ~size_t(15); }

  const uint8_t* Key() const { return key_; }
  const uint8_t* InitVector() const { return iv_; }

 private:
  void Reset();

  void* evp_;              // libcrypto's cipher context, when built with it
  bool ready_;
  uint8_t key_[16];
  uint8_t iv_[16];
  uint8_t chain_[16];      // built-in encryptor: the last ciphertext block
};

// The built-in AES-128-CBC encryption (FIPS-197, byte-oriented, slow but
// plain): encrypts `length` bytes (a multiple of 16) in place, chaining from
// and updating `chain`.
void ZorAesCbcEncryptBuiltin(const uint8_t key[16], uint8_t chain[16], uint8_t* data,
                             size_t length);
