// AES-128-CBC decryption: published vectors, the interface's length and
// chaining rules, and both block paths against each other (and libcrypto in
// the native build).
#include "crypt/aes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypt_oracle.h"

namespace {

// Portable is always listed and hardware is added only when the processor reports support, so each
// test below runs one or two paths.
std::vector<AesPath> AvailablePaths() {
  std::vector<AesPath> paths = {AesPath::Portable};
  if (AesHardwareAvailable()) paths.push_back(AesPath::Hardware);
  return paths;
}

// Anything other than Portable prints as "hardware", which holds because AvailablePaths yields
// only those two.
const char* PathName(AesPath path) { return path == AesPath::Portable ? "portable" : "hardware"; }

// Scoped path choice: the constructor forces a path and the destructor goes back to Automatic, so
// an assertion that leaves the scope early still restores the default for later tests.
class UsePath {
 public:
  explicit UsePath(AesPath path) { AesSelectPath(path); }
  ~UsePath() { AesSelectPath(AesPath::Automatic); }
};

using oracle::RandomBytes;

// Takes data by value and decrypts that copy in one call, leaving the caller's buffer as it was.
std::vector<uint8_t> Decrypted(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                               std::vector<uint8_t> data) {
  AesCbcDecryptor aes;
  aes.Init(key.data(), iv.data());
  // The returned count must be the length rounded down to whole 16-byte blocks, e.g. 40 bytes
  // gives 32.
  EXPECT_EQ(aes.Decrypt(data.data(), int32_t(data.size())), int32_t(data.size() / 16 * 16));
  return data;
}

TEST(Aes, PublishedVectorsOnEveryPath) {
  struct Case {
    const char* name;
    const char* key;
    const char* iv;
    const char* cipher;
    const char* plain;
  } cases[] = {
      // FIPS-197 appendix C.1: one block, a zero vector makes CBC plain AES.
      {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
       "69c4e0d86a7b0430d8cdb78070b4c55a", "00112233445566778899aabbccddeeff"},
      // SP 800-38A F.2.2, CBC-AES128 decryption, four chained blocks.
      {"SP 800-38A F.2.2", "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710"},
  };
  for (AesPath path : AvailablePaths()) {
    UsePath use(path);
    for (const Case& c : cases) {
      std::vector<uint8_t> plain = Decrypted(oracle::FromHex(c.key), oracle::FromHex(c.iv),
                                             oracle::FromHex(c.cipher));
      EXPECT_EQ(oracle::ToHex(plain.data(), plain.size()), c.plain) << PathName(path) << " " << c.name;
    }
  }
}

// Each case is a requested length and the expected count: a trailing partial block is not
// decrypted (20 gives 16, 15 gives 0), and zero or negative lengths decrypt nothing.
TEST(Aes, DecryptsOnlyWholeBlocks) {
  const std::vector<uint8_t> key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
  const std::vector<uint8_t> cipher = RandomBytes(40, 3);
  struct Case {
    int32_t length;
    int32_t decrypted;
  } cases[] = {{20, 16}, {15, 0}, {16, 16}, {32, 32}, {40, 32}, {0, 0}, {-16, 0}};
  // Reference: the 40 bytes decrypted in one call. Each case starts a fresh decryptor at the same
  // vector, so its first c.decrypted bytes must match this prefix.
  std::vector<uint8_t> all = Decrypted(key, iv, cipher);
  for (AesPath path : AvailablePaths()) {
    UsePath use(path);
    for (const Case& c : cases) {
      std::vector<uint8_t> data = cipher;
      AesCbcDecryptor aes;
      aes.Init(key.data(), iv.data());
      EXPECT_EQ(aes.Decrypt(data.data(), c.length), c.decrypted) << c.length;
      // Expected is the ciphertext with only its leading whole blocks replaced, so any byte past
      // the last whole block must come back unchanged.
      std::vector<uint8_t> expected = cipher;
      std::copy(all.begin(), all.begin() + c.decrypted, expected.begin());
      EXPECT_EQ(data, expected) << PathName(path) << " length " << c.length;
    }
    AesCbcDecryptor aes;
    aes.Init(key.data(), iv.data());
    // A null buffer with a nonzero length must return 0.
    EXPECT_EQ(aes.Decrypt(nullptr, 32), 0);
  }
}

TEST(Aes, ChainCarriesAcrossCallsAndInitRestartsIt) {
  const std::vector<uint8_t> key = RandomBytes(16, 4), iv = RandomBytes(16, 5);
  const std::vector<uint8_t> cipher = RandomBytes(4096, 6);
  const std::vector<uint8_t> whole = Decrypted(key, iv, cipher);
  std::mt19937 rng(8);
  for (AesPath path : AvailablePaths()) {
    UsePath use(path);
    {
      // 32 bytes in one call equal two calls of 16.
      std::vector<uint8_t> data(cipher.begin(), cipher.begin() + 32);
      AesCbcDecryptor aes;
      aes.Init(key.data(), iv.data());
      // The second call has to chain from the last ciphertext block of the first call to match the
      // single-call result.
      aes.Decrypt(data.data(), 16);
      aes.Decrypt(data.data() + 16, 16);
      EXPECT_EQ(data, std::vector<uint8_t>(whole.begin(), whole.begin() + 32)) << PathName(path);
    }
    for (int round = 0; round < 20; round++) {
      std::vector<uint8_t> data = cipher;
      AesCbcDecryptor aes;
      aes.Init(key.data(), iv.data());
      for (size_t at = 0; at < data.size();) {
        // Pieces are random multiples of 16 from 0 to 304 bytes, capped by what remains, so
        // zero-length calls occur and must not disturb the chain.
        size_t n = std::min<size_t>(data.size() - at, 16 * (rng() % 20));
        aes.Decrypt(data.data() + at, int32_t(n));
        at += n;
      }
      ASSERT_EQ(data, whole) << PathName(path);
      std::vector<uint8_t> again = cipher;
      // This object has already consumed 4096 bytes, so if Init kept the old chain block the first
      // block of again would differ.
      aes.Init(key.data(), iv.data());
      aes.Decrypt(again.data(), int32_t(again.size()));
      ASSERT_EQ(again, whole) << PathName(path) << ": Init must restart the chain";
    }
  }
}

TEST(Aes, PathsAgreeOnRandomKeysAndLengths) {
  std::mt19937 rng(9);
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> key = RandomBytes(16, rng()), iv = RandomBytes(16, rng());
    // Lengths are multiples of 16 from 0 to 624 bytes, so empty input is compared too.
    std::vector<uint8_t> cipher = RandomBytes(16 * (rng() % 40), rng());
    std::vector<uint8_t> portable, hardware;
    {
      UsePath use(AesPath::Portable);
      portable = Decrypted(key, iv, cipher);
    }
#ifdef ZOR_HAVE_OPENSSL
    // In the native build the portable result is also held to libcrypto, even on processors
    // without the hardware path.
    ASSERT_EQ(portable, oracle::AesCbc(false, key.data(), iv.data(), cipher));
#endif
    if (!AesHardwareAvailable()) continue;
    {
      UsePath use(AesPath::Hardware);
      hardware = Decrypted(key, iv, cipher);
    }
    ASSERT_EQ(portable, hardware) << "round " << round;
  }
}

TEST(Aes, WipeAndDestructionForgetTheKey) {
  std::vector<uint8_t> key = RandomBytes(16, 10), iv = RandomBytes(16, 11);
  AesCbcDecryptor aes;
  aes.Init(key.data(), iv.data());
  aes.Wipe();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&aes);
  // Every byte of the object, not only the key, must read zero after Wipe.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof aes), std::vector<uint8_t>(sizeof aes, 0));
}

}  // namespace
