// AES-128 (FIPS-197) decryption in CBC mode for encrypted entries and
// encrypted block headers. The module only ever decrypts.
#pragma once
#include "platform/types.h"

class AesCbcDecryptor {
 public:
  // The first construction builds the shared lookup tables; the decryptor
  // itself starts all zero.
  AesCbcDecryptor();
  ~AesCbcDecryptor();  // wipes the key material

  // Starts a chain: ChainBlock = iv, round keys from key.
  void Init(const uint8_t key[16], const uint8_t iv[16]);
  // Decrypts the whole 16-byte blocks of `buffer` in place, continuing the
  // chain, so a stream may be fed in pieces of any multiple of 16. Bytes past
  // the last whole block are left as they are. Returns the bytes decrypted
  // (0 for no buffer or a length that is not positive).
  int32_t Decrypt(void* buffer, int32_t length);
  // Forgets key, vector and chain (all zero) once the owner is done.
  void Wipe();

  uint8_t ChainBlock[16];      // the vector after Init, then the last ciphertext block
  uint8_t RoundKeys[11][16];   // decryption order: equivalent inverse cipher
  uint8_t Key[16];             // as KeyDeriver produced it
  uint8_t InitVector[16];      // as KeyDeriver produced it

 private:
  AesCbcDecryptor(const AesCbcDecryptor&) = delete;
  AesCbcDecryptor& operator=(const AesCbcDecryptor&) = delete;
};

// Block decryption implementations: the fastest available is used unless a
// test or benchmark asks for another. Results are identical.
enum class AesPath { Automatic, Portable, Hardware };
bool AesHardwareAvailable();        // processor has the AES instructions
void AesSelectPath(AesPath path);   // Hardware falls back when unavailable
