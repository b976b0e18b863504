// Header bytes and their field readers.
#include "archive/header_buffer.h"

#include "archive/header_decryptor.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/memory.h"

HeaderBuffer::HeaderBuffer(DiskFile& archive, uint8_t* storage, HeaderDecryptor* decryptor)
    : Available(0), Pos(0), Decrypted(0), Archive(archive), Data(storage), Decryptor(decryptor) {}

void HeaderBuffer::Fill(size_t n) {
  // Two fills make one header of at most 65535 bytes; the cap only matters
  // for a caller that asks for more, which then gets what fits.
  const size_t room = kHeaderStorageSize - 32;
  if (Available >= room) return;
  if (n > room - Available) n = room - Available;
  if (Decryptor == nullptr) {
    int32_t done = Archive.Read(Data + Available, static_cast<int32_t>(n));
    if (done > 0) Available += static_cast<size_t>(done);
    return;
  }
  // Encrypted headers come in whole cipher blocks: what the last unit left
  // over serves first, and the rest is read as further 16-byte units.
  size_t leftOver = Decrypted - Available;
  if (n > leftOver) {
    size_t units = (n - leftOver + 15) & ~static_cast<size_t>(15);
    uint8_t* at = Data + Decrypted;
    int32_t done = Archive.Read(at, static_cast<int32_t>(units));
    if (done <= 0) return;
    // A short read still decrypts whole units; the missing tail is zeros
    // rather than whatever an earlier header left in the storage.
    if (static_cast<size_t>(done) < units) MemFill(at + done, 0, units - done);
    Decryptor->Decrypt(at, units);
    Decrypted += units;
  }
  Available += n;
}

uint8_t HeaderBuffer::GetByte() {
  if (!Has(1)) return 0;
  return Data[Pos++];
}

uint16_t HeaderBuffer::GetWord() {
  if (!Has(2)) return 0;
  uint16_t value = static_cast<uint16_t>(Data[Pos] | (Data[Pos + 1] << 8));
  Pos += 2;
  return value;
}

uint32_t HeaderBuffer::GetDword() {
  if (!Has(4)) return 0;
  uint32_t value = static_cast<uint32_t>(Data[Pos]) | (static_cast<uint32_t>(Data[Pos + 1]) << 8) |
                   (static_cast<uint32_t>(Data[Pos + 2]) << 16) |
                   (static_cast<uint32_t>(Data[Pos + 3]) << 24);
  Pos += 4;
  return value;
}

void HeaderBuffer::GetBytes(void* dst, size_t n) {
  if (n == 0) return;
  if (!Has(n)) {
    MemFill(dst, 0, n);
    return;
  }
  MemCopy(dst, Data + Pos, n);
  Pos += n;
}

void HeaderBuffer::Skip(size_t n) {
  if (Has(n)) Pos += n;
}

uint32_t HeaderBuffer::Check(bool partial) const {
  if (Available <= 2) return 0xFFFFFFFFu;
  size_t end = partial ? Pos : Available;
  if (end > Available) end = Available;
  if (end <= 2) return 0xFFFFFFFFu;
  return Crc32Update(0xFFFFFFFFu, Data + 2, end - 2);
}
