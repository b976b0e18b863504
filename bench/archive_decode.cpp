// archive_decode: the decoding work of an extraction and nothing else.
// Reads every entry of an archive or installer through the extraction's own
// packed stream and decoder, checks each entry's CRC, and writes no file:
// no output, no progress, no messages. bench/module_vs_zorx.sh times it next
// to zorx and the module, so that what they add (file writes, the dialog's
// progress and message pumping) shows as the difference.
//   archive_decode ARCHIVE-OR-INSTALLER
// Prints the entries and bytes decoded; exit code 0, or 3 after a CRC
// mismatch, 2 when the archive cannot be read. Plain archives only: no
// encryption, no volume sets.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "archive/archive_reader.h"
#include "archive/block_heads.h"
#include "extract/job_decoder.h"
#include "platform/charset.h"
#include "platform/error_state.h"
#include "unpack/packed_stream.h"

namespace {

// Errors from the layers below go to the terminal; nothing asks questions.
class ErrorOutput : public ReportSink {
 public:
  void AppendLogText(bool /*error*/, const char* text) override { std::fprintf(stderr, "%s\n", text); }
  bool AskRetryWrite(const char* /*message*/) override { return false; }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    std::fflush(stderr);
    std::_Exit(code);
  }
};

// The stream's view of the one archive file.
class ArchiveSource : public PackedSource {
 public:
  explicit ArchiveSource(ArchiveReader& reader) : Reader(reader) {}
  bool SourceIsOpen() override { return Reader.IsOpen(); }
  int32_t ReadSource(void* buffer, int32_t count) override { return Reader.Read(buffer, count); }
  bool DataSplitsAfter() override { return false; }
  int64_t BlockPosition() override { return Reader.CurBlockPos; }
  uint64_t EntryUnpackedSize() override { return Reader.Entry.UnpackedSize; }
  bool SwitchVolume(PackedStream& /*stream*/, uint8_t /*command*/) override { return false; }

 private:
  ArchiveReader& Reader;
};

bool IsFileEntry(ArchiveReader& reader) {
  return reader.CurBlockKind == KindEntry && !reader.IsDirectory() && !reader.IsVolumeLabel();
}

// Decodes the entry the reader stands on; true when its CRC matches.
bool DecodeEntry(ArchiveReader& reader, ArchiveSource& source, PackedStream& stream,
                 EntryDecoder& decoder) {
  const EntryHead& entry = reader.Entry;
  reader.Seek(reader.NextBlockPos - static_cast<int64_t>(entry.PackedSize), SeekBegin);
  stream.NoteEntrySplit(false);
  // No output file: the stream counts and checksums what it is given.
  stream.BeginEntry(&source, nullptr, static_cast<int64_t>(entry.PackedSize), false);
  UnpackResult result;
  if (entry.MethodCode == kMethodStored) {
    result = stream.CopyStored(static_cast<int64_t>(entry.UnpackedSize));
  } else {
    decoder.SetEntrySize(static_cast<int64_t>(entry.UnpackedSize));
    result = decoder.DecodeEntry(entry.NeededVersion, (entry.BlockFlags & EntrySolid) != 0);
  }
  stream.EndEntry();
  return result == UnpackResult::Finished && stream.UnpackedCrc == ~entry.DataCrc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: archive_decode ARCHIVE-OR-INSTALLER\n", stderr);
    return 2;
  }
  BuildLeadByteTable();
  ErrorState::Reset();
  static ErrorOutput sink;
  SetReportSink(&sink);

  ArchiveReader reader;
  if (!reader.OpenNamedArchive(argv[1], nullptr)) return 2;
  PackedStream stream;
  ArchiveSource source(reader);
  JobDecoder decoder(stream);
  stream.BeginArchive(reader.FileSize());

  uint64_t entries = 0, bytes = 0, failures = 0;
  for (size_t length = reader.ReadBlock(); length != 0; length = reader.ReadBlock()) {
    if (IsFileEntry(reader)) {
      if (!DecodeEntry(reader, source, stream, *decoder.Get())) {
        std::fprintf(stderr, "CRC failed in %s\n", reader.Entry.Name);
        ++failures;
      }
      ++entries;
      bytes += stream.UnpackedWritten;
    }
    reader.SeekToNextBlock();
  }
  std::printf("%" PRIu64 " entries, %" PRIu64 " bytes decoded\n", entries, bytes);
  return failures == 0 ? 0 : 3;
}
