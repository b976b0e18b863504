// The engine that turns the archive into files: reads every block, decides
// for each entry whether and where to write it, creates the output, streams
// the data through its packed stream into the decoder (or straight through
// for stored entries), checks the CRC and restores times and attributes.
// It talks to the user only through ExtractUi and reports errors through
// platform/error_state.h.
#pragma once
#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "extract/extract_ui.h"
#include "extract/job_crypt.h"
#include "extract/ui_yield.h"
#include "platform/types.h"
#include "unpack/entry_decoder.h"
#include "unpack/packed_stream.h"

class ExtractJob : private PackedProgress {
 public:
  explicit ExtractJob(ExtractUi& ui);
  ~ExtractJob() override;

  // The stream every entry's data goes through; the decoder reads and
  // writes through it.
  PackedStream& Stream() { return EntryStream; }
  // The decoder of compressed entries (borrowed; it must read and write
  // through Stream()). Without one, compressed entries are reported as an
  // unknown method.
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

  // What ProcessEntry has found out about the current entry so far.
  struct EntryPlan {
    char LocalName[kPathSize];   // ANSI, in its safe relative form
    WChar WideName[kPathSize];   // likewise; empty without a Unicode name
    bool Unicode;                // the entry has a Unicode name
    bool Matched;                // the masks select it
    bool Exact;                  // the selecting mask names it exactly
    bool SkipSolid;              // decoded for the solid stream only, not written
    bool SafeName;               // its output path may be created
    bool Extract;                // its data goes through the stream
  };

  void UpdateProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
                      uint64_t written) override;

  // The steps of ProcessEntry, in their order.
  bool MoveToNextVolume(ArchiveReader& reader);
  bool AllMasksFound(ExtractOptions& options) const;
  void TakeAnsiName(EntryHead& entry, EntryPlan& plan);
  void SelectEntry(ExtractOptions& options, const EntryHead& entry, EntryPlan& plan);
  void BuildSafeNames(const EntryHead& entry, EntryPlan& plan);
  void PositionAtEntryData(ArchiveReader& reader);
  bool PassOverEntry(ArchiveReader& reader);
  bool ObtainPassword(const EntryHead& entry, const char* name);
  void BuildOutputPaths(ExtractOptions& options, EntryPlan& plan);
  bool CheckMethod(const EntryHead& entry, const char* name);
  bool ProcessFolder(ArchiveReader& reader, ExtractOptions& options, const EntryPlan& plan);
  bool ProcessFile(ArchiveReader& reader, ExtractOptions& options, EntryPlan& plan);
  // False: the run was stopped and this archive ends here.
  bool ExtractFileData(DiskFile& out, ArchiveReader& reader, ExtractOptions& options,
                       const EntryPlan& plan);
  void CountWrittenFile(DiskFile& out);
  void StartEntryStream(DiskFile& out, const EntryHead& entry, bool skipSolid);
  bool PreallocateOutput(DiskFile& out, ArchiveReader& reader, bool skipSolid);
  bool StreamEntryData(const EntryHead& entry);
  void FinishEntryStream(DiskFile& out, ArchiveReader& reader, bool preallocated);
  bool CheckEntryCrc(const EntryHead& entry, const char* name);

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
  PackedStream EntryStream;
  Source Data;              // the stream's view of the archive
  EntryCipher DataCipher;   // the stream's cipher for encrypted entries
  UiYield Yield;            // the stream's hook: interface alive, Cancel noticed
};
