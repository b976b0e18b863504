// The engine that turns the archive into files: reads every block, decides
// for each entry whether and where to write it, creates the output, streams
// the data through its PackedStream part into the decoder (or straight
// through for stored entries), checks the CRC and restores times and
// attributes. It talks to the user only through ExtractUi and reports
// errors through platform/error_state.h.
#pragma once
#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "extract/extract_ui.h"
#include "extract/job_crypt.h"
#include "extract/ui_yield.h"
#include "platform/types.h"
#include "unpack/entry_decoder.h"
#include "unpack/packed_stream.h"

class ExtractJob : public PackedStream {
 public:
  explicit ExtractJob(ExtractUi& ui);
  ~ExtractJob() override;

  // The decoder of compressed entries (borrowed; it must read and write
  // through this job's stream). Without one, compressed entries are
  // reported as an unknown method.
  void SetDecoder(EntryDecoder* decoder) { Decoder = decoder; }

  // Extracts every archive named in the options.
  void RunJob(ExtractOptions& options);
  // The archive in ArchiveName / ArchiveNameW.
  void ExtractArchive(ExtractOptions& options);
  // One block: true to go on with the next, false to stop this archive.
  bool ProcessEntry(ExtractOptions& options, ArchiveReader& reader, size_t headerLength);

  EntryDecoder* Decoder;
  char JobPassword[kPasswordSize];
  char ArchiveName[kPathSize];
  WChar ArchiveNameW[kPathSize];
  char OutPath[kPathSize];
  WChar OutPathW[kPathSize];
  uint32_t FilesExtracted;     // entries written as files or folders, whole run
  uint32_t EntriesProcessed;   // entries whose data went through the stream, per archive
  uint32_t MatchedCount;       // entries selected by the masks, per archive
  bool AllMatchesExact;        // every selection so far named the entry exactly
  bool LastExtracted;          // the last entry was written: its sub-blocks apply to it
  bool StopAfterAv;            // an authenticity block was passed
  bool PasswordCancelled;

 protected:
  void ReportProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
                      uint64_t written) override;

 private:
  ExtractJob(const ExtractJob&) = delete;
  ExtractJob& operator=(const ExtractJob&) = delete;

  // The packed stream's view of the archive being extracted.
  class Source : public PackedSource {
   public:
    explicit Source(ExtractJob& job) : Job(job), Reader(nullptr) {}
    void Attach(ArchiveReader* reader) { Reader = reader; }
    bool SourceIsOpen() override;
    int32_t ReadSource(void* buffer, int32_t count) override;
    bool DataSplitsAfter() override;
    int64_t BlockPosition() override;
    uint64_t EntryUnpackedSize() override;
    bool SwitchVolume(PackedStream& stream, uint8_t command) override;

   private:
    ExtractJob& Job;
    ArchiveReader* Reader;
  };

  bool HandleOtherBlock(ExtractOptions& options, ArchiveReader& reader);
  void ExtractFolder(ArchiveReader& reader, ExtractOptions& options, bool safeName);
  bool CreateFileOutput(DiskFile& out, ArchiveReader& reader, bool safeName);
  void RestoreTimesAndClose(DiskFile& out, ArchiveReader& reader, ExtractOptions& options);
  // Moves the reader on to the next volume of the set (stream: the entry
  // being read continues there, or nullptr between entries).
  bool SwitchVolume(ArchiveReader& reader, PackedStream* stream);
  // Applies a security or stream sub-block to the last extracted entry.
  void RestoreSubBlock(ExtractOptions& options, ArchiveReader& reader);

  ExtractUi& Ui;
  Source Data;
  EntryCipher DataCipher;   // the stream's cipher for encrypted entries
  UiYield Yield;            // the stream's hook: interface alive, Cancel noticed
};
