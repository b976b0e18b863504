// Archive reader: marker search, main header and the block headers.
#include "archive/archive_reader.h"

#include "archive/header_buffer.h"
#include "archive/name_decoding.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/texts.h"
#include "platform/format_versions.h"

// The module searches its own file for the marker, so the marker must never
// be stored in it in one piece: its first byte is compared on its own and
// only the rest is kept as data.
const uint8_t kMarkerFirst = 'Z';
const uint8_t kMarkerTail[kMarkerSize - 1] = {'o', 'r', '!', 0x1A, 0x07, 0x00};

bool IsArchiveMarker(const uint8_t* bytes) {
  return bytes[0] == kMarkerFirst && MemEqual(bytes + 1, kMarkerTail, kMarkerSize - 1);
}

namespace {

// The marker, when it does not start the file, is looked for in one block
// read from just after the first seven bytes.
const size_t kSearchBufferSize = 0x80000;
const size_t kSearchScanSize = kSearchBufferSize - 16;
// The main header of an archive with encrypted headers is plain: the
// marker and a 13-byte main header come before the first encrypted block.
const int64_t kPlainPrefixSize = kMarkerSize + 13;
// Header fields before the name; the fixed part of an entry header.
const uint32_t kEntryFixedSize = 32;
// Longest stored name the reader takes in; longer names are cut.
const size_t kMaxNameRead = 4095;
const uint8_t kFirstDirVersion = 20;
const uint32_t kAttributeDirectory = 0x10;
const uint32_t kAttributeArchive = 0x20;
const uint32_t kAttributeVolumeLabel = 0x08;
const uint8_t kLastNativeOs = 2;
const uint8_t kFirstForeignAttributeOs = 6;

ArchiveReader::YieldHook g_YieldHook = nullptr;

// Block extents come from untrusted sizes; positions saturate instead of
// wrapping, so a next block always lies after the current one.
int64_t AddExtent(int64_t base, uint64_t extent) {
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  if (base < 0) base = 0;
  if (extent >= limit - static_cast<uint64_t>(base)) return INT64_MAX;
  return base + static_cast<int64_t>(extent);
}

void CopyPrefix(BlockHead& to, const BlockHead& from) { to = from; }

void ClearStamp(FileStamp& stamp) { MemFill(&stamp, 0, sizeof(stamp)); }

void ReportHeaderCorrupt(const char* name) { ReportError(LoadText(kTextEntryHeaderCorrupt), name); }

// '/' becomes '\' in a narrow name, stepping over double-byte characters
// whole so that a trail byte equal to '/' stays as it is.
void NormaliseSeparators(char* name) {
  for (char* p = name; *p != 0; p = const_cast<char*>(NextChar(p)))
    if (*p == '/') *p = '\\';
}

void NormaliseSeparatorsW(WChar* name) {
  for (WChar* p = name; *p != 0; p++)
    if (*p == u'/') *p = u'\\';
}

// A damaged service header must not be taken for a known sub-block, so its
// name gets a tail that no sub-block name has.
void MarkDamagedName(char* name) {
  static const char kTail[] = "- ???";
  size_t room = kPathSize - sizeof(kTail);
  if (StrLength(name) > room) name[room] = 0;
  StrAppend(name, kTail);
}

}  // namespace

ArchiveReader::ArchiveReader(char* optionsPassword, bool shareArchives)
    : OptionsPassword(optionsPassword != nullptr ? optionsPassword : OwnPassword),
      Decryptor(nullptr),
      MarkerPos(0),
      CurBlockPos(0),
      NextBlockPos(0),
      CurBlockKind(0),
      LastHeadCheck(0),
      IsVolume(false),
      IsSolid(false),
      HasComment(false),
      HeadersEncrypted(false),
      NotFirstVolume(false),
      BrokenHeader(false),
      HeaderBytes(nullptr) {
  MemFill(&Block, 0, sizeof(Block));
  MemFill(&Main, 0, sizeof(Main));
  Main.Kind = KindMain;
  Main.HeaderLength = 13;
  MemFill(&Entry, 0, sizeof(Entry));
  MemFill(&Service, 0, sizeof(Service));
  MemFill(&End, 0, sizeof(End));
  MemFill(FirstVolumeName, 0, sizeof(FirstVolumeName));
  MemFill(FirstVolumeNameW, 0, sizeof(FirstVolumeNameW));
  MemFill(HeaderSalt, 0, sizeof(HeaderSalt));
  MemFill(OwnPassword, 0, sizeof(OwnPassword));
  Volume.ShareWrite = shareArchives;
}

