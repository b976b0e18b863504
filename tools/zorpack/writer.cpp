/*
 * Builds archive bytes in memory from entry, service, end, unknown and raw blocks, each kept in
 * BlockList as a header plus data. Every generated header starts with StartHeader's 7-byte prefix
 * (check, kind, flags, length) and is sealed by FinishHeader, which stores the length and then a
 * 16-bit check cut from a CRC-32. MakeEntry packs and optionally encrypts data through the Packer
 * and Crypto callbacks, then lays out the entry header, with options that can force wrong checks,
 * sizes or extra bytes. Build joins module prefix, marker, main header and blocks, and Save writes
 * that to a file.
 */
#include "tools/zorpack/writer.h"

#include <cstdio>

#include "platform/crc32.h"

namespace zorpack {

namespace {

const uint8_t kMarker[7] = {'Z', 'o', 'r', '!', 0x1A, 0x07, 0x00};
const size_t kPrefixSize = 7;
// The prefix plus the 16- and 32-bit reserved fields: all the main header's check covers when it
// has an embedded comment.
const size_t kMainFixedSize = 13;
const uint8_t kFolderVersion = 20;
const uint32_t kAttributeDirectory = 0x10;
const uint32_t kAttributeArchive = 0x20;

void Put8(Bytes& b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
void Put16(Bytes& b, unsigned v) {
  Put8(b, v & 0xFF);
  Put8(b, (v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void Set16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The common prefix with a zero check and the length filled in later.
Bytes StartHeader(uint8_t kind, uint16_t flags) {
  // Check at 0, kind at 2, flags at 3 and length at 5.
  Bytes h;
  Put16(h, 0);
  Put8(h, kind);
  Put16(h, flags);
  Put16(h, 0);
  return h;
}

// Stores the header length and the check (over checkedLength bytes).
void FinishHeader(Bytes& h, size_t checkedLength, bool badCheck) {
  // The length is stored before the check is taken, so the check covers it.
  Set16(h, 5, static_cast<unsigned>(h.size()));
  uint16_t check = ArchiveWriter::HeaderCheck(h, checkedLength);
  if (badCheck) check ^= 0xFFFF;
  Set16(h, 0, check);
}

// One 16-bit word of four 4-bit groups, the first time in the top nibble: 8 means present, 4 adds
// a second, the low two bits count fraction bytes; e.g. only time 0 with precision 3 gives 0xB000.
void PutExtTimes(Bytes& h, const ExtTime (&times)[4]) {
  unsigned groups = 0;
  for (int t = 0; t < 4; t++) {
    const ExtTime& x = times[t];
    if (!x.Present) continue;
    unsigned g = 8 | (x.ExtraSecond ? 4 : 0) | (x.Precision & 3);
    groups |= g << (12 - 4 * t);
  }
  Put16(h, groups);
  for (int t = 0; t < 4; t++) {
    const ExtTime& x = times[t];
    if (!x.Present) continue;
    // The first time writes no DOS time here; the others write theirs before their fraction bytes.
    if (t != 0) Put32(h, x.DosTime);
    unsigned k = x.Precision & 3;
    // Writes the top k of Fraction's low three bytes, the lowest of them first; e.g. 0x123456 with
    // precision 2 writes 0x34, then 0x12.
    for (unsigned m = 0; m < k; m++) Put8(h, (x.Fraction >> (8 * (m + 3 - k))) & 0xFF);
  }
}

}  // namespace

// Leaves out the 2-byte check field itself; the length is clamped to the header, and 2 bytes or
// fewer check as 0.
uint16_t ArchiveWriter::HeaderCheck(const Bytes& header, size_t checkedLength) {
  if (checkedLength > header.size()) checkedLength = header.size();
  if (checkedLength <= 2) return 0;
  return static_cast<uint16_t>(~Crc32Update(0xFFFFFFFFu, header.data() + 2, checkedLength - 2));
}

uint32_t ArchiveWriter::DataCrc(const Bytes& data) {
  return ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
}

// RawName wins with the options' unicode flag; Utf8 stores NameW encoded, Compact the narrow name,
// a zero byte and the compact form, and any other form the narrow name without the flag.
Bytes ArchiveWriter::StoredName(const EntryOptions& options, bool* unicode) {
  if (options.RawName) {
    *unicode = options.Unicode;
    return *options.RawName;
  }
  Bytes name(options.Name.begin(), options.Name.end());
  *unicode = false;
  if (options.Form == NameForm::Utf8) {
    std::string utf8 = EncodeUtf8(options.NameW);
    name.assign(utf8.begin(), utf8.end());
    *unicode = true;
  } else if (options.Form == NameForm::Compact) {
    name.push_back(0);
    PutBytes(name, EncodeCompactName(options.Name, options.NameW));
    *unicode = true;
  }
  return name;
}

// UTF-16 code units, little-endian, with no terminator.
Bytes ArchiveWriter::StreamNameData(const std::u16string& streamName) {
  Bytes b;
  for (char16_t c : streamName) Put16(b, c);
  return b;
}

Block ArchiveWriter::MakeEntry(uint8_t kind, const EntryOptions& o, const Bytes& data, bool isFile) {
  bool service = kind == kKindService;
  // Only files after the first file are solid, and only in an archive flagged solid; directories
  // and services never are.
  bool solid = isFile && (Main.Flags & kMainSolid) != 0 && HadFile;
  Packer stored;
  // Explicit packing wins; otherwise files use DefaultPacker, and directories and services a
  // default-built Packer.
  const Packer& packer = o.Packing ? *o.Packing : isFile ? DefaultPacker : stored;
  uint8_t method = o.MethodCode.value_or(packer.MethodCode);
  uint8_t version = o.NeededVersion.value_or(o.Directory ? kFolderVersion : packer.NeededVersion);

  Bytes packed = data;
  if (packer.Pack) packed = packer.Pack(data, solid);
  std::optional<Salt> salt = o.EntrySalt;
  if (o.Encrypted) {
    if (!salt && Crypto.NewSalt) salt = Crypto.NewSalt();
    // Encryption runs only when the callback is set; a missing salt is passed as a default Salt.
    if (Crypto.EncryptData) packed = Crypto.EncryptData(packed, salt.value_or(Salt{}), version);
  }

  bool unicode = false;
  Bytes name = service ? Bytes(o.Name.begin(), o.Name.end()) : StoredName(o, &unicode);
  if (service && o.RawName) name = *o.RawName;
  bool extTime = false;
  for (const ExtTime& t : o.Times) extTime |= t.Present;

  uint64_t unpackedSize = o.UnpackedSize.value_or(data.size());
  uint64_t packedSize = o.PackedSize.value_or(packed.size());
  // E.g. a 5 GiB entry exceeds 32 bits and forces the high-size fields.
  bool high = o.HighSizes || unpackedSize > 0xFFFFFFFFu || packedSize > 0xFFFFFFFFu;

  uint16_t flags = kBlockHasData | o.ExtraFlags;
  if (o.Directory) flags |= kEntryDirMask;
  if (solid) flags |= kEntrySolid;
  if (unicode) flags |= kEntryUnicode;
  // The salt flag follows the salt, so an EntrySalt given without Encrypted is still written.
  if (salt) flags |= kEntrySalt;
  if (o.Encrypted) flags |= kEntryEncrypted;
  if (extTime) flags |= kEntryExtTime;
  if (high) flags |= kEntryHighSizes;
  if (o.ShortCheck) flags |= kEntryShortCheck;

  uint32_t crc = o.DataCrc.value_or(DataCrc(data));
  if (o.BadDataCrc) crc ^= 0xFFFFFFFFu;
  uint32_t attributes = o.Attributes;
  // Only the archive attribute is swapped for the directory one; any other value is kept.
  if (o.Directory && attributes == kAttributeArchive) attributes = kAttributeDirectory;

  Bytes h = StartHeader(kind, flags);
  Put32(h, static_cast<uint32_t>(packedSize));
  Put32(h, static_cast<uint32_t>(unpackedSize));
  Put8(h, o.SourceOs);
  Put32(h, crc);
  Put32(h, o.DosTime);
  Put8(h, version);
  Put8(h, method);
  Put16(h, static_cast<unsigned>(name.size()));
  Put32(h, attributes);
  if (high) {
    Put32(h, static_cast<uint32_t>(packedSize >> 32));
    Put32(h, static_cast<uint32_t>(unpackedSize >> 32));
  }
  PutBytes(h, name);
  if (service) PutBytes(h, o.ServiceData);
  if (salt) PutBytes(h, Bytes(salt->begin(), salt->end()));
  if (extTime) PutExtTimes(h, o.Times);
  size_t parsed = h.size();
  PutBytes(h, o.TrailingHeaderBytes);
  // With ShortCheck the check stops before TrailingHeaderBytes, while the length field still
  // counts them.
  FinishHeader(h, o.ShortCheck ? parsed : h.size(), o.BadHeaderCheck);

  // Set after the header is built, so the first file itself is never solid.
  if (isFile) HadFile = true;
  Block b;
  b.Kind = kind;
  b.Header = std::move(h);
  b.Data = std::move(packed);
  return b;
}

void ArchiveWriter::AddFile(const EntryOptions& options, const Bytes& data) {
  BlockList.push_back(MakeEntry(kKindEntry, options, data, true));
}

void ArchiveWriter::AddDirectory(const EntryOptions& options) {
  EntryOptions o = options;
  o.Directory = true;
  BlockList.push_back(MakeEntry(kKindEntry, o, Bytes(), false));
}

void ArchiveWriter::AddService(const EntryOptions& options, const Bytes& data) {
  BlockList.push_back(MakeEntry(kKindService, options, data, false));
}

void ArchiveWriter::AddComment(const Bytes& text, const std::optional<Packer>& packing) {
  EntryOptions o;
  o.Name = "CMT";
  o.Attributes = 0;
  o.Packing = packing;
  AddService(o, text);
}

void ArchiveWriter::AddUnknown(uint8_t kind, uint16_t flags, const Bytes& headerExtra, const Bytes& data) {
  // Data implies the has-data flag, and the flag implies a 32-bit size, 0 when no data is given.
  if (!data.empty()) flags |= kBlockHasData;
  Bytes h = StartHeader(kind, flags);
  if (flags & kBlockHasData) Put32(h, static_cast<uint32_t>(data.size()));
  PutBytes(h, headerExtra);
  FinishHeader(h, h.size(), false);
  Block b;
  b.Kind = kind;
  b.Header = std::move(h);
  b.Data = data;
  BlockList.push_back(std::move(b));
}

// The bytes go out verbatim with no data; Build never encrypts them and VolumeLayout never splits
// them.
void ArchiveWriter::AddRaw(const Bytes& bytes) {
  Block b;
  b.Header = bytes;
  b.Raw = true;
  BlockList.push_back(std::move(b));
}

void ArchiveWriter::AddEnd(const EndOptions& o) {
  Bytes h = StartHeader(kKindEnd, o.Flags);
  if (o.Flags & kEndDataCrc) Put32(h, o.ArchiveDataCrc);
  // Optional fields come in this order: data CRC, volume index, then seven zero bytes.
  if (o.Flags & kEndVolumeIndex) Put16(h, o.VolumeIndex);
  if (o.Flags & kEndReservedTail) PutBytes(h, Bytes(7, 0));
  FinishHeader(h, h.size(), o.BadHeaderCheck);
  Block b;
  b.Kind = kKindEnd;
  b.Header = std::move(h);
  BlockList.push_back(std::move(b));
}

Bytes ArchiveWriter::MainHeader() const {
  Bytes h = StartHeader(kKindMain, Main.Flags);
  Put16(h, Main.Reserved16);
  Put32(h, Main.Reserved32);
  if (Main.Flags & kMainCryptVersion) Put8(h, Main.CryptVersion);
  PutBytes(h, Main.ExtraBytes);
  // With an embedded old-style comment only the fixed part is checked.
  size_t checked = (Main.Flags & kMainComment) ? kMainFixedSize : h.size();
  FinishHeader(h, checked, Main.BadHeaderCheck);
  return h;
}

Bytes ArchiveWriter::Build() const {
  Bytes out = ModulePrefix;
  out.insert(out.end(), kMarker, kMarker + sizeof(kMarker));
  PutBytes(out, MainHeader());
  // Marker and main header always stay in the clear; only block headers are encrypted.
  bool encryptHeaders = (Main.Flags & kMainHeadersEncrypted) != 0;
  for (const Block& b : BlockList) {
    if (encryptHeaders && !b.Raw) {
      // Each header: its salt, then the header in whole 16-byte units.
      Salt salt = Crypto.NewSalt ? Crypto.NewSalt() : Salt{};
      Bytes padded = b.Header;
      // Zero padding to a multiple of 16, e.g. 37 bytes become 48.
      padded.resize((padded.size() + 15) & ~size_t(15), 0);
      if (Crypto.EncryptHeader) padded = Crypto.EncryptHeader(padded, salt);
      out.insert(out.end(), salt.begin(), salt.end());
      PutBytes(out, padded);
    } else {
      PutBytes(out, b.Header);
    }
    // Data goes out as stored; MakeEntry already encrypted it where asked.
    PutBytes(out, b.Data);
  }
  return out;
}

bool ArchiveWriter::Save(const std::string& path, std::string* error) const {
  Bytes bytes = Build();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  // An empty build writes nothing; fclose runs even after a failed write.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok && error) *error = "cannot write " + path;
  return ok;
}

}  // namespace zorpack
