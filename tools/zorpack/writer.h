// ArchiveWriter: builds archives in the block layout the module reads, with
// every header feature it understands and deliberately damaged forms for
// tests. Tests drive it directly to make precise fixtures; zorpack_main.cpp
// is its command-line front end.
//
// The writer collects blocks (header fields plus the bytes that follow the
// header) and lays them out in Build(). Compression, encryption and volume
// splitting plug in through Packer, Encryption and the block list.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/zorpack/name_encoding.h"

namespace zorpack {

// Block types and flags, as the reader knows them.
enum : uint8_t { kKindMain = 0x73, kKindEntry = 0x74, kKindOldComment = 0x75, kKindService = 0x7A, kKindEnd = 0x7B };
enum : uint16_t {
  kMainVolume = 0x0001, kMainComment = 0x0002, kMainSolid = 0x0008, kMainNewNumbering = 0x0010,
  kMainHeadersEncrypted = 0x0080, kMainFirstVolume = 0x0100, kMainCryptVersion = 0x0200,
};
enum : uint16_t {
  kEntrySplitBefore = 0x0001, kEntrySplitAfter = 0x0002, kEntryEncrypted = 0x0004, kEntryShortCheck = 0x0008,
  kEntrySolid = 0x0010, kEntryDirMask = 0x00E0, kEntryHighSizes = 0x0100, kEntryUnicode = 0x0200,
  kEntrySalt = 0x0400, kEntryVersion = 0x0800, kEntryExtTime = 0x1000, kBlockHasData = 0x8000,
};
enum : uint16_t { kEndNextVolume = 0x0001, kEndDataCrc = 0x0002, kEndReservedTail = 0x0004, kEndVolumeIndex = 0x0008 };

const uint8_t kMethodStored = 0x30;
const uint8_t kUnpackVersion = 29;
using Salt = std::array<uint8_t, 8>;

// How entry bytes become packed bytes. The default stores them. A
// compressor sets the method (0x31..0x35), the unpack version (29) and Pack,
// which sees each entry in order and whether it continues a solid stream.
struct Packer {
  uint8_t MethodCode = kMethodStored;
  uint8_t NeededVersion = kUnpackVersion;
  std::function<Bytes(const Bytes& data, bool solid)> Pack;
};

// Encryption hooks. EncryptData turns an encrypted entry's packed bytes
// into what is stored (padded to 16-byte units by the function);
// EncryptHeader does the same for one block header when the main header has
// kMainHeadersEncrypted (the writer pads the header to 16 bytes first).
// NewSalt makes the 8-byte salt of an entry or an encrypted header.
struct Encryption {
  std::function<Bytes(const Bytes& packed, const Salt& salt, uint8_t neededVersion)> EncryptData;
  std::function<Bytes(const Bytes& header, const Salt& salt)> EncryptHeader;
  std::function<Salt()> NewSalt;
};

// One of the four extended times (modification, creation, access,
// archiving). Modification takes its date from the entry's DosTime; the
// others carry their own DOS date and time.
struct ExtTime {
  bool Present = false;
  uint32_t DosTime = 0;
  bool ExtraSecond = false;
  uint8_t Precision = 0;      // sub-second bytes stored, 0..3
  uint32_t Fraction = 0;      // 100-ns units, 24 bits; the top Precision bytes are kept
};

enum class NameForm { Narrow, Utf8, Compact };

struct EntryOptions {
  std::string Name;           // narrow name (OEM bytes); '/' or '\' separators
  std::u16string NameW;       // Unicode form, used with NameForm Utf8 or Compact
  NameForm Form = NameForm::Narrow;
  std::optional<Bytes> RawName;   // stored name bytes exactly, instead of the above
  bool Unicode = false;           // kEntryUnicode with RawName