ArchiveReader::~ArchiveReader() {
  MemFree(Entry.ServiceData);
  MemFree(Service.ServiceData);
  MemFree(HeaderBytes);
  MemWipe(OwnPassword, sizeof(OwnPassword));
}

void ArchiveReader::SetYieldHook(YieldHook hook) { g_YieldHook = hook; }

uint8_t* ArchiveReader::HeaderStorage() {
  if (HeaderBytes == nullptr) {
    HeaderBytes = static_cast<uint8_t*>(MemAlloc(kHeaderStorageSize));
    if (HeaderBytes == nullptr) ErrorState::ReportMemoryError();
  }
  return HeaderBytes;
}

bool ArchiveReader::OpenArchive(bool allowBadMainHeader) {
  HeadersEncrypted = false;
  // A reader reopened on a further volume must judge that volume's main
  // header, not the one it kept from the previous file.
  MemFill(&Main, 0, sizeof(Main));
  Main.Kind = KindMain;
  Main.HeaderLength = 13;

  uint8_t start[kMarkerSize];
  int32_t got = Read(start, kMarkerSize);
  if (got < static_cast<int32_t>(kMarkerSize)) return false;
  MarkerPos = 0;
  if (!IsArchiveMarker(start) && !FindMarker()) return false;

  // No readable main header at all (cut off, or a length below 7) leaves
  // nothing to go on, whatever the caller allows.
  if (ReadBlock() == 0) return false;
  SeekToNextBlock();
  if (LastHeadCheck != Main.HeaderCheck) {
    ReportError(LoadText(kTextArchiveHeaderCorrupt));
    if (!allowBadMainHeader) return false;
  }
  IsVolume = (Main.BlockFlags & MainVolume) != 0;
  IsSolid = (Main.BlockFlags & MainSolid) != 0;
  HasComment = (Main.BlockFlags & MainComment) != 0;
  HeadersEncrypted = (Main.BlockFlags & MainHeadersEncrypted) != 0;
  if (Main.CryptVersion > kMaxCryptVersion) {
    ErrorState::SetCode(ExitCode::Warning);
    return false;
  }
  ScanFirstBlocks();
  if (!IsVolume || !NotFirstVolume) {
    StrCopyBounded(FirstVolumeName, Volume.Name, kPathSize);
    WStrCopyN(FirstVolumeNameW, Volume.WideName, kPathSize - 1);
    FirstVolumeNameW[kPathSize - 1] = 0;
  }
  return true;
}

bool ArchiveReader::FindMarker() {
  int64_t start = Tell();
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(kSearchBufferSize));
  if (buffer == nullptr) ErrorState::ReportMemoryError();
  // Six bytes beyond the scanned block are read as well, so that a marker
  // starting in its last byte is compared against the file, not against
  // whatever the buffer held.
  int32_t got = Read(buffer, static_cast<int32_t>(kSearchScanSize + kMarkerSize - 1));
  size_t count = got > 0 ? static_cast<size_t>(got) : 0;
  size_t scan = count < kSearchScanSize ? count : kSearchScanSize;
  bool found = false;
  for (size_t i = 0; i < scan; i++) {
    if (buffer[i] != kMarkerFirst || count - i < kMarkerSize) continue;
    if (IsArchiveMarker(buffer + i)) {
      MarkerPos = static_cast<uint32_t>(start + static_cast<int64_t>(i));
      found = true;
      break;
    }
  }
  MemFree(buffer);
  if (!found) return false;
  // Blocks start after the marker, which the buffer has already compared.
  Seek(static_cast<int64_t>(MarkerPos) + static_cast<int64_t>(kMarkerSize), SeekBegin);
  return true;
}

