// What the reader and its header buffer need to read encrypted block
// headers. It sits below both, so that neither has to know the other.
#pragma once
#include "platform/types.h"

// Decryption of block headers in archives whose main header has
// MainHeadersEncrypted. The reader only needs these three steps; whoever
// runs the reader supplies them (the password prompt and the key derivation
// live above this layer). Without one, such archives end at the first
// encrypted header.
class HeaderDecryptor {
 public:
  virtual ~HeaderDecryptor() {}
  // Asks the user for the header password of archiveName into password
  // (size bytes). False when the user cancelled.
  virtual bool AskPassword(const char* archiveName, char* password, size_t size) = 0;
  // Starts a fresh CBC chain with the key and IV derived from the password
  // and the block's salt. version36: the archive's CryptVersion is 36 or more.
  virtual void StartBlock(const char* password, const uint8_t* salt, bool version36) = 0;
  // Decrypts length bytes (a multiple of 16) in place, continuing the chain.
  virtual void Decrypt(uint8_t* data, size_t length) = 0;
};
