// The records of the block layout as the reader keeps them: the common
// prefix of every block header, the main, entry and end headers, and the
// type and flag values they carry.
#pragma once
#include "platform/file_stamp.h"
#include "platform/format_versions.h"
#include "platform/types.h"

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