// Looks at the blocks up to the first entry: a comment may sit there, and
// the first entry tells whether this file starts a volume set.
void ArchiveReader::ScanFirstBlocks() {
  FilePositionGuard guard(Volume);
  int64_t savedCur = CurBlockPos;
  int64_t savedNext = NextBlockPos;
  bool firstVolumeFlag = (Main.BlockFlags & MainFirstVolume) != 0;
  NotFirstVolume = false;
  while (IsOpen() && ReadBlock() != 0) {
    if (CurBlockKind == KindService) {
      if (StrEqual(Service.Name, "CMT")) HasComment = true;
      if ((Service.BlockFlags & EntrySplitBefore) != 0 || (IsVolume && !firstVolumeFlag))
        NotFirstVolume = true;
      SeekToNextBlock();
      continue;
    }
    if (CurBlockKind == KindEntry) {
      if ((Entry.BlockFlags & EntrySplitBefore) != 0 ||
          (IsVolume && Entry.NeededVersion >= kVersionDecoded && !firstVolumeFlag))
        NotFirstVolume = true;
    }
    break;
  }
  CurBlockPos = savedCur;
  NextBlockPos = savedNext;
}

bool ArchiveReader::OpenNamedArchive(const char* name, const WChar* wideName) {
  if (!Open(name, wideName)) return false;
  if (!OpenArchive(false)) {
    ReportError(LoadText(kTextUnknownFormat));
    Close();
    return false;
  }
  return true;
}

void ArchiveReader::OpenArchiveOrExit(bool allowBadMainHeader) {
  if (OpenArchive(allowBadMainHeader)) return;
  ReportError(LoadText(kTextUnknownFormat));
  ErrorState::Fatal(ExitCode::FatalError);
}

// Salt, password and key for one encrypted header. False when the header
// cannot be decrypted; the caller then ends the archive.
bool ArchiveReader::StartEncryptedBlock() {
  if (Read(HeaderSalt, kSaltSize) < static_cast<int32_t>(kSaltSize)) return false;
  if (Decryptor == nullptr) {
    // No way to decrypt in this build: the archive ends here.
    BrokenHeader = true;
    return false;
  }
  if (OptionsPassword[0] == 0 && !Decryptor->AskPassword(Volume.Name, OptionsPassword, kPasswordSize)) {
    Close();
    ErrorState::Fatal(ExitCode::UserBreak);
    return false;
  }
  Decryptor->StartBlock(OptionsPassword, HeaderSalt, Main.CryptVersion >= kMaxCryptVersion);
  return true;
}

