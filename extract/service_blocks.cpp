#include "extract/service_blocks.h"

#include "archive/block_heads.h"
#include "extract/job_crypt.h"
#include "extract/job_decoder.h"
#include "extract/ui_yield.h"
#include "extract/volume_switch.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/texts.h"
#include "platform/format_versions.h"
#include "unpack/packed_source.h"
#include "unpack/packed_stream.h"

namespace {

// The sub-block texts are absent from the string table: reporting them shows
// nothing, and only the exit code records what happened (the reader has
// already shown "header is corrupt" for a damaged header).
const uint8_t kMethodBest = 0x35;
const uint8_t kMaxUnpackVersion = kVersionDecodedNewCrypt;
// Where the comment block inside an old-style main header starts: after the
// marker (7 bytes) and the fixed main header fields (13 bytes).
const int64_t kOldCommentOffset = 20;
// Attributes bit of "CMT": the text is UTF-16 little-endian.
const uint32_t kCommentUtf16 = 0x01;

// Sub-block data read whole into memory, by what it can be. A self-relative
// security descriptor holds a 20-byte header, two SIDs of at most 68 bytes
// and two ACLs whose 16-bit size fields stop them at 64 KiB each: about
// 128 KiB in all. The comment is the script and the text of the dialog; a
// long licence is some 100 KiB, and the module keeps the text several times
// over (its copy in the settings, a UTF-16 comment converted at up to 4
// bytes per unit). A header claiming more is damaged, or hostile: nothing
// is allocated for it.
const uint32_t kMaxSecurityData = 256u << 10;
const uint32_t kMaxOtherData = 16u << 20;

uint32_t MaxDataInMemory(const EntryHead& head) {
  return StrEqual(head.Name, "ACL") ? kMaxSecurityData : kMaxOtherData;
}

inline bool Has(uint16_t flags, uint16_t bit) { return (flags & bit) != 0; }

// The packed stream's view of the service sub-block being unpacked. The
// sub-block's own header governs the data, not the last file entry.
class ServiceSource : public PackedSource {
 public:
  ServiceSource(ArchiveReader& reader, ExtractUi* ui) : Reader(reader), Ui(ui) {}
  bool SourceIsOpen() override { return Reader.IsOpen(); }
  int32_t ReadSource(void* buffer, int32_t count) override { return Reader.Read(buffer, count); }
  bool DataSplitsAfter() override { return Has(Reader.Service.BlockFlags, EntrySplitAfter); }
  int64_t BlockPosition() override { return Reader.CurBlockPos; }
  uint64_t EntryUnpackedSize() override { return Reader.Service.UnpackedSizeLow; }
  // Data that goes on in the next volume follows the sub-block there.
  bool SwitchVolume(PackedStream& stream, uint8_t) override {
    return ::SwitchVolume(Reader, &stream, Ui);
  }

 private:
  ArchiveReader& Reader;
  ExtractUi* Ui;
};

bool HeaderIntact(ArchiveReader& reader) {
  if (reader.LastHeadCheck == reader.Service.HeaderCheck) return true;
  ReportError(LoadText(kTextSubBlockHeaderBroken));
  ErrorState::SetCode(ExitCode::CrcError);
  return false;
}

bool MethodKnown(const EntryHead& head) {
  if (head.MethodCode >= kMethodStored && head.MethodCode <= kMethodBest &&
      head.NeededVersion <= kMaxUnpackVersion) {
    return true;
  }
  ReportError(LoadText(kTextSubBlockUnknownMethod));
  return false;
}

// Runs the sub-block's data through the stream: stored data is copied,
// anything else goes through a decoder of its own (the sub-block never
// continues a solid stream).
UnpackResult DecodeServiceData(PackedStream& stream, const EntryHead& head) {
  if (head.MethodCode == kMethodStored) return stream.CopyStored(head.UnpackedSizeLow);
  JobDecoder decoder(stream);
  decoder.Get()->SetEntrySize(head.UnpackedSizeLow);
  return decoder.Get()->DecodeEntry(head.NeededVersion, false);
}

// The UTF-16 comment in the ANSI code page, in place, cut at its first zero.
void Utf16CommentToAnsi(GrowArray<uint8_t>& text) {
  size_t units = text.Size() / 2;
  GrowArray<WChar> wide;
  wide.Resize(units + 1);
  BytesLEToWide(text.Begin(), wide.Begin(), units);
  wide[units] = 0;
  // A double-byte code page may need more than one byte for a unit.
  size_t room = units * 4 + 1;
  text.Resize(room);
  if (!WideToAnsi(wide.Begin(), reinterpret_cast<char*>(text.Begin()), room)) text[0] = 0;
  text.Resize(StrLength(reinterpret_cast<const char*>(text.Begin())));
}

}  // namespace

