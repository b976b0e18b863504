#include "tools/zorpack/archive_encryption.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "crypt/aes.h"
#include "crypt/key_deriver.h"
#include "platform/format_versions.h"
#include "tools/zorpack/zor_crypt_encode.h"

namespace zorpack {

namespace {

const uint8_t kFirstCryptVersion = kVersionDecoded;
const uint8_t kNewHashVersion = 36;

// The hooks have no way to report a failure, and their inputs are the
// caller's own settings: a mistake there ends the program.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "zorpack: %s\n", what);
  std::abort();
}

Bytes Encrypt(const std::string& password, const Salt& salt, uint8_t version, const Bytes& plain) {
  ZorCryptEncoder encoder;
  if (!encoder.Init(password.c_str(), salt.data(), version)) {
    Fail("encryption needs a password and unpack version 29 or later");
  }
  Bytes data = plain;
  data.resize(ZorCryptEncoder::PaddedSize(data.size()), 0);
  if (!data.empty() && !encoder.Encrypt(data.data(), data.size())) {
    Fail("AES encryption failed");
  }
  return data;
}

}  // namespace

Salt RandomSalt() {
  static std::random_device source;
  Salt salt;
  for (uint8_t& b : salt) b = static_cast<uint8_t>(source());
  return salt;
}

Encryption MakeEncryption(const std::string& password, uint8_t headerVersion, std::function<Salt()> newSalt) {
  Encryption e;
  e.NewSalt = newSalt ? std::move(newSalt) : std::function<Salt()>(RandomSalt);
  e.EncryptData = [password](const Bytes& packed, const Salt& salt, uint8_t neededVersion) {
    return Encrypt(password, salt, neededVersion, packed);
  };
  e.EncryptHeader = [password, headerVersion](const Bytes& header, const Salt& salt) {
    return Encrypt(password, salt, headerVersion, header);
  };
  return e;
}

void EncryptHeaders(ArchiveWriter& writer, uint8_t headerVersion) {
  writer.Main.Flags |= kMainHeadersEncrypted | kMainCryptVersion;
  writer.Main.CryptVersion = headerVersion;
}

Bytes ZeroTailEndBlock(const std::string& password, uint8_t headerVersion, const Salt& salt, bool zeroTail) {
  if (password.empty() || headerVersion < kFirstCryptVersion) {
    Fail("an encrypted end block needs a password and version 29 or later");
  }
  AesCbcDecryptor aes;
  KeyDeriver::Derive(&aes, password.c_str(), salt.data(), headerVersion < kNewHashVersion, false);
  uint8_t iv[16];
  std::memcpy(iv, aes.InitVector, 16);
  std::mt19937_64 rng(0x5A17u ^ salt[0] ^ (uint64_t(salt[7]) << 8));
  auto decrypt = [&](const uint8_t* chain, const uint8_t* cipher, uint8_t* plain) {
    std::memcpy(plain, cipher, 16);
    std::memcpy(aes.ChainBlock, chain, 16);
    aes.Decrypt(plain, 16);
  };

  // The first unit decides the block: type, flags and length. A length
  // above 16 puts the tail in a later unit, whose bytes change nothing but
  // the header's own (already failing) check, so that the two variants
  // differ only in the tail.
  for (;;) {
    uint8_t first[16], plain[16];
    for (uint8_t& b : first) b = static_cast<uint8_t>(rng());
    decrypt(iv, first, plain);
    unsigned length = plain[5] | (plain[6] << 8);
    if (plain[2] != kKindEnd || (plain[3] & (kEndReservedTail | kEndNextVolume)) != kEndReservedTail ||
        length < 17 || length > 64)
      continue;

    size_t units = (length + 15) / 16;
    Bytes cipher(first, first + 16);
    for (size_t u = 1; u < units; u++)
      for (int i = 0; i < 16; i++) cipher.push_back(static_cast<uint8_t>(rng()));
    for (size_t i = cipher.size() - 7; i < cipher.size(); i++) cipher[i] = 0;

    // A check that happens to match would not need the excuse: both
    // variants must fail theirs.
    auto checkFails = [&](const Bytes& units16) {
      Bytes header(units16.size());
      for (size_t u = 0; u < units; u++)
        decrypt(u == 0 ? iv : &units16[16 * (u - 1)], &units16[16 * u], &header[16 * u]);
      header.resize(length);
      uint16_t stored = static_cast<uint16_t>(header[0] | (header[1] << 8));
      return ArchiveWriter::HeaderCheck(header, header.size()) != stored;
    };
    Bytes nonZero = cipher;
    nonZero[16 * units - 1] = 1;
    if (!checkFails(cipher) || !checkFails(nonZero)) continue;
    if (!zeroTail) cipher = nonZero;

    Bytes block(salt.begin(), salt.end());
    block.insert(block.end(), cipher.begin(), cipher.end());
    return block;
  }
}

}  // namespace zorpack
