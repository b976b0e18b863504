/*
 * Lays one ArchiveWriter's blocks out over volumes of a fixed size. VolumeLayout gives each volume
 * a fresh ArchiveWriter with the source's main header, tracks the bytes used and adds blocks while
 * they fit; entry and service data that does not fit is cut into parts whose headers PartHeader
 * rewrites. Each part that continues ends its volume, which is then closed with an end block
 * saying another follows. VolumeFileNames numbers the files and SaveVolumes writes them in order.
 */
#include "tools/zorpack/volume_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/volume_names.h"
#include "platform/types.h"

namespace zorpack {

namespace {

// An end block with no optional fields is just the 7-byte common prefix.
const size_t kEndHeaderSize = 7;
const size_t kSaltBytes = 8;
const size_t kCipherUnit = 16;
// Offsets in an entry or sub-block header.
const size_t kFlagsAt = 3;
// These follow MakeEntry's layout: packed size right after the 7-byte prefix, unpacked size at 11,
// a byte at 15, the CRC at 16, then time, version, method, name length and attributes, putting the
// high packed size at 32.
const size_t kPackedLowAt = 7;
const size_t kDataCrcAt = 16;
const size_t kPackedHighAt = 32;

uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void Set16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}

// The header of one part of a split entry: its flags, packed size and
// check value. A part that continues carries the CRC of its own packed
// bytes; the last keeps the entry's CRC of the whole unpacked data. A
// header written with a wrong check on purpose keeps a wrong check.
Bytes PartHeader(const Bytes& whole, uint16_t extraFlags, uint64_t packedSize,
                 const uint8_t* part, bool damageCrc) {
  Bytes h = whole;
  // Comparing the stored check with a recomputed one tells whether the check was right, so the
  // rewritten header is kept right or wrong the same way.
  bool checkWasRight = ArchiveWriter::HeaderCheck(whole, whole.size()) == Get16(whole, 0);
  uint16_t flags = Get16(h, kFlagsAt) | extraFlags;
  Set16(h, kFlagsAt, flags);
  Set32(h, kPackedLowAt, static_cast<uint32_t>(packedSize));
  // The high half exists only in headers flagged with high sizes, so the header's length and cost
  // never change.
  if ((flags & kEntryHighSizes) != 0) Set32(h, kPackedHighAt, static_cast<uint32_t>(packedSize >> 32));
  // The last part is called with a null pointer and no split-after flag, so it keeps the entry's
  // whole-data CRC.
  if ((extraFlags & kEntrySplitAfter) != 0) {
    Bytes bytes(part, part + packedSize);
    uint32_t crc = ArchiveWriter::DataCrc(bytes);
    if (damageCrc) crc ^= 0xFFFFFFFFu;
    Set32(h, kDataCrcAt, crc);
  }
  uint16_t check = ArchiveWriter::HeaderCheck(h, h.size());
  Set16(h, 0, checkWasRight ? check : check ^ 0xFFFF);
  return h;
}

class VolumeLayout {
 public:
  VolumeLayout(const ArchiveWriter& source, const VolumeOptions& options)
      : Source(source), Options(options),
        EncryptedHeaders((source.Main.Flags & kMainHeadersEncrypted) != 0) {}

  std::vector<Bytes> Lay() {
    StartVolume();
    for (const Block& b : Source.Blocks()) {
      // Each volume gets its own end block from Finish; a raw block of the end kind is still
      // copied.
      if (b.Kind == kKindEnd && !b.Raw) continue;
      Place(b);
    }
    Volumes.push_back(Finish(false));
    return std::move(Volumes);
  }

 private:
  size_t HeaderCost(const Block& b) const {
    if (b.Raw || !EncryptedHeaders) return b.Header.size();
    // E.g. a 37-byte header takes 8 + 48 = 56 bytes once encrypted.
    return kSaltBytes + ((b.Header.size() + kCipherUnit - 1) & ~(kCipherUnit - 1));
  }
  size_t EndCost() const {
    return EncryptedHeaders ? kSaltBytes + kCipherUnit : kEndHeaderSize;
  }
  // Bytes of data that still fit after a header of headerCost bytes, with
  // room kept for the end block.
  uint64_t Room(size_t headerCost) const {
    // E.g. VolumeSize 1000, Used 300, a 40-byte header and a 7-byte end leave 653; an overfull
    // volume gives 0 instead of wrapping.
    uint64_t needed = Used + headerCost + EndCost();
    return needed < Options.VolumeSize ? Options.VolumeSize - needed : 0;
  }

  void StartVolume() {
    Current = std::make_unique<ArchiveWriter>();
    Current->Main = Source.Main;
    Current->Main.Flags |= kMainVolume;
    if (Volumes.empty()) {
      Current->Main.Flags |= kMainFirstVolume;
      Current->ModulePrefix = Source.ModulePrefix;
    }
    if (!Options.OldNaming) Current->Main.Flags |= kMainNewNumbering;
    Current->Crypto = Source.Crypto;
    // Used starts at the size of the volume with no blocks: module prefix if any, marker and main
    // header.
    Used = Current->Build().size();
    BlocksInVolume = 0;
  }

  Bytes Finish(bool another) {
    EndOptions end;
    if (another) end.Flags |= kEndNextVolume;
    Current->AddEnd(end);
    return Current->Build();
  }

  void NextVolume() {
    Volumes.push_back(Finish(true));
    StartVolume();
  }

