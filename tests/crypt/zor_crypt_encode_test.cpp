// The archive writer's encryption helper against the module's decryptor: what
// zorpack encrypts, the module must decrypt with the same password and salt.
#include "tools/zorpack/zor_crypt_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypt/aes.h"
#include "crypt/key_deriver.h"
#include "crypt_oracle.h"

namespace {

const uint8_t kSalt[8] = {9, 8, 7, 6, 5, 4, 3, 2};

using oracle::RandomBytes;

TEST(ZorCryptEncode, ModuleDecryptsWhatTheWriterEncrypts) {
  struct Case {
    const char* password;
    const uint8_t* salt;
    uint32_t version;
  } cases[] = {
      {"pass", kSalt, 29},
      {"pass", kSalt, 36},
      {"pass", nullptr, 29},
      // Long enough for the version 29 hash mode to change the key.
      {"a password of more than thirty-three characters", kSalt, 29},
      {"a password of more than thirty-three characters", kSalt, 36},
  };
  std::mt19937 rng(1);
  for (const Case& c : cases) {
    // The stream loop below only hands Encrypt whole blocks if PaddedSize rounds 1000 up to a
    // multiple of 16.
    const std::vector<uint8_t> plain = RandomBytes(ZorCryptEncoder::PaddedSize(1000), 2);
    std::vector<uint8_t> data = plain;
    ZorCryptEncoder encoder;
    ASSERT_TRUE(encoder.Init(c.password, c.salt, c.version));
    for (size_t at = 0; at < data.size();) {  // pieces, as a writer streams
      // Pieces are multiples of 16 from 0 to 112 bytes, zero included; the last is cut to what
      // remains.
      size_t n = std::min<size_t>(data.size() - at, 16 * (rng() % 8));
      ASSERT_TRUE(encoder.Encrypt(data.data() + at, n));
      at += n;
    }
    // This catches an encoder that leaves the data unchanged, which would otherwise pass the round
    // trip.
    EXPECT_NE(data, plain);

    AesCbcDecryptor aes;
    // Versions below 36 map to in-place derivation, so version 29 and version 36 exercise
    // different hash modes on the decrypting side.
    KeyDeriver::Derive(&aes, c.password, c.salt, c.version < 36, false);
    // Key and vector are compared before decrypting, so a derivation mismatch shows up as such.
    EXPECT_EQ(oracle::ToHex(encoder.Key(), 16), oracle::ToHex(aes.Key, 16));
    EXPECT_EQ(oracle::ToHex(encoder.InitVector(), 16), oracle::ToHex(aes.InitVector, 16));
    aes.Decrypt(data.data(), int32_t(data.size()));
    EXPECT_EQ(data, plain) << c.password << " version " << c.version;
  }
}

TEST(ZorCryptEncode, RefusesWhatCannotBeEncrypted) {
  ZorCryptEncoder encoder;
  EXPECT_FALSE(encoder.Init("", kSalt, 29));
  EXPECT_FALSE(encoder.Init("pass", kSalt, 28));
  uint8_t block[32] = {};
  // Two failed Inits came first, so a failed Init must not count as initialised.
  EXPECT_FALSE(encoder.Encrypt(block, 16)) << "not initialised";
  ASSERT_TRUE(encoder.Init("pass", kSalt, 36));
  // 20 bytes is not a whole number of blocks and is refused, while 32 is accepted.
  EXPECT_FALSE(encoder.Encrypt(block, 20));
  EXPECT_TRUE(encoder.Encrypt(block, 32));
  EXPECT_EQ(ZorCryptEncoder::PaddedSize(0), 0u);
  EXPECT_EQ(ZorCryptEncoder::PaddedSize(1), 16u);
  EXPECT_EQ(ZorCryptEncoder::PaddedSize(32), 32u);
}

TEST(ZorCryptEncode, BuiltinEncryptionMatchesTheStandard) {
  // FIPS-197 appendix C.1, as CBC with a zero vector.
  std::vector<uint8_t> key = oracle::FromHex("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> data = oracle::FromHex("00112233445566778899aabbccddeeff");
  // The zero chain acts as the vector; the call leaves the last ciphertext block in it, which is
  // checked below, so later calls can continue the chain.
  uint8_t chain[16] = {};
  ZorAesCbcEncryptBuiltin(key.data(), chain, data.data(), data.size());
  EXPECT_EQ(oracle::ToHex(data.data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(oracle::ToHex(chain, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
#ifdef ZOR_HAVE_OPENSSL
  std::mt19937 rng(3);
  for (int round = 0; round < 50; round++) {
    std::vector<uint8_t> k = RandomBytes(16, rng()), iv = RandomBytes(16, rng());
    std::vector<uint8_t> plain = RandomBytes(16 * (rng() % 10), rng());
    std::vector<uint8_t> ours = plain;
    // The encryptor updates vector in place, so a copy is passed and iv stays intact for
    // libcrypto.
    std::vector<uint8_t> vector = iv;
    ZorAesCbcEncryptBuiltin(k.data(), vector.data(), ours.data(), ours.size());
    ASSERT_EQ(ours, oracle::AesCbc(true, k.data(), iv.data(), plain));
  }
#endif
}

}  // namespace
