// Key derivation: against a reference built from a standard SHA-1 (libcrypto
// natively) for every input length in both modes, a model of the in-place
// rewriting for long inputs, the password conversion, the decryptor hand-off
// and the four-entry cache.
#include "crypt/key_deriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/sha1.h"
#include "crypt_oracle.h"

#ifdef ZOR_WIN32
#include <windows.h>
#endif

namespace {

const uint8_t kSalt[8] = {0x5A, 0x17, 0x00, 0xFF, 0x80, 0x01, 0x7E, 0x42};
const uint8_t kOtherSalt[8] = {0x5A, 0x17, 0x00, 0xFF, 0x80, 0x01, 0x7E, 0x43};

struct Derived {
  std::string Key;
  std::string InitVector;
  bool operator==(const Derived& o) const { return Key == o.Key && InitVector == o.InitVector; }
  bool operator!=(const Derived& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const Derived& d) {
  return os << "key " << d.Key << " iv " << d.InitVector;
}

Derived Derive(const std::string& password, const uint8_t* salt, bool inPlace) {
  AesCbcDecryptor aes;
  KeyDeriver::Derive(&aes, password.c_str(), salt, inPlace, false);
  return {oracle::ToHex(aes.Key, 16), oracle::ToHex(aes.InitVector, 16)};
}

// The hash input for an ASCII password: UTF-16 little-endian, then the salt.
std::vector<uint8_t> HashInput(const std::string& password, const uint8_t* salt) {
  std::vector<uint8_t> input;
  for (unsigned char c : password) {
    input.push_back(c);
    input.push_back(0);
  }
  if (salt != nullptr) input.insert(input.end(), salt, salt + 8);
  return input;
}

// The derivation written out plainly over a standard SHA-1. With
// modelInPlace, the blocks that a hash with a 64-byte buffer would take
// straight from the input are rewritten after each pass, as in-place mode does.
Derived ReferenceDerive(std::vector<uint8_t> input, bool modelInPlace) {
  oracle::Sha1 hash;
  uint64_t total = 0;
  uint8_t iv[16];
  for (uint32_t i = 0; i < 0x40000; i++) {
    hash.Update(input.data(), input.size());
    if (modelInPlace) {
      size_t buffered = total % 64;
      if (buffered + input.size() >= 64)
        for (size_t at = 64 - buffered; at + 64 <= input.size(); at += 64)
          oracle::ScheduleTail(input.data() + at, input.data() + at);
    }
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    hash.Update(counter, 3);
    total += input.size() + 3;
    if (i % 0x4000 == 0) {
      oracle::Sha1 copy(hash);
      uint8_t digest[20];
      copy.Final(digest);
      iv[i / 0x4000] = digest[19];
    }
  }
  uint8_t digest[20], key[16];
  hash.Final(digest);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = digest[4 * k + 3 - j];
  return {oracle::ToHex(key, 16), oracle::ToHex(iv, 16)};
}

std::string PasswordOfLength(size_t n) {
  std::string p;
  for (size_t i = 0; i < n; i++) p += char('!' + (i * 7 + n) % 94);
  return p;
}

TEST(KeyDeriver, EveryLengthMatchesTheReferenceInBothModes) {
  // Copying mode is plain SHA-1 of the construction for every length; the
  // in-place mode only differs once the input reaches 66 bytes (the first
  // length at which a block is hashed where it lies even after the 3-byte
  // counter has been buffered), and then follows the rewriting model.
  struct Input {
    size_t characters;
    const uint8_t* salt;
  };
  std::vector<Input> inputs;
  for (size_t n = 1; n <= 127; n++) inputs.push_back({n, kSalt});
  for (size_t n : {1, 4, 32, 33, 34, 64, 127}) inputs.push_back({n, nullptr});
  for (const Input& in : inputs) {
    std::string password = PasswordOfLength(in.characters);
    std::vector<uint8_t> input = HashInput(password, in.salt);
    Derived plain = ReferenceDerive(input, false);
    std::string what = std::to_string(input.size()) + "-byte input";
    ASSERT_EQ(Derive(password, in.salt, false), plain) << what << " copying";
    Derived inPlace = Derive(password, in.salt, true);
    if (input.size() < 66) {
      ASSERT_EQ(inPlace, plain) << what << " in place";
    } else {
      ASSERT_NE(inPlace.Key, plain.Key) << what << " in place";
      ASSERT_EQ(inPlace, ReferenceDerive(input, true)) << what << " in place";
    }
  }
}

TEST(KeyDeriver, PortableHashPathDerivesTheSame) {
  // The long in-place cases are where a transform path could go astray.
  for (size_t n : {29, 60, 126}) {
    std::string password = PasswordOfLength(n);
    KeyDeriver::ClearCache();
    Derived automatic = Derive(password, kSalt, true);
    KeyDeriver::ClearCache();
    Sha1SelectPath(Sha1Path::Portable);
    Derived portable = Derive(password, kSalt, true);
    Sha1SelectPath(Sha1Path::Automatic);
    EXPECT_EQ(portable, automatic) << n;
    EXPECT_EQ(portable, ReferenceDerive(HashInput(password, kSalt), true)) << n;
  }
}

TEST(KeyDeriver, PasswordIsConvertedFromTheAnsiCodePage) {
#ifdef ZOR_WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "needs the Western European code page";
#endif
  // Code page 1252: 0xE9 is U+00E9, 0x80 is U+20AC.
  std::vector<uint8_t> input = {0xE9, 0x00, 0x74, 0x00, 0xAC, 0x20};
  input.insert(input.end(), kSalt, kSalt + 8);
  EXPECT_EQ(Derive("\xE9t\x80", kSalt, false), ReferenceDerive(input, false));
}

TEST(KeyDeriver, LongestPasswordKeepsEveryCharacter) {
  // 127 characters, the most the password sources give, all count (the
  // reference comparison above covers their value); longer text is cut to
  // 127 bytes rather than rejected.
  std::string longest = PasswordOfLength(127);
  EXPECT_NE(Derive(longest, kSalt, true), Derive(longest.substr(0, 126), kSalt, true));
  EXPECT_EQ(Derive(longest + "overflow", kSalt, true), Derive(longest, kSalt, true));
}

TEST(KeyDeriver, EmptyPasswordOrSkipLeavesTheDecryptorAlone) {
  AesCbcDecryptor aes;
  std::vector<uint8_t> key(16, 0x11), iv(16, 0x22);
  aes.Init(key.data(), iv.data());
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&aes),
                                    reinterpret_cast<uint8_t*>(&aes) + sizeof aes);
  uint32_t runs = KeyDeriver::DerivationsRun();
  KeyDeriver::Derive(&aes, "", kSalt, false, false);
  KeyDeriver::Derive(&aes, nullptr, kSalt, false, false);
  KeyDeriver::Derive(&aes, "secret", kSalt, false, true);
  KeyDeriver::Derive(&aes, "secret", kSalt, true, true);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&aes),
                                 reinterpret_cast<uint8_t*>(&aes) + sizeof aes),
            before);
  EXPECT_EQ(KeyDeriver::DerivationsRun(), runs);
}

