// The extraction job's decryption: the entry cipher that its packed stream
// decrypts encrypted entries with, and the header decryptor that its archive
// readers use for archives whose block headers are encrypted. Both are AES-128
// in CBC mode keyed through KeyDeriver. The stream and the reader only know
// the small interfaces they declare (PackedCipher, HeaderDecryptor), so that
// neither depends on crypt/; the job plugs these in.
#pragma once
#include "archive/header_decryptor.h"
#include "crypt/aes.h"
#include "extract/extract_ui.h"
#include "unpack/packed_source.h"

// Forgets every key derived during the run (the key cache), at exit.
void ForgetDerivedKeys();

class EntryCipher : public PackedCipher {
 public:
  void Derive(const char* password, const uint8_t* salt, bool hashInPlace, bool skip) override;
  void Decrypt(uint8_t* data, int32_t length) override;
  // Forgets key, vector and chain once an entry's data has been read; the
  // next encrypted entry derives (or finds in the key cache) its own.
  void Wipe() { Aes.Wipe(); }

 private:
  AesCbcDecryptor Aes;
};

class HeaderCipher : public HeaderDecryptor {
 public:
  // ui answers the header password prompt (kind PasswordForHeaders, labelled
  // with the archive's name).
  explicit HeaderCipher(ExtractUi& ui) : Ui(ui) {}
  bool AskPassword(const char* archiveName, char* password, size_t size) override;
  void StartBlock(const char* password, const uint8_t* salt, bool version36) override;
  void Decrypt(uint8_t* data, size_t length) override;

 private:
  HeaderCipher(const HeaderCipher&) = delete;
  HeaderCipher& operator=(const HeaderCipher&) = delete;

  ExtractUi& Ui;
  AesCbcDecryptor Aes;   // wiped when the cipher is destroyed
};