size_t ArchiveReader::ReadBlock() {
  // The file is closed after a failed encrypted header; there is nothing
  // left to read then.
  if (!IsOpen()) return 0;
  CurBlockPos = Tell();
  uint8_t* storage = HeaderStorage();
  bool encrypted = HeadersEncrypted && CurBlockPos >= static_cast<int64_t>(MarkerPos) + kPlainPrefixSize;
  if (encrypted && !StartEncryptedBlock()) return 0;
  HeaderBuffer head(Volume, storage, encrypted ? Decryptor : nullptr);

  head.Fill(kMarkerSize);
  if (head.Available == 0) {
    int64_t size = FileSize();
    if (CurBlockPos > size || NextBlockPos > size) {
      ReportError(LoadText(kTextUnexpectedEnd));
      ErrorState::SetCode(ExitCode::Warning);
    }
    return 0;
  }
  Block.HeaderCheck = head.GetWord();
  Block.Kind = head.GetByte();
  Block.BlockFlags = head.GetWord();
  Block.HeaderLength = head.GetWord();
  if (Block.HeaderLength < kMarkerSize) {
    ReportHeaderCorrupt("???");
    BrokenHeader = true;
    ErrorState::SetCode(ExitCode::CrcError);
    return 0;
  }

  // An old-style comment (in its own block or inside the main header) is
  // not taken in: only the part of the header before it is read.
  bool shortHeader = Block.Kind == KindOldComment ||
                     (Block.Kind == KindMain && (Block.BlockFlags & MainComment) != 0);
  head.Fill(shortHeader ? 6 : Block.HeaderLength - kMarkerSize);
  NextBlockPos = AddExtent(CurBlockPos, Block.HeaderLength);

  bool entryCheckFailed = false;
  switch (Block.Kind) {
    case KindMain:
      ReadMainHead(head);
      break;
    case KindEntry:
      entryCheckFailed = !ReadEntryHead(head, Entry, false);
      break;
    case KindService:
      entryCheckFailed = !ReadEntryHead(head, Service, true);
      break;
    case KindEnd:
      ReadEndHead(head);
      break;
    case KindOldComment:
      break;
    default:
      if ((Block.BlockFlags & BlockHasData) != 0) NextBlockPos = AddExtent(NextBlockPos, head.GetDword());
      break;
  }
  LastHeadCheck = head.CheckValue(false);
  CurBlockKind = Block.Kind;

  if (encrypted) {
    // The cipher works in 16-byte units: the header's padding and its salt
    // lie before the packed data.
    NextBlockPos = AddExtent(NextBlockPos, head.Decrypted - head.Available + kSaltSize);
    if (Block.HeaderCheck != LastHeadCheck && !HasZeroReservedTail()) {
      ReportError(LoadText(kTextEncryptedCrcFailed), Volume.Name);
      Close();
      BrokenHeader = true;
      ErrorState::SetCode(ExitCode::CrcError);
      return 0;
    }
  }
  if (entryCheckFailed) ReportBrokenEntry(Block.Kind == KindService ? Service : Entry);

  if (NextBlockPos <= CurBlockPos) {
    ReportHeaderCorrupt("???");
    BrokenHeader = true;
    ErrorState::SetCode(ExitCode::CrcError);
    return 0;
  }
  return head.Available;
}

void ArchiveReader::ReadMainHead(HeaderBuffer& head) {
  CopyPrefix(Main, Block);
  Main.Reserved16 = head.GetWord();
  Main.Reserved32 = head.GetDword();
  Main.CryptVersion = (Main.BlockFlags & MainCryptVersion) != 0 ? head.GetByte() : 0;
}

void ArchiveReader::ReadEndHead(HeaderBuffer& head) {
  CopyPrefix(End, Block);
  End.ArchiveDataCrc = (End.BlockFlags & EndDataCrc) != 0 ? head.GetDword() : 0;
  End.VolumeIndex = (End.BlockFlags & EndVolumeIndex) != 0 ? head.GetWord() : 0;
}

// Some writers fill the reserved tail of an encrypted end block with zeros
// and leave its check unset; such an end block is accepted.
bool ArchiveReader::HasZeroReservedTail() {
  if (Block.Kind != KindEnd || (Block.BlockFlags & EndReservedTail) == 0) return false;
  FilePositionGuard guard(Volume);
  Seek(-static_cast<int64_t>(kMarkerSize), SeekCurrent);
  bool zero = true;
  for (size_t i = 0; i < kMarkerSize; i++)
    if (Volume.ReadByte() != 0) zero = false;
  return zero;
}