bool UnpackServiceBlock(ArchiveReader& reader, GrowArray<uint8_t>* data, DiskFile* output,
                        const char* password, ExtractUi* ui) {
  EntryHead& head = reader.Service;
  if (!HeaderIntact(reader) || !MethodKnown(head)) return false;
  if (head.PackedSizeLow == 0 && !Has(head.BlockFlags, EntrySplitAfter)) return true;
  if (output == nullptr && data != nullptr && head.UnpackedSizeLow > MaxDataInMemory(head)) {
    ReportError(LoadText(kTextSubBlockHeaderBroken));
    ErrorState::SetCode(ExitCode::CrcError);
    return false;
  }

  const bool encrypted = Has(head.BlockFlags, EntryEncrypted);
  if (password == nullptr) password = reader.OptionsPassword;
  if (encrypted && password[0] == 0) return false;

  ServiceSource source(reader, ui);
  EntryCipher cipher;
  UiYield yield;
  PackedStream stream;
  stream.SetCipher(&cipher);
  stream.SetHook(&yield);
  if (output == nullptr && data != nullptr) {
    data->Resize(head.UnpackedSizeLow);
    stream.SetMemoryOutput(data->Begin(), head.UnpackedSizeLow);
  }
  if (encrypted) {
    stream.SetDecryption(head.NeededVersion, password,
                         Has(head.BlockFlags, EntrySalt) ? head.Salt : nullptr,
                         head.NeededVersion >= kMaxCryptVersion);
  }
  stream.PackedLeft = head.PackedSizeLow;
  stream.ShowProgress = false;
  stream.SetSources(&source, output);
  stream.ContinuesInNextVolume = Has(head.BlockFlags, EntrySplitAfter);

  UnpackResult result = DecodeServiceData(stream, head);
  cipher.Wipe();
  if (!EndRunUnlessFinished(result)) {
    if (data != nullptr) data->Clear();
    return false;
  }

  if (~stream.UnpackedCrc == head.DataCrc) {
    // A header may claim more unpacked bytes than its data yields; only the
    // bytes that were written (and checked) are handed on, never the
    // uninitialised rest of the array.
    if (output == nullptr && data != nullptr && stream.UnpackedWritten < data->Size()) {
      data->Resize(static_cast<size_t>(stream.UnpackedWritten));
    }
    return true;
  }
  char shown[kPathSize];
  OemToAnsi(head.Name, shown);
  ReportError(LoadText(kTextSubBlockCrcFailed), shown);
  ErrorState::SetCode(ExitCode::CrcError);
  if (data != nullptr) data->Clear();
  return false;
}

bool ReadArchiveComment(ArchiveReader& reader, GrowArray<uint8_t>& text, ExtractUi* ui) {
  if (!reader.HasComment) return false;
  FilePositionGuard guard(reader.File());
  if (Has(reader.Main.BlockFlags, MainComment)) {
    // An old-style comment inside the main header yields no text here; the
    // block after it is still read so that its damage is reported.
    reader.Seek(reader.MarkerPos + kOldCommentOffset, SeekBegin);
    reader.ReadBlock();
    return false;
  }
  reader.Seek(reader.MarkerPos + static_cast<int64_t>(kMarkerSize) + reader.Main.HeaderLength, SeekBegin);
  if (reader.FindSubBlock("CMT") == 0) return false;
  const bool utf16 = (reader.Service.Attributes & kCommentUtf16) != 0;
  if (!UnpackServiceBlock(reader, &text, nullptr, nullptr, ui)) return false;
  if (utf16) Utf16CommentToAnsi(text);
  return text.Size() != 0;
}
