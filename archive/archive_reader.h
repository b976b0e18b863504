// Reader of the archive block layout: finds the marker in the module's own
// file, reads the main header and then one block header at a time.
//
// The reader never touches packed data. After ReadBlock returns an entry the
// file stands at the first byte of its data (NextBlockPos - PackedSize); the
// packed stream reads it from there, or the caller calls SeekToNextBlock.
#pragma once
#include "platform/disk_file.h"
#include "platform/file_stamp.h"
#include "platform/types.h"
#include "platform/format_versions.h"

class HeaderBuffer;

// The seven bytes that start an archive: "Zor!" 0x1A 0x07 0x00.
const size_t kMarkerSize = 7;
// True when the kMarkerSize bytes at bytes are the archive marker.
bool IsArchiveMarker(const uint8_t* bytes);

// Block types.
enum : uint8_t {
  KindMain = 0x73,
  KindEntry = 0x74,
  KindOldComment = 0x75,
  KindService = 0x7A,
  KindEnd = 0x7B,
};

// Main header flags.
enum : uint16_t {
  MainVolume = 0x0001,
  MainComment = 0x0002,
  MainSolid = 0x0008,
  MainNewNumbering = 0x0010,
  MainHeadersEncrypted = 0x0080,
  MainFirstVolume = 0x0100,
  MainCryptVersion = 0x0200,
};

// Entry and service sub-block flags.
enum : uint16_t {
  EntrySplitBefore = 0x0001,
  EntrySplitAfter = 0x0002,
  EntryEncrypted = 0x0004,
  EntryShortCheck = 0x0008,
  EntrySolid = 0x0010,
  EntryDirMask = 0x00E0,
  EntryHighSizes = 0x0100,
  EntryUnicode = 0x0200,
  EntrySalt = 0x0400,
  EntryVersion = 0x0800,
  EntryExtTime = 0x1000,
  BlockHasData = 0x8000,
};

// End block flags.
enum : uint16_t {
  EndNextVolume = 0x0001,
  EndDataCrc = 0x0002,
  EndReservedTail = 0x0004,
  EndVolumeIndex = 0x0008,
};

const size_t kSaltSize = 8;
// MethodCode of data stored without compression.
const uint8_t kMethodStored = 0x30;
// Unpack version from which headers and entries use the newer key derivation
// and the newest header-encryption version the reader accepts.
const uint8_t kMaxCryptVersion = kVersionDecodedNewCrypt;

struct BlockHead {
  uint16_t HeaderCheck;
  uint8_t Kind;
  uint16_t BlockFlags;
  uint16_t HeaderLength;
};

struct ArchiveHead : BlockHead {
  uint16_t Reserved16;
  uint32_t Reserved32;
  uint8_t CryptVersion;   // only with MainCryptVersion, 0 otherwise
};

// Files, folders (type 0x74) and service sub-blocks (type 0x7A).
struct EntryHead : BlockHead {
  uint32_t PackedSizeLow;
  uint32_t UnpackedSizeLow;
  uint8_t SourceOs;
  uint32_t DataCrc;
  uint32_t DosTime;
  uint8_t NeededVersion;
  uint8_t MethodCode;       // kMethodStored when not compressed
  uint16_t NameLength;
  uint32_t Attributes;
  uint32_t PackedSizeHigh;
  uint32_t UnpackedSizeHigh;
  uint64_t PackedSize;
  uint64_t UnpackedSize;    // 0x7FFFFFFF00000000 when the size is unknown
  char Name[kPathSize];     // OEM code page, separators '\' (sub-blocks: as read)
  WChar NameW[kPathSize];   // empty when the entry has no Unicode name
  uint8_t Salt[kSaltSize];
  FileStamp ModTime;
  FileStamp CreateTime;     // Year 0: absent
  FileStamp AccessTime;
  FileStamp ArchiveTime;
  // Service sub-blocks only: the bytes after the name (the stream name of
  // "STM", for example); nullptr and 0 when there are none. Owned by the reader.
  uint8_t* ServiceData;
  size_t ServiceDataSize;
};

struct EndHead : BlockHead {
  uint32_t ArchiveDataCrc;
  uint16_t VolumeIndex;
};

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

class ArchiveReader : public DiskFile {
 public:
  // optionsPassword: the run's 128-byte password buffer (the header password
  // is asked into it), or nullptr for a buffer of the reader's own.
  // shareArchives: open the file with ShareWrite.
  explicit ArchiveReader(char* optionsPassword = nullptr, bool shareArchives = false);
  ~ArchiveReader() override;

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

  char OwnPassword[kPasswordSize];
  uint8_t* HeaderBytes;              // room for one header, made on first use
};