// Fills an entry or service header. False when its check does not match.
bool ArchiveReader::ReadEntryHead(HeaderBuffer& head, EntryHead& e, bool service) {
  CopyPrefix(e, Block);
  e.PackedSizeLow = head.GetDword();
  e.UnpackedSizeLow = head.GetDword();
  e.SourceOs = head.GetByte();
  e.DataCrc = head.GetDword();
  e.DosTime = head.GetDword();
  e.NeededVersion = head.GetByte();
  e.MethodCode = head.GetByte();
  e.NameLength = head.GetWord();
  e.Attributes = head.GetDword();
  if ((e.BlockFlags & EntryHighSizes) != 0) {
    e.PackedSizeHigh = head.GetDword();
    e.UnpackedSizeHigh = head.GetDword();
  } else {
    e.PackedSizeHigh = 0;
    e.UnpackedSizeHigh = 0;
    // A writer that did not know the size in advance stores all ones; the
    // entry then counts as larger than anything real.
    if (e.UnpackedSizeLow == 0xFFFFFFFFu) {
      e.UnpackedSizeLow = 0;
      e.UnpackedSizeHigh = 0x7FFFFFFF;
    }
  }
  e.PackedSize = (static_cast<uint64_t>(e.PackedSizeHigh) << 32) | e.PackedSizeLow;
  e.UnpackedSize = (static_cast<uint64_t>(e.UnpackedSizeHigh) << 32) | e.UnpackedSizeLow;

  ReadName(head, e, service);

  if (service) {
    MemFree(e.ServiceData);
    e.ServiceData = nullptr;
    e.ServiceDataSize = 0;
    int32_t count = static_cast<int32_t>(e.HeaderLength) - static_cast<int32_t>(e.NameLength) -
                    static_cast<int32_t>(kEntryFixedSize);
    if ((e.BlockFlags & EntrySalt) != 0) count -= static_cast<int32_t>(kSaltSize);
    if (count > 0) {
      e.ServiceData = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(count)));
      if (e.ServiceData == nullptr) ErrorState::ReportMemoryError();
      e.ServiceDataSize = static_cast<size_t>(count);
      head.GetBytes(e.ServiceData, e.ServiceDataSize);
    }
  }
  if ((e.BlockFlags & EntrySalt) != 0) head.GetBytes(e.Salt, kSaltSize);
  else MemFill(e.Salt, 0, kSaltSize);

  e.ModTime.FromDosTime(e.DosTime);
  e.ModTime.Fraction = 0;
  e.ModTime.DayOfWeek = 0;
  e.ModTime.DayOfYear = 0;
  ClearStamp(e.CreateTime);
  ClearStamp(e.AccessTime);
  ClearStamp(e.ArchiveTime);
  if ((e.BlockFlags & EntryExtTime) != 0) ReadExtendedTimes(head, e);

  NextBlockPos = AddExtent(NextBlockPos, e.PackedSize);
  return head.CheckValue((e.BlockFlags & EntryShortCheck) != 0) == e.HeaderCheck;
}

void ArchiveReader::ReportBrokenEntry(EntryHead& e) {
  if (e.Kind == KindService) MarkDamagedName(e.Name);
  BrokenHeader = true;
  ErrorState::SetCode(ExitCode::Warning);
  char shown[kPathSize];
  OemToAnsi(e.Name, shown);
  ReportHeaderCorrupt(shown);
}

void ArchiveReader::ReadName(HeaderBuffer& head, EntryHead& e, bool service) {
  // Room for the longest name read, and zeros after it: the compact decoder
  // looks at narrow bytes by position, past the narrow name's end too.
  uint8_t bytes[kMaxNameRead + 1];
  size_t n = e.NameLength < kMaxNameRead ? e.NameLength : kMaxNameRead;
  MemFill(bytes, 0, sizeof(bytes));
  head.GetBytes(bytes, n);
  // The part of a longer name that is not kept is passed over, so that the
  // fields after the name are read from their own place.
  head.Skip(e.NameLength - n);

  MemFill(e.Name, 0, sizeof(e.Name));
  StrCopyBounded(e.Name, reinterpret_cast<const char*>(bytes), kPathSize);
  e.NameW[0] = 0;

  if (service) return;

  if ((e.BlockFlags & EntryUnicode) != 0) {
    size_t zeroAt = 0;
    while (zeroAt < n && bytes[zeroAt] != 0) zeroAt++;
    if (zeroAt == n && n == e.NameLength) {
      Utf8ToUtf16(reinterpret_cast<const char*>(bytes), e.NameW, kPathSize - 1);
      char ansi[kPathSize];
      WideToAnsi(e.NameW, ansi, kPathSize);
      ansi[kPathSize - 1] = 0;
      AnsiToOem(ansi, e.Name);
    } else {
      size_t from = zeroAt < n ? zeroAt + 1 : n;
      CompactNameDecoder::Decode(reinterpret_cast<const uint8_t*>(e.Name), bytes + from, n - from,
                                 e.NameW, kPathSize);
    }
    if (e.NameW[0] == 0) e.BlockFlags &= static_cast<uint16_t>(~EntryUnicode);
  }

  if (e.NeededVersion < kFirstDirVersion && (e.Attributes & kAttributeDirectory) != 0)
    e.BlockFlags |= EntryDirMask;
  if (e.SourceOs >= kFirstForeignAttributeOs)
    e.Attributes = (e.BlockFlags & EntryDirMask) == EntryDirMask ? kAttributeDirectory : kAttributeArchive;
  NormaliseSeparators(e.Name);
  NormaliseSeparatorsW(e.NameW);
}

