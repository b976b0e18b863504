#include "extract/job_crypt.h"

#include "crypt/key_deriver.h"

namespace {

// Header reads come in whole cipher units of at most one header plus its
// rounding; the decryptor takes a signed 32-bit count.
const size_t kLargestDecrypt = 0x7FFFFFF0;

}  // namespace

void EntryCipher::Derive(const char* password, const uint8_t* salt, bool hashInPlace, bool skip) {
  KeyDeriver::Derive(&Aes, password, salt, hashInPlace, skip);
}

void EntryCipher::Decrypt(uint8_t* data, int32_t length) { Aes.Decrypt(data, length); }

bool HeaderCipher::AskPassword(const char* archiveName, char* password, size_t size) {
  return Ui.AskPassword(PasswordForHeaders, archiveName, password, size);
}

// Every header has a salt of its own, so every header starts a new chain.
// Archives with a CryptVersion below 36 use the older hash mode.
void HeaderCipher::StartBlock(const char* password, const uint8_t* salt, bool version36) {
  KeyDeriver::Derive(&Aes, password, salt, !version36, false);
}

void HeaderCipher::Decrypt(uint8_t* data, size_t length) {
  if (length > kLargestDecrypt) length = kLargestDecrypt;
  Aes.Decrypt(data, static_cast<int32_t>(length));
}

void ForgetDerivedKeys() { KeyDeriver::ClearCache(); }
