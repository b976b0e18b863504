// What the packed stream needs from the archive it reads, from the cipher
// that decrypts it and from whoever shows its progress. The stream sits
// below the archive reader and the extraction job: they plug themselves in
// through these interfaces, so that the decoders never depend on either.
#pragma once
#include "platform/types.h"

class PackedStream;

// The archive side: the open volume file and the header that governs the
// data being read (the current entry, or the service sub-block being
// unpacked).
class PackedSource {
 public:
  virtual ~PackedSource() {}
  // True while the volume file has an open handle.
  virtual bool SourceIsOpen() = 0;
  // One read of at most count bytes at the file's position: the bytes read,
  // 0 at the end of the file, -1 on a failure that the file layer did not
  // turn into a fatal exit.
  virtual int32_t ReadSource(void* buffer, int32_t count) = 0;
  // The governing header continues in the next volume (EntrySplitAfter): the
  // packed bytes of this volume are then checksummed for the volume switch.
  virtual bool DataSplitsAfter() = 0;
  // Offset of the governing header in this volume (CurBlockPos), so that
  // progress counts from where the entry starts.
  virtual int64_t BlockPosition() = 0;
  // Unpacked size of the governing entry, for progress reports.
  virtual uint64_t EntryUnpackedSize() = 0;
  // Opens the next volume and places it at the continuing data. Before it
  // returns true it sets the stream's ContinuesInNextVolume, PackedLeft,
  // VolumeSize, PackedRead and PackedCrc for the new volume.
  virtual bool SwitchVolume(PackedStream& stream, uint8_t command) = 0;
};

// Decryption of packed data with the entry's key (AES-128 in CBC mode).
class PackedCipher {
 public:
  virtual ~PackedCipher() {}
  // Keys the cipher from the password and the salt (nullptr: none). Does
  // nothing when the password is empty or skip is set, so the cipher keeps
  // whatever it held.
  virtual void Derive(const char* password, const uint8_t* salt, bool hashInPlace,
                      bool skip) = 0;
  // Decrypts length bytes (a multiple of 16) in place, continuing the chain.
  virtual void Decrypt(uint8_t* data, int32_t length) = 0;
};

// Where the stream's progress goes: the owner's front end. Without one the
// stream shows nothing.
class PackedProgress {
 public:
  virtual ~PackedProgress() {}
  // Progress of the current entry: the volume's size, the position within
  // it, the entry's unpacked size and the bytes written so far.
  virtual void UpdateProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
                              uint64_t written) = 0;
};
