#include "unpack/packed_stream.h"

#include "platform/crc32.h"
#include "platform/memory.h"
#include "platform/format_versions.h"

namespace {

// Block size of the stored copy. Encrypted data is read in multiples of the
// 16-byte cipher block, and this is one.
const int32_t kCopyBlock = 0x10000;

// Unpack versions below this one carry no encryption this module can read.
const uint32_t kFirstCryptVersion = kVersionDecoded;

}  // namespace

PackedStream::PackedStream()
    : Archive(nullptr),
      VolumeSize(0),
      MemoryPointer(nullptr),
      MemoryLeft(0),
      Cipher(nullptr),
      ProgressDisplay(nullptr),
      Hook(nullptr),
      Stopped(false),
      CopyBuffer(nullptr) {
  Reset();
}

PackedStream::~PackedStream() { MemFree(CopyBuffer); }

void PackedStream::Reset() {
  Archive = nullptr;
  PackedLeft = 0;
  ContinuesInNextVolume = false;
  VolumeSwitchFailed = false;
  CommandCode = 0;
  PackedRead = 0;
  PackedCrc = 0xFFFFFFFF;
  ShowProgress = true;
  DecryptVersion = 0;
  Output = nullptr;
  MemoryOutput = false;
  SkipWrite = false;
  SkipChecksum = false;
  UnpackedWritten = 0;
  UnpackedCrc = 0xFFFFFFFF;
  Stopped = false;
}

void PackedStream::SetSources(PackedSource* archive, DiskFile* output) {
  if (archive != nullptr) Archive = archive;
  if (output != nullptr) Output = output;
}

void PackedStream::SetMemoryOutput(uint8_t* buffer, uint32_t capacity) {
  MemoryOutput = true;
  MemoryPointer = buffer;
  MemoryLeft = capacity;
}

void PackedStream::BeginArchive(int64_t volumeSize) {
  VolumeSize = volumeSize;
  ContinuesInNextVolume = false;
}

void PackedStream::NoteEntrySplit(bool continuesInNextVolume) {
  ContinuesInNextVolume = continuesInNextVolume;
  VolumeSwitchFailed = false;
}

void PackedStream::BeginEntry(PackedSource* archive, DiskFile* output, int64_t packedSize,
                              bool skip) {
  PackedRead = 0;
  UnpackedWritten = 0;
  UnpackedCrc = 0xFFFFFFFF;
  PackedCrc = 0xFFFFFFFF;
  PackedLeft = packedSize;
  SetSources(archive, output);
  MemoryOutput = false;
  SkipWrite = skip;
  SkipChecksum = skip;
}

void PackedStream::EndArchive() {
  Archive = nullptr;
  Output = nullptr;
}

void PackedStream::SetDecryption(uint32_t version, const char* password, const uint8_t* salt,
                                 bool version36) {
  bool hasPassword = password != nullptr && password[0] != 0;
  DecryptVersion = hasPassword ? version : 0;
  if (Cipher != nullptr && hasPassword) {
    Cipher->Derive(password, salt, !version36, version < kFirstCryptVersion);
  }
}

int32_t PackedStream::ReadPacked(uint8_t* buffer, int32_t count) {
  if (Stopped) return -1;
  const int32_t requested = count > 0 ? count : 0;
  count = requested;
  int32_t total = 0;
  bool failed = false;
  uint8_t* cursor = buffer;
  while (count > 0) {
    // Never past the entry's data in this volume. A size beyond 2^63 from a
    // hostile header comes out negative and means "nothing left".
    int64_t chunk = count;
    if (PackedLeft < chunk) chunk = PackedLeft > 0 ? PackedLeft : 0;
    if (Archive == nullptr || !Archive->SourceIsOpen()) return -1;
    int32_t last = chunk > 0 ? Archive->ReadSource(cursor, static_cast<int32_t>(chunk)) : 0;
    if (last < 0) {
      // Nothing was read: the counters stay as they are.
      failed = true;
      break;
    }
    if (last > 0 && Archive->DataSplitsAfter()) PackedCrc = Crc32Update(PackedCrc, cursor, last);
    PackedRead += static_cast<uint64_t>(last);
    total += last;
    cursor += last;
    count -= last;
    PackedLeft -= last;
    // A short read ends the call; so does the end of an entry that does not
    // continue. A volume read to its exact end is left at once, so that the
    // counters already describe the next one when the call returns.
    if (PackedLeft != 0 || !ContinuesInNextVolume) break;
    if (!Archive->SwitchVolume(*this, CommandCode)) {
      VolumeSwitchFailed = true;
      return -1;
    }
  }
  if (Archive != nullptr && ShowProgress) {
    ReportProgress(static_cast<uint64_t>(VolumeSize),
                   static_cast<uint64_t>(Archive->BlockPosition()) + PackedRead,
                   Archive->EntryUnpackedSize(), UnpackedWritten);
  }
  if (failed) {
    KeepGoing();
    return -1;
  }
  if (DecryptVersion != 0) DecryptRead(buffer, total, requested);
  return KeepGoing() ? total : -1;
}

bool PackedStream::KeepGoing() {
  if (Hook != nullptr && !Hook->KeepGoing()) Stopped = true;
  return !Stopped;
}

// The cipher works on whole 16-byte blocks: a short last piece is decrypted
// with the garbage that follows it up to the block's end. The callers ask for
// multiples of 16, but the rounding never reaches past what the caller asked
// for, so a misaligned request cannot make it write beyond the buffer.
void PackedStream::DecryptRead(uint8_t* buffer, int32_t delivered, int32_t requested) {
  int32_t length = (delivered + 15) & ~15;
  if (length > requested) length = requested & ~15;
  if (Cipher != nullptr && length > 0) Cipher->Decrypt(buffer, length);
}

void PackedStream::WriteUnpacked(const uint8_t* data, uint32_t count) {
  if (Stopped) return;
  if (MemoryOutput) {
    // A block that does not fit is dropped whole; the counters and the CRC
    // still advance, so the caller's CRC comparison notices.
    if (count <= MemoryLeft) {
      MemCopy(MemoryPointer, data, count);
      MemoryPointer += count;
      MemoryLeft -= count;
    }
  } else if (!SkipWrite && Output != nullptr) {
    Output->Write(data, count);
  }
  UnpackedWritten += count;
  if (!SkipChecksum) UnpackedCrc = Crc32Update(UnpackedCrc, data, count);
  KeepGoing();
}

UnpackResult PackedStream::CopyStored(int64_t unpackedSize) {
  if (CopyBuffer == nullptr) {
    CopyBuffer = static_cast<uint8_t*>(MemAlloc(kCopyBlock));
    if (CopyBuffer == nullptr) return UnpackResult::OutOfMemory;
  }
  int64_t outstanding = unpackedSize;
  for (;;) {
    int32_t got = ReadPacked(CopyBuffer, kCopyBlock);
    if (got <= 0) break;
    uint32_t pass = static_cast<uint32_t>(got);
    if (outstanding >= 0) {
      if (static_cast<int64_t>(pass) > outstanding) pass = static_cast<uint32_t>(outstanding);
      outstanding -= pass;
    }
    if (pass > 0) WriteUnpacked(CopyBuffer, pass);
  }
  return Stopped ? UnpackResult::Cancelled : UnpackResult::Finished;
}