TEST(KeyDeriver, DerivedKeyDecryptsFromTheStartOfTheChain) {
  // Every Derive, from the cache or not, restarts the chain at the vector.
  KeyDeriver::ClearCache();
  for (int pass = 0; pass < 2; pass++) {
    AesCbcDecryptor aes;
    uint8_t junk[32] = {};
    aes.Decrypt(junk, sizeof junk);
    KeyDeriver::Derive(&aes, "chain", kSalt, false, false);
    EXPECT_EQ(oracle::ToHex(aes.ChainBlock, 16), oracle::ToHex(aes.InitVector, 16));
#ifdef ZOR_HAVE_OPENSSL
    std::vector<uint8_t> plain(48, 0);
    for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i * 3);
    std::vector<uint8_t> cipher = oracle::AesCbc(true, aes.Key, aes.InitVector, plain);
    aes.Decrypt(cipher.data(), int32_t(cipher.size()));
    EXPECT_EQ(cipher, plain) << "pass " << pass;
#endif
  }
}

TEST(KeyDeriver, CacheHitsMissesAndRoundRobin) {
  KeyDeriver::ClearCache();
  uint32_t start = KeyDeriver::DerivationsRun();
  auto runs = [&] { return KeyDeriver::DerivationsRun() - start; };

  Derived first = Derive("alpha", kSalt, false);
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(Derive("alpha", kSalt, false), first);
  EXPECT_EQ(runs(), 1u) << "same password, salt and mode come from the cache";

  // Each of these differs in one part of the cache key and must derive anew.
  struct Miss {
    const char* what;
    const char* password;
    const uint8_t* salt;
    bool inPlace;
  } misses[] = {
      {"other salt", "alpha", kOtherSalt, false},
      {"no salt", "alpha", nullptr, false},
      {"other mode", "alpha", kSalt, true},
  };
  for (const Miss& m : misses) {
    uint32_t before = runs();
    Derived d = Derive(m.password, m.salt, m.inPlace);
    EXPECT_EQ(runs(), before + 1) << m.what;
    if (m.salt != nullptr && !m.inPlace) {
      EXPECT_NE(d, first) << m.what;
    }
  }
  // Four entries now: alpha with kSalt, kOtherSalt, no salt, in place. A
  // fifth distinct derivation replaces entry 0 (alpha, kSalt, copying).
  Derive("beta", kSalt, false);
  EXPECT_EQ(runs(), 5u);
  Derive("alpha", kOtherSalt, false);
  Derive("alpha", nullptr, false);
  Derive("alpha", kSalt, true);
  EXPECT_EQ(runs(), 5u) << "entries 1 to 3 survive";
  EXPECT_EQ(Derive("alpha", kSalt, false), first);
  EXPECT_EQ(runs(), 6u) << "entry 0 was replaced";
  // That sixth derivation went to entry 1 (alpha, kOtherSalt).
  Derive("alpha", nullptr, false);
  EXPECT_EQ(runs(), 6u);
  Derive("alpha", kOtherSalt, false);
  EXPECT_EQ(runs(), 7u);
}

}  // namespace
