// The bytes of one block header as they are read, decrypted when the
// archive's headers are encrypted, and the little-endian field readers the
// block parsers use. Fields that would reach past the bytes actually read
// come out as zero, so a truncated header parses to zeros instead of
// reading stale memory.
#pragma once
#include "platform/types.h"

class DiskFile;
class HeaderDecryptor;

// Largest header plus room for the 16-byte rounding of encrypted reads.
const size_t kHeaderStorageSize = 65536 + 32;

class HeaderBuffer {
 public:
  // storage holds kHeaderStorageSize bytes; decryptor is nullptr for plain
  // headers, otherwise already started for this block's salt.
  HeaderBuffer(DiskFile& archive, uint8_t* storage, HeaderDecryptor* decryptor);

  // Appends n header bytes.
  void Fill(size_t n);
  uint8_t GetByte();
  uint16_t GetWord();
  uint32_t GetDword();
  // n zero bytes (and Pos unchanged) when fewer than n remain.
  void GetBytes(void* dst, size_t n);
  // Passes over n bytes when that many remain.
  void Skip(size_t n);
  // CRC-32 register (no final inversion) over bytes 2 up to Pos (partial)
  // or up to Available; 0xFFFFFFFF when no more than 2 bytes are there.
  uint32_t Check(bool partial) const;
  // Low 16 bits of the standard CRC-32, the form stored in HeaderCheck.
  uint16_t CheckValue(bool partial) const { return static_cast<uint16_t>(~Check(partial)); }

  size_t Available;   // header bytes usable
  size_t Pos;         // read position
  size_t Decrypted;   // bytes read from the file in 16-byte units (encrypted only)

 private:
  bool Has(size_t n) const { return Pos <= Available && n <= Available - Pos; }

  DiskFile& Archive;
  uint8_t* Data;
  HeaderDecryptor* Decryptor;
};