  bool Directory = false;
  uint32_t Attributes = 0x20;
  uint8_t SourceOs = 2;
  uint32_t DosTime = 0x5B8E6A4Bu;  // 2025-12-14 13:18:22
  std::optional<Packer> Packing;          // this entry's packer instead of DefaultPacker
                                          // (service sub-blocks are stored without one)
  std::optional<uint8_t> NeededVersion;   // default: the packer's (20 for folders)
  std::optional<uint8_t> MethodCode;      // default: the packer's
  uint16_t ExtraFlags = 0;        // OR-ed into the flags (split, version, ...)
  bool HighSizes = false;         // also set when a size needs more than 32 bits
  std::optional<uint64_t> UnpackedSize;   // stored instead of the data's length
  std::optional<uint64_t> PackedSize;     // stored instead of the packed length
  std::optional<uint32_t> DataCrc;        // stored instead of the data's CRC-32

  ExtTime Times[4];               // any Present sets kEntryExtTime
  std::optional<Salt> EntrySalt;  // kEntrySalt
  bool Encrypted = false;         // kEntryEncrypted; data through Encryption::EncryptData
  Bytes ServiceData;              // service sub-blocks: bytes after the name
  bool ShortCheck = false;        // kEntryShortCheck: check over the parsed fields only
  Bytes TrailingHeaderBytes;      // unparsed bytes at the end of the header

  // Damaged forms for tests.
  bool BadHeaderCheck = false;
  bool BadDataCrc = false;
};

struct MainOptions {
  uint16_t Flags = 0;
  uint8_t CryptVersion = 0;       // written with kMainCryptVersion
  uint16_t Reserved16 = 0;
  uint32_t Reserved32 = 0;
  Bytes ExtraBytes;               // after the fixed fields (an old-style comment)
  bool BadHeaderCheck = false;
};

struct EndOptions {
  uint16_t Flags = 0;
  uint32_t ArchiveDataCrc = 0;    // with kEndDataCrc
  uint16_t VolumeIndex = 0;       // with kEndVolumeIndex
  bool BadHeaderCheck = false;
};

// One laid-out block: the header bytes and the bytes after them.
struct Block {
  Bytes Header;
  Bytes Data;
  uint8_t Kind = 0;
  bool Raw = false;       // placed exactly as given, never encrypted
};

class ArchiveWriter {
 public:
  MainOptions Main;
  Bytes ModulePrefix;     // the self-extracting module, written before the marker
  Packer DefaultPacker;
  Encryption Crypto;

  void AddFile(const EntryOptions& options, const Bytes& data);
  void AddDirectory(const EntryOptions& options);
  // A service sub-block named options.Name ("CMT", "ACL", "STM", "AV", "RR").
  void AddService(const EntryOptions& options, const Bytes& data);
  // The archive comment: a "CMT" sub-block, stored, or packed by packing
  // (which gets solid = false: a comment never continues a stream).
  void AddComment(const Bytes& text, const std::optional<Packer>& packing = std::nullopt);
  // A block of a type the reader does not parse; with data, kBlockHasData
  // and the data size follow the common prefix.
  void AddUnknown(uint8_t kind, uint16_t flags, const Bytes& headerExtra, const Bytes& data);
  // Bytes placed as they are (a hand-made or broken block).
  void AddRaw(const Bytes& bytes);
  void AddEnd(const EndOptions& options = EndOptions());
  // A block laid out elsewhere (a part of a split entry, for volumes).
  void AddBlock(Block block) { BlockList.push_back(std::move(block)); }

  // The module prefix, the marker, the main header and every block.
  Bytes Build() const;
  bool Save(const std::string& path, std::string* error) const;

  const std::vector<Block>& Blocks() const { return BlockList; }

  // Low 16 bits of the CRC-32 over header bytes 2 .. checkedLength.
  static uint16_t HeaderCheck(const Bytes& header, size_t checkedLength);
  static uint32_t DataCrc(const Bytes& data);
  // The stored name bytes for these options, and whether kEntryUnicode applies.
  static Bytes StoredName(const EntryOptions& options, bool* unicode);
  // "STM" sub-block data: the stream name (starting with ':') as UTF-16LE.
  static Bytes StreamNameData(const std::u16string& streamName);

 private:
  Block MakeEntry(uint8_t kind, const EntryOptions& options, const Bytes& data, bool isFile);
  Bytes MainHeader() const;

  std::vector<Block> BlockList;
  bool HadFile = false;
};

}  // namespace zorpack
