// The single path of an entry's data from the archive to its destination.
//
// Input: ReadPacked reads the current entry's packed bytes from the archive,
// never past the end of its data in the current volume, moves on to the next
// volume when the entry continues there, checksums the packed bytes of a
// split entry and decrypts in place. Output: WriteUnpacked writes decoded
// bytes to the output file, to a caller's memory buffer or nowhere (test and
// skip), counting them and keeping the CRC-32 that the caller compares with
// the entry header. The decoders and the stored copy use only these two.
// After each read and write the stream asks its hook whether to go on.
#pragma once
#include "platform/disk_file.h"
#include "platform/types.h"
#include "unpack/packed_source.h"
#include "unpack/unpack_hook.h"

class PackedStream {
 public:
  PackedStream();
  virtual ~PackedStream();

  // Every per-entry field back to its start value; VolumeSize and the memory
  // buffer stay as they are.
  void Reset();
  // Stores each argument that is given; nullptr leaves the field unchanged.
  void SetSources(PackedSource* archive, DiskFile* output);
  void SetMemoryOutput(uint8_t* buffer, uint32_t capacity);
  // Keys the cipher for the next entry. version: the entry's unpack version,
  // 0 for an entry that is not encrypted.
  void SetDecryption(uint32_t version, const char* password, const uint8_t* salt, bool version36);
  // The cipher that SetDecryption keys; borrowed. Without one, encrypted
  // data passes through undecrypted (and fails its CRC check).
  void SetCipher(PackedCipher* cipher) { Cipher = cipher; }
  // Where progress reports go (borrowed); nullptr, the start value, shows
  // nothing.
  void SetProgress(PackedProgress* progress) { ProgressDisplay = progress; }
  // The command letter of the run, handed on to PackedSource::SwitchVolume.
  void SetCommand(uint8_t command) { CommandCode = command; }

  // The steps by which an owner that reads one entry after another (the
  // extraction job) sets the stream up.
  //
  // A new archive whose first volume has volumeSize bytes; no entry
  // continues into a next volume yet.
  void BeginArchive(int64_t volumeSize);
  // An entry header was read: whether its data continues in the next
  // volume. A failed volume switch of an earlier entry is forgotten.
  void NoteEntrySplit(bool continuesInNextVolume);
  // Readies the stream for the packedSize bytes of the current entry from
  // archive into output: counters and CRCs start afresh. skip: the data is
  // only decoded (a solid entry that is not extracted), neither written nor
  // checksummed. SetDecryption keys the entry's cipher separately.
  void BeginEntry(PackedSource* archive, DiskFile* output, int64_t packedSize, bool skip);
  // The entry's data has been read: its output is no longer the stream's.
  void EndEntry() { Output = nullptr; }
  // The archive is done: the stream lets go of its source and output.
  void EndArchive();

  // Asked after every read and write (borrowed; nullptr: never stop).
  void SetHook(UnpackHook* hook) { Hook = hook; }
  // The hook said stop: from then on reads fail and writes are dropped,
  // until Reset.
  bool Cancelled() const { return Stopped; }

  // Up to count bytes of the entry's packed data into buffer: the bytes
  // delivered, 0 at the end of the entry's data, -1 on failure or when the
  // hook said stop (what was read is then dropped).
  int32_t ReadPacked(uint8_t* buffer, int32_t count);
  // Hands count decoded bytes to the destination.
  void WriteUnpacked(const uint8_t* data, uint32_t count);
  // The stored method: copies the packed data through in 64 KiB blocks,
  // passing at most unpackedSize bytes on (no limit when it is negative).
  UnpackResult CopyStored(int64_t unpackedSize);

  // Input side.
  PackedSource* Archive;
  int64_t PackedLeft;
  bool ContinuesInNextVolume;
  bool VolumeSwitchFailed;
  uint8_t CommandCode;
  uint64_t PackedRead;
  uint32_t PackedCrc;
  int64_t VolumeSize;
  bool ShowProgress;
  uint32_t DecryptVersion;

  // Output side.
  DiskFile* Output;
  bool MemoryOutput;
  uint8_t* MemoryPointer;
  uint32_t MemoryLeft;
  bool SkipWrite;
  bool SkipChecksum;
  uint64_t UnpackedWritten;
  uint32_t UnpackedCrc;

 private:
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  void DecryptRead(uint8_t* buffer, int32_t delivered, int32_t requested);
  // Progress of the current entry: the volume's size, the position within
  // it, the entry's unpacked size and the bytes written so far.
  void ReportProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
                      uint64_t written) {
    if (ProgressDisplay == nullptr) return;
    ProgressDisplay->UpdateProgress(volumeSize, position, entrySize, written);
  }

  // Asks the hook; remembers a stop.
  bool KeepGoing();

  PackedCipher* Cipher;
  PackedProgress* ProgressDisplay;
  UnpackHook* Hook;
  bool Stopped;
  uint8_t* CopyBuffer;   // the stored copy's block, made on first use
};
