// AES-128-CBC decryption on arbitrary keys, vectors, data and lengths: the
// table-driven and the hardware paths must agree, decryption in pieces must
// equal one call, and nothing past the whole blocks may change.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "crypt/aes.h"

namespace {

std::vector<uint8_t> DecryptWith(AesPath path, const uint8_t* key, const uint8_t* iv,
                                 const uint8_t* data, size_t size, size_t piece) {
  AesSelectPath(path);
  std::vector<uint8_t> out(data, data + size);
  AesCbcDecryptor aes;
  aes.Init(key, iv);
  for (size_t at = 0; at < size;) {
    size_t n = size - at < piece ? size - at : piece;
    int32_t done = aes.Decrypt(out.data() + at, int32_t(n));
    if (done != int32_t(n / 16 * 16)) abort();
    if (done == 0) break;
    at += size_t(done);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 33) return 0;
  const uint8_t* key = data;
  const uint8_t* iv = data + 16;
  size_t piece = 16 * (size_t(data[32] % 8) + 1);
  data += 33;
  size -= 33;
  std::vector<uint8_t> whole = DecryptWith(AesPath::Portable, key, iv, data, size, size + 16);
  // The tail after the last whole block stays as it was.
  size_t blocks = size / 16 * 16;
  if (size > blocks && memcmp(whole.data() + blocks, data + blocks, size - blocks) != 0) abort();
  if (DecryptWith(AesPath::Portable, key, iv, data, size, piece) != whole) abort();
  if (AesHardwareAvailable()) {
    if (DecryptWith(AesPath::Hardware, key, iv, data, size, size + 16) != whole) abort();
    if (DecryptWith(AesPath::Hardware, key, iv, data, size, piece) != whole) abort();
  }
  AesSelectPath(AesPath::Automatic);
  return 0;
}
