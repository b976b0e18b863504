// Reference implementations for the crypt tests: libcrypto in the native
// build; in the Windows build, where there is none, published vectors carry
// the weight and SHA-1 falls back to our own copying mode (itself checked
// against the published vectors).
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/sha1.h"

#ifdef ZOR_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace oracle {

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Reproducible test data.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// Streaming SHA-1 whose state can be copied, as the derivation needs.
class Sha1 {
 public:
#ifdef ZOR_HAVE_OPENSSL
  Sha1() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha1(), nullptr); }
  Sha1(const Sha1& other) : ctx_(EVP_MD_CTX_new()) { EVP_MD_CTX_copy_ex(ctx_, other.ctx_); }
  ~Sha1() { EVP_MD_CTX_free(ctx_); }
  void Update(const void* p, size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  void Final(uint8_t digest[20]) {
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_, digest, &size);
  }
 private:
  EVP_MD_CTX* ctx_;
#else
  Sha1() { ctx_.Init(); }
  void Update(const void* p, size_t n) {
    // Copying mode never writes, but the interface takes writable data.
    ctx_.Update(const_cast<void*>(p), n, false);
  }
  void Final(uint8_t digest[20]) {
    uint32_t words[5];
    ctx_.Final(words, false);
    Sha1DigestBytes(words, digest);
  }
 private:
  Sha1Context ctx_;
#endif
  Sha1& operator=(const Sha1&) = delete;
};

inline std::vector<uint8_t> Sha1Of(const std::vector<uint8_t>& data) {
  Sha1 h;
  h.Update(data.data(), data.size());
  std::vector<uint8_t> digest(20);
  h.Final(digest.data());
  return digest;
}

// What the in-place transform leaves in a 64-byte block: W[64..79] of its
// schedule, each word little-endian, written to out (which may be block).
inline void ScheduleTail(const uint8_t* block, uint8_t* out) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
           uint32_t(block[4 * t + 2]) << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  for (int t = 64; t < 80; t++)
    for (int j = 0; j < 4; j++) out[4 * (t - 64) + j] = uint8_t(w[t] >> (8 * j));
}

#ifdef ZOR_HAVE_OPENSSL
// AES-128-CBC through libcrypto, no padding.
inline std::vector<uint8_t> AesCbc(bool encrypt, const uint8_t key[16], const uint8_t iv[16],
                                   const std::vector<uint8_t>& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, tail = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + tail));
  return out;
}
#endif

}  // namespace oracle
