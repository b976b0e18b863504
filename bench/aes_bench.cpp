// Decryption and key derivation against libcrypto: AES-128-CBC decryption
// of one 256 MiB buffer, and one key derivation (262,144 SHA-1 iterations
// plus 16 finalisations) against the same iterated hash over libcrypto's SHA-1.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "crypt/aes.h"
#include "crypt/key_deriver.h"
#include "crypt/sha1.h"

namespace {

// 256 MiB is 268,435,456 bytes. That is a whole number of 16-byte blocks, and it is below the 2^31
// limit of the signed lengths both sides take.
const size_t kAesBufferSize = size_t(256) << 20;
const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
const uint8_t kSalt[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

// Built once on first use from mt19937 seeded with 1, so both decryptors and every run see the
// same bytes.
std::vector<uint8_t>& AesBuffer() {
  static std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(kAesBufferSize);
    std::mt19937 rng(1);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
  }();
  return buffer;
}

template <AesPath kPath>
void BM_AesOurs(benchmark::State& state) {
  // The forced path stays in effect until the reset after the loop, so later benchmarks start from
  // automatic selection again.
  AesSelectPath(kPath);
  std::vector<uint8_t>& data = AesBuffer();
  AesCbcDecryptor aes;
  for (auto _ : state) {
    // Init restarts the chain from kIv on each pass, so every iteration starts from the same key
    // and IV state.
    aes.Init(kKey, kIv);
    // Decrypt takes a signed 32-bit length: 256 MiB fits.
    benchmark::DoNotOptimize(aes.Decrypt(data.data(), int32_t(data.size())));
    benchmark::ClobberMemory();
  }
  // Bytes per iteration times iterations lets the reporter print throughput.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  AesSelectPath(AesPath::Automatic);
}

void BM_AesOpenSsl(benchmark::State& state) {
  std::vector<uint8_t>& data = AesBuffer();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
    // With padding on, EVP_DecryptUpdate holds back the last block for EVP_DecryptFinal. Turning
    // it off makes the update write all 256 MiB, the same amount as ours.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_DecryptUpdate(ctx, data.data(), &n, data.data(), int(data.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Passwords of 8 and of 126 characters, both with a salt: 24- and 260-byte
// hash inputs.
std::string Password(int64_t characters) { return std::string(size_t(characters), 'p'); }

template <Sha1Path kPath>
void BM_DeriveOurs(benchmark::State& state) {
  Sha1SelectPath(kPath);
  // range(0) is the Arg value, 8 or 126 characters.
  std::string password = Password(state.range(0));
  AesCbcDecryptor aes;
  for (auto _ : state) {
    KeyDeriver::ClearCache();  // measure the derivation, not the cache
    // hashInPlace false matches the copying mode that BM_DeriveOpenSsl reproduces.
    KeyDeriver::Derive(&aes, password.c_str(), kSalt, /*hashInPlace=*/false, false);
    benchmark::DoNotOptimize(aes.Key[0]);
  }
  // Restores automatic selection for the benchmarks that follow.
  Sha1SelectPath(Sha1Path::Automatic);
}

// The same iterated hash over libcrypto's SHA-1 (copying mode's result).
void BM_DeriveOpenSsl(benchmark::State& state) {
  std::string password = Password(state.range(0));
  std::vector<uint8_t> input;
  // Each character is followed by a zero byte, a little-endian 16-bit unit, and then comes the
  // salt.
  for (char c : password) {
    input.push_back(uint8_t(c));
    input.push_back(0);
  }
  input.insert(input.end(), kSalt, kSalt + 8);
  for (auto _ : state) {
    SHA_CTX ctx;
    uint8_t iv[16], digest[20];
    SHA1_Init(&ctx);
    // There are 0x40000 = 262,144 rounds, each hashing the input and then a 3-byte little-endian
    // round counter.
    for (uint32_t i = 0; i < 0x40000; i++) {
      SHA1_Update(&ctx, input.data(), input.size());
      uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
      SHA1_Update(&ctx, counter, 3);
      // This fires at i = 0, 0x4000, ... 0x3C000, which is 16 times, and i / 0x4000 runs 0..15
      // (0x8000 fills iv[2]). Finalising a copy leaves ctx free to continue.
      if (i % 0x4000 == 0) {
        SHA_CTX copy = ctx;
        SHA1_Final(digest, &copy);
        iv[i / 0x4000] = digest[19];
      }
    }
    // The digest over all rounds is finalised last.
    SHA1_Final(digest, &ctx);
    benchmark::DoNotOptimize(iv[0]);
    benchmark::DoNotOptimize(digest[0]);
  }
}

}  // namespace

BENCHMARK(BM_AesOurs<AesPath::Automatic>)->Name("aes_cbc/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesOurs<AesPath::Portable>)->Name("aes_cbc/ours_portable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesOpenSsl)->Name("aes_cbc/openssl")->Unit(benchmark::kMillisecond);
// Each Arg adds a run named with a "/8" or "/126" suffix, and main pairs these names.
BENCHMARK(BM_DeriveOurs<Sha1Path::Automatic>)->Name("derive/ours")->Arg(8)->Arg(126)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveOurs<Sha1Path::Portable>)->Name("derive/ours_portable")->Arg(8)->Arg(126)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveOpenSsl)->Name("derive/openssl")->Arg(8)->Arg(126)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Shows whether the Automatic paths could use hardware instructions, which the ratios depend on.
  std::printf("AES instructions: %s, SHA instructions: %s\n", AesHardwareAvailable() ? "yes" : "no",
              Sha1HardwareAvailable() ? "yes" : "no");
  return RunWithRatios(argc, argv,
                       {{"aes_cbc/ours", "aes_cbc/openssl"},
                        {"aes_cbc/ours_portable", "aes_cbc/openssl"},
                        {"derive/ours/8", "derive/openssl/8"},
                        {"derive/ours/126", "derive/openssl/126"},
                        {"derive/ours_portable/8", "derive/openssl/8"},
                        {"derive/ours_portable/126", "derive/openssl/126"}});
}