// Extended times: a word of four 4-bit groups (modification, creation,
// access, archiving from the top down). Bit 3 of a group: the time is
// present; bit 2: one second more; bits 0-1: bytes of sub-second precision.
void ArchiveReader::ReadExtendedTimes(HeaderBuffer& head, EntryHead& e) {
  uint32_t groups = head.GetWord();
  FileStamp* stamps[4] = {&e.ModTime, &e.CreateTime, &e.AccessTime, &e.ArchiveTime};
  for (int t = 0; t < 4; t++) {
    uint32_t g = (groups >> (12 - 4 * t)) & 0x0F;
    if ((g & 8) == 0) continue;
    FileStamp& stamp = *stamps[t];
    if (t != 0) {
      // Modification keeps its value from DosTime; the others carry their own.
      stamp.FromDosTime(head.GetDword());
      stamp.DayOfWeek = 0;
      stamp.DayOfYear = 0;
    }
    if ((g & 4) != 0) stamp.Second++;
    uint32_t k = g & 3;
    int32_t fraction = 0;
    for (uint32_t m = 0; m < k; m++) fraction += static_cast<int32_t>(head.GetByte()) << (8 * (m + 3 - k));
    stamp.Fraction = fraction;
  }
}

void ArchiveReader::SeekToNextBlock() {
  // A next block beyond the end (a hostile size) is approached at the end
  // of the file: the next ReadBlock then finds nothing and reports it.
  int64_t target = NextBlockPos;
  if (target > 0) {
    int64_t size = FileSize();
    if (target > size && size >= 0) target = size;
  }
  Seek(target, SeekBegin);
}

size_t ArchiveReader::FindBlock(uint8_t kind) {
  uint32_t blocks = 0;
  for (;;) {
    size_t length = ReadBlock();
    if (length == 0) return 0;
    if (CurBlockKind == KindEnd && kind != KindEnd) return 0;
    if (++blocks % 128 == 0 && g_YieldHook != nullptr) g_YieldHook();
    if (CurBlockKind == kind) return length;
    SeekToNextBlock();
  }
}

size_t ArchiveReader::FindSubBlock(const char* name) {
  for (;;) {
    size_t length = ReadBlock();
    if (length == 0 || CurBlockKind == KindEnd) return 0;
    if (CurBlockKind == KindService && StrEqual(Service.Name, name)) return length;
    SeekToNextBlock();
  }
}

bool ArchiveReader::IsDirectory() const { return (Entry.BlockFlags & EntryDirMask) == EntryDirMask; }

bool ArchiveReader::IsVolumeLabel() const {
  return Entry.SourceOs <= kLastNativeOs && (Entry.Attributes & kAttributeVolumeLabel) != 0;
}

void ArchiveReader::NormaliseAttributes() {
  if (Entry.SourceOs > kLastNativeOs)
    Entry.Attributes = IsDirectory() ? kAttributeDirectory : kAttributeArchive;
}