  void Add(Block b, size_t headerCost) {
    Used += headerCost + b.Data.size();
    Current->AddBlock(std::move(b));
    BlocksInVolume++;
  }

  void Place(const Block& b) {
    size_t headerCost = HeaderCost(b);
    bool splittable = !b.Raw && (b.Kind == kKindEntry || b.Kind == kKindService) && !b.Data.empty();
    if (!splittable) {
      // Moves on only when the volume already has blocks; an empty volume takes the block anyway
      // and grows past its size.
      if (Room(headerCost) < b.Data.size() && BlocksInVolume > 0) NextVolume();
      Add(b, headerCost);
      return;
    }
    bool encrypted = (Get16(b.Header, kFlagsAt) & kEntryEncrypted) != 0;
    uint64_t offset = 0;
    uint64_t size = b.Data.size();
    for (;;) {
      uint64_t left = size - offset;
      uint64_t chunk = Room(headerCost);
      // Encrypted data keeps whole cipher blocks in every part, so that the
      // chain goes on unbroken in the next volume.
      if (encrypted) chunk &= ~static_cast<uint64_t>(kCipherUnit - 1);
      // The rest fits, so it is written after the loop as the last part.
      if (chunk >= left) break;
      // With no room left, a volume that has blocks is closed and the same rest tried again in the
      // next.
      if (chunk == 0) {
        if (BlocksInVolume > 0) {
          NextVolume();
          continue;
        }
        // Not even one piece fits an empty volume: the volume grows.
        chunk = encrypted ? kCipherUnit : 1;
        if (chunk >= left) break;
      }
      // Every part made here continues; it also continues an earlier one unless it is the first.
      uint16_t flags = kEntrySplitAfter | (offset > 0 ? kEntrySplitBefore : 0);
      // Counts continuing parts over the whole set, so the default -1 never matches.
      bool damage = Options.BadPartCrc == PartsWritten++;
      Block part;
      part.Kind = b.Kind;
      part.Header = PartHeader(b.Header, flags, chunk, b.Data.data() + offset, damage);
      part.Data.assign(b.Data.begin() + static_cast<long>(offset),
                       b.Data.begin() + static_cast<long>(offset + chunk));
      Add(std::move(part), headerCost);
      offset += chunk;
      // A continuing part always ends its volume.
      NextVolume();
    }
    Block last;
    last.Kind = b.Kind;
    // With offset 0 nothing was split and the original header is kept; otherwise the last part
    // gets split-before and the remaining size.
    last.Header = offset == 0 ? b.Header
                              : PartHeader(b.Header, kEntrySplitBefore, size - offset, nullptr, false);
    last.Data.assign(b.Data.begin() + static_cast<long>(offset), b.Data.end());
    Add(std::move(last), headerCost);
  }

  const ArchiveWriter& Source;
  const VolumeOptions& Options;
  const bool EncryptedHeaders;
  std::vector<Bytes> Volumes;
  std::unique_ptr<ArchiveWriter> Current;
  uint64_t Used = 0;
  size_t BlocksInVolume = 0;
  long PartsWritten = 0;
};

// Looks only after the last slash or backslash, e.g. dir1/setup.exe has no digit.
bool HasDigitInFileName(const std::string& name) {
  size_t start = name.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  return name.find_first_of("0123456789", start) != std::string::npos;
}

}  // namespace

std::vector<Bytes> BuildVolumes(const ArchiveWriter& writer, const VolumeOptions& options) {
  return VolumeLayout(writer, options).Lay();
}

bool VolumeFileNames(const std::string& first, bool oldNaming, size_t count,
                     std::vector<std::string>* names, std::string* error) {
  // Keeps the strcpy below and its terminating zero inside the buffer.
  if (first.size() >= kPathSize) {
    *error = "the name " + first + " is too long";
    return false;
  }
  // The new scheme counts a number in the file name; without one it would
  // change a folder's digit or the first character of the path.
  if (!oldNaming && !HasDigitInFileName(first)) {
    *error = "with the new volume naming the first name needs its number (name.part1.exe), "
             "or use --old-naming";
    return false;
  }
  names->assign(1, first);
  char name[kPathSize];
  std::strcpy(name, first.c_str());
  while (names->size() < count) {
    // NextVolumeName rewrites the buffer in place, so each name comes from the one before.
    if (!NextVolumeName(name, oldNaming)) {
      *error = "the volume names grow too long after " + std::string(name);
      return false;
    }
    names->push_back(name);
  }
  return true;
}

bool SaveVolumes(const ArchiveWriter& writer, const std::string& first, const VolumeOptions& options,
                 std::string* error) {
  std::vector<Bytes> volumes = BuildVolumes(writer, options);
  std::vector<std::string> names;
  if (!VolumeFileNames(first, options.OldNaming, volumes.size(), &names, error)) return false;
  // The first failure stops the loop; volumes already written stay on disk.
  for (size_t i = 0; i < volumes.size(); i++) {
    FILE* f = std::fopen(names[i].c_str(), "wb");
    bool ok = f != nullptr &&
              std::fwrite(volumes[i].data(), 1, volumes[i].size(), f) == volumes[i].size();
    // A failing fclose counts too, since buffered bytes may not have reached the file.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) {
      *error = "cannot write " + names[i];
      return false;
    }
  }
  return true;
}

}  // namespace zorpack
