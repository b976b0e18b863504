// Reader of the archive block layout: finds the marker in the module's own
// file, reads the main header and then one block header at a time.
//
// The reader never touches packed data. After ReadBlock returns an entry the
// file stands at the first byte of its data (NextBlockPos - PackedSize); the
// packed stream reads it from there, or the caller calls SeekToNextBlock.
#pragma once
#include "archive/block_heads.h"
#include "archive/header_decryptor.h"
#include "platform/disk_file.h"
#include "platform/types.h"

class HeaderBuffer;

// The seven bytes that start an archive: "Zor!" 0x1A 0x07 0x00.
const size_t kMarkerSize = 7;
// True when the kMarkerSize bytes at bytes are the archive marker.
bool IsArchiveMarker(const uint8_t* bytes);

class ArchiveReader {
 public:
  // optionsPassword: the run's 128-byte password buffer (the header password
  // is asked into it), or nullptr for a buffer of the reader's own.
  // shareArchives: open the file with ShareWrite.
  explicit ArchiveReader(char* optionsPassword = nullptr, bool shareArchives = false);
  ~ArchiveReader();

  // The archive file. Open takes the sharing the reader was made with.
  bool Open(const char* name, const WChar* wideName) { return Volume.Open(name, wideName); }
  bool Close() { return Volume.Close(); }
  bool IsOpen() const { return Volume.IsOpen(); }
  int32_t Read(void* buffer, int32_t count) { return Volume.Read(buffer, count); }
  bool Seek(int64_t offset, SeekOrigin origin) { return Volume.Seek(offset, origin); }
  int64_t Tell() { return Volume.Tell(); }
  int64_t FileSize() { return Volume.FileSize(); }
  // For whoever must keep or restore the file's position (FilePositionGuard).
  DiskFile& File() { return Volume; }

  // Finds the marker and reads the main header; true for a usable archive.
  bool OpenArchive(bool allowBadMainHeader);
  // Open, then OpenArchive (bad main header not allowed); on an unusable
  // archive shows text 120 and closes the file. False also when the file
  // cannot be opened (no report then).
  bool OpenNamedArchive(const char* name, const WChar* wideName);
  // OpenArchive; an unusable archive shows text 120 and ends the process
  // with exit code 2.
  void OpenArchiveOrExit(bool allowBadMainHeader);

  // Reads the block header at the current position. Returns its length (the
  // header bytes made available), or 0 when there is no further usable block.
  // CurBlockKind tells which kept header was filled.
  size_t ReadBlock();
  void SeekToNextBlock();
  // First block of the given type from the current position on; 0 if none
  // (an end block stops the search unless kind is KindEnd).
  size_t FindBlock(uint8_t kind);
  // First service sub-block with exactly this name before the end block.
  size_t FindSubBlock(const char* name);

  bool IsDirectory() const;
  bool IsVolumeLabel() const;
  void NormaliseAttributes();

  // Called every 128 blocks by FindBlock to keep the user interface alive.
  typedef void (*YieldHook)();
  static void SetYieldHook(YieldHook hook);

  char* OptionsPassword;             // kPasswordSize bytes
  HeaderDecryptor* Decryptor;        // nullptr: encrypted headers unreadable

  uint32_t MarkerPos;
  int64_t CurBlockPos;
  int64_t NextBlockPos;
  uint8_t CurBlockKind;

  BlockHead Block;                   // prefix of the last block read
  ArchiveHead Main;
  EntryHead Entry;                   // last file or folder entry
  EntryHead Service;                 // last service sub-block
  EndHead End;
  uint16_t LastHeadCheck;

  bool IsVolume;
  bool IsSolid;
  bool HasComment;
  bool HeadersEncrypted;
  bool NotFirstVolume;
  bool BrokenHeader;

  char FirstVolumeName[kPathSize];
  WChar FirstVolumeNameW[kPathSize];

  uint8_t HeaderSalt[kSaltSize];     // salt of the current encrypted header

 private:
  bool FindMarker();
  void ScanFirstBlocks();
  uint8_t* HeaderStorage();
  bool StartEncryptedBlock();
  void ReadMainHead(HeaderBuffer& head);
  void ReadEndHead(HeaderBuffer& head);
  bool ReadEntryHead(HeaderBuffer& head, EntryHead& e, bool service);
  void ReadName(HeaderBuffer& head, EntryHead& e, bool service);
  void ReadExtendedTimes(HeaderBuffer& head, EntryHead& e);
  void ReportBrokenEntry(EntryHead& e);
  bool HasZeroReservedTail();

  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  DiskFile Volume;                   // the archive file being read
  char OwnPassword[kPasswordSize];
  uint8_t* HeaderBytes;              // room for one header, made on first use
};
