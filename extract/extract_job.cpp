#include "extract/extract_job.h"

#include "archive/block_heads.h"
#include "extract/file_attributes.h"
#include "extract/output_files.h"
#include "extract/path_names.h"
#include "extract/restore_sub_blocks.h"
#include "extract/selection.h"
#include "extract/volume_switch.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/texts.h"
#include "platform/format_versions.h"

namespace {

// Block types that are not parsed; after one of them the next entry ends
// the archive, as after an "AV" sub-block.
const uint8_t kKindOldAuthenticity = 0x76;
const uint8_t kKindOldSignature = 0x79;

// Outputs are preallocated only when the header sizes are plausible: a
// compression ratio below 2048 to 1, and a size below this or an archive
// larger than the packed data.
const uint64_t kPreallocPlainLimit = 100000000;
const int kPreallocRatioShift = 11;

inline bool Has(uint16_t flags, uint16_t flag) { return (flags & flag) != 0; }

// Joins two names into out (kPathSize units); false when they do not fit.
template <typename C>
bool Join(C* out, const C* first, const C* second) {
  size_t n = 0;
  for (const C* p = first; *p != 0; ++p) {
    if (n + 1 >= kPathSize) return false;
    out[n++] = *p;
  }
  for (const C* p = second; *p != 0; ++p) {
    if (n + 1 >= kPathSize) return false;
    out[n++] = *p;
  }
  out[n] = 0;
  return true;
}

}  // namespace

ExtractJob::ExtractJob(ExtractUi& ui)
    : Decoder(nullptr),
      FilesExtracted(0),
      EntriesProcessed(0),
      MatchedCount(0),
      AllMatchesExact(true),
      LastExtracted(false),
      StopAfterAv(false),
      PasswordCancelled(false),
      Ui(ui),
      Data(*this) {
  MemFill(JobPassword, 0, sizeof(JobPassword));
  ArchiveName[0] = 0;
  ArchiveNameW[0] = 0;
  OutPath[0] = 0;
  OutPathW[0] = 0;
  // Long block scans of the reader keep the interface alive too.
  ArchiveReader::SetYieldHook(YieldDuringBlockScan);
  EntryStream.SetCipher(&DataCipher);
  EntryStream.SetProgress(this);
  EntryStream.SetHook(&Yield);
}

ExtractJob::~ExtractJob() { MemWipe(JobPassword, sizeof(JobPassword)); }

void ExtractJob::RunJob(ExtractOptions& options) {
  EntryStream.SetCommand(options.CommandLetter);
  PasswordCancelled = false;
  options.ArchiveNames.Rewind();
  while (options.ArchiveNames.NextCopy(ArchiveName, ArchiveNameW, kPathSize)) {
    // A header password asked for while reading one archive is not kept for
    // the next.
    char saved[kPasswordSize];
    MemCopy(saved, options.OptionsPassword, kPasswordSize);
    ExtractArchive(options);
    MemCopy(options.OptionsPassword, saved, kPasswordSize);
    MemWipe(saved, kPasswordSize);
  }
  if (FilesExtracted == 0) {
    if (!PasswordCancelled) ReportError(LoadText(kTextNothingExtracted));
    ErrorState::SetCode(ExitCode::Warning);
  }
}

void ExtractJob::ExtractArchive(ExtractOptions& options) {
  // Encrypted headers are decrypted from the first block after the main
  // header on, which opening the archive already reads.
  HeaderCipher headerCipher(Ui);
  ArchiveReader reader(options.OptionsPassword, options.ShareArchives);
  reader.Decryptor = &headerCipher;
  if (!reader.Open(ArchiveName, ArchiveNameW[0] != 0 ? ArchiveNameW : nullptr)) {
    ErrorState::SetCode(ExitCode::OpenError);
    return;
  }
  if (!reader.OpenArchive(true)) {
    if (ExtensionIs(ArchiveName, "zor")) ErrorState::SetCode(ExitCode::Warning);
    return;
  }
  // A failed encrypted header closes the file.
  if (!reader.IsOpen()) return;

  EntryStream.BeginArchive(reader.FileSize());
  EntriesProcessed = 0;
  MatchedCount = 0;
  LastExtracted = false;
  StopAfterAv = false;
  AllMatchesExact = true;
  if (options.OptionsPassword[0] != 0) StrCopyBounded(JobPassword, options.OptionsPassword, kPasswordSize);

  Data.Attach(&reader);
  size_t length = reader.ReadBlock();
  while (ProcessEntry(options, reader, length)) length = reader.ReadBlock();
  Data.Attach(nullptr);
  EntryStream.EndArchive();
}

bool ExtractJob::ProcessEntry(ExtractOptions& options, ArchiveReader& reader, size_t headerLength) {
  // The end of this volume: an entry that continues goes on in the next,
  // whose first block (the continuation) becomes the current one.
  if (headerLength == 0 && (!EntryStream.ContinuesInNextVolume || !MoveToNextVolume(reader))) {
    return false;
  }
  if (reader.CurBlockKind != KindEntry) return HandleOtherBlock(options, reader);

  LastExtracted = false;
  if (StopAfterAv || AllMasksFound(options)) return false;

  EntryPlan plan;
  TakeAnsiName(reader.Entry, plan);
  SelectEntry(options, reader.Entry, plan);
  BuildSafeNames(reader.Entry, plan);
  // A label carries no data; one that claims some must not have its bytes
  // read as the next header.
  if (reader.IsVolumeLabel()) {
    reader.SeekToNextBlock();
    return true;
  }
  PositionAtEntryData(reader);
  if (!plan.Matched && !reader.IsSolid) return PassOverEntry(reader);
  // The following entries of a solid stream need this one decoded.
  plan.SkipSolid = !plan.Matched;

  if (!Ui.ReportEntry(plan.LocalName, plan.SkipSolid)) return false;
  if (!ObtainPassword(reader.Entry, plan.LocalName)) return false;
  BuildOutputPaths(options, plan);
  bool methodKnown = CheckMethod(reader.Entry, plan.LocalName);
  plan.Extract = methodKnown && !plan.SkipSolid && !Has(reader.Entry.BlockFlags, EntrySplitBefore);

  if (reader.IsDirectory()) return ProcessFolder(reader, options, plan);
  return ProcessFile(reader, options, plan);
}

bool ExtractJob::MoveToNextVolume(ArchiveReader& reader) {
  if (!SwitchVolume(reader, nullptr)) {
    ErrorState::SetCode(ExitCode::Warning);
    return false;
  }
  StopAfterAv = false;
  return true;
}

// Every mask has found its entry by name: nothing more can match.
bool ExtractJob::AllMasksFound(ExtractOptions& options) const {
  return options.IncludeMasks.Count() <= MatchedCount && AllMatchesExact;
}

// The stored name in the ANSI code page: the header keeps it converted, and
// the masks are matched against this form.
void ExtractJob::TakeAnsiName(EntryHead& entry, EntryPlan& plan) {
  OemToAnsi(entry.Name, entry.Name);
  StrCopyBounded(plan.LocalName, entry.Name, kPathSize);
}

void ExtractJob::SelectEntry(ExtractOptions& options, const EntryHead& entry, EntryPlan& plan) {
  plan.Exact = false;
  plan.Matched = MatchEntry(options, plan.LocalName, &plan.Exact) != 0;
  if (plan.Matched && !plan.Exact) AllMatchesExact = false;
  // Name versions (";N"): with VersionSelect 0 only an exact request selects one.
  if (Has(entry.BlockFlags, EntryVersion) && !plan.Exact) plan.Matched = false;
}

// The names the output is made under: the Unicode name where there is one
// (and its ANSI form, when that is a valid name), each reduced to a safe
// relative path.
void ExtractJob::BuildSafeNames(const EntryHead& entry, EntryPlan& plan) {
  plan.Unicode = Has(entry.BlockFlags, EntryUnicode);
  plan.WideName[0] = 0;
  if (plan.Unicode) {
    SafeRelativeNameW(entry.NameW, plan.WideName);
    char converted[kPathSize];
    if (WideToAnsi(plan.WideName, converted, kPathSize) && IsValidName(converted)) {
      StrCopy(plan.LocalName, converted);
    }
  }
  char safe[kPathSize];
  SafeRelativeName(plan.LocalName, safe);
  StrCopy(plan.LocalName, safe);
}

void ExtractJob::PositionAtEntryData(ArchiveReader& reader) {
  EntryHead& entry = reader.Entry;
  reader.NormaliseAttributes();
  EntryStream.NoteEntrySplit(Has(entry.BlockFlags, EntrySplitAfter));
  // The data starts PackedSize bytes before the next block. A hostile size
  // makes the reader saturate NextBlockPos; the file then stays where the
  // header ended.
  if (entry.PackedSize <= static_cast<uint64_t>(reader.NextBlockPos)) {
    reader.Seek(reader.NextBlockPos - static_cast<int64_t>(entry.PackedSize), SeekBegin);
  }
}

// An entry that is not selected and that no later entry depends on.
bool ExtractJob::PassOverEntry(ArchiveReader& reader) {
  if (EntryStream.VolumeSwitchFailed || !reader.IsOpen()) return false;
  reader.SeekToNextBlock();
  return true;
}

// An encrypted entry without a password asks for one; false when the user
// cancels, which ends the archive.
bool ExtractJob::ObtainPassword(const EntryHead& entry, const char* name) {
  if (!Has(entry.BlockFlags, EntryEncrypted) || JobPassword[0] != 0) return true;
  if (Ui.AskPassword(PasswordForEntry, name, JobPassword, kPasswordSize)) return true;
  MemFill(JobPassword, 0, kPasswordSize);
  LogErrorLine(nullptr);
  LogErrorLine(LoadText(kTextWrongPassword), name);
  PasswordCancelled = true;
  return false;
}

// Both forms of the output path; a name that does not fit, or that Windows
// would resolve to the destination or above it, is never created.
void ExtractJob::BuildOutputPaths(ExtractOptions& options, EntryPlan& plan) {
  bool pathsFit = Join(OutPath, options.Destination, plan.LocalName);
  plan.SafeName = pathsFit && StaysInsideDestination(plan.LocalName);
  if (plan.Unicode) {
    WChar destinationW[kPathSize];
    if (options.DestinationW[0] != 0) {
      WStrCopy(destinationW, options.DestinationW);
    } else if (!AnsiToWide(options.Destination, destinationW, kPathSize)) {
      destinationW[0] = 0;
    }
    if (!Join(OutPathW, destinationW, plan.WideName)) {
      OutPathW[0] = 0;
      plan.SafeName = false;
    }
    if (!StaysInsideDestinationW(plan.WideName)) plan.SafeName = false;
  } else {
    OutPathW[0] = 0;
  }
  if (!pathsFit) StrCopyBounded(OutPath, plan.LocalName, kPathSize);
}

// True when this job can unpack the entry's data; otherwise reports the
// method as unknown.
bool ExtractJob::CheckMethod(const EntryHead& entry, const char* name) {
  bool knownVersion =
      entry.NeededVersion == kVersionDecoded || entry.NeededVersion == kVersionDecodedNewCrypt;
  if (entry.MethodCode == kMethodStored || (knownVersion && Decoder != nullptr)) return true;
  ReportError(LoadText(kTextUnknownMethod), name);
  ErrorState::SetCode(ExitCode::Warning);
  return false;
}

bool ExtractJob::ProcessFolder(ArchiveReader& reader, ExtractOptions& options,
                               const EntryPlan& plan) {
  if (plan.Extract) ExtractFolder(reader, options, plan.SafeName);
  // A folder that claims data must not have it read as the next header.
  if (reader.IsOpen()) reader.SeekToNextBlock();
  return true;
}

bool ExtractJob::ProcessFile(ArchiveReader& reader, ExtractOptions& options, EntryPlan& plan) {
  DiskFile out;
  if (plan.Extract && !CreateFileOutput(out, reader, plan.SafeName)) plan.Extract = false;
  // In a solid archive an entry that is not written is still decoded, so
  // that the entries after it decode correctly.
  if (!plan.Extract && reader.IsSolid) {
    plan.SkipSolid = true;
    plan.Extract = true;
  }
  if (plan.Extract && !ExtractFileData(out, reader, options, plan)) return false;

  if (plan.Matched) ++MatchedCount;
  if (EntryStream.VolumeSwitchFailed || !reader.IsOpen()) return false;
  if (!plan.Extract) reader.SeekToNextBlock();
  return true;
}

bool ExtractJob::ExtractFileData(DiskFile& out, ArchiveReader& reader, ExtractOptions& options,
                                 const EntryPlan& plan) {
  if (!plan.SkipSolid) CountWrittenFile(out);
  ++EntriesProcessed;
  StartEntryStream(out, reader.Entry, plan.SkipSolid);
  bool preallocated = PreallocateOutput(out, reader, plan.SkipSolid);
  out.DeleteAllowed = true;
  if (!StreamEntryData(reader.Entry)) {
    // A break before ErrorState::Reset: this archive ends here.
    EntryStream.EndEntry();
    DataCipher.Wipe();
    return false;
  }
  FinishEntryStream(out, reader, preallocated);
  if (plan.SkipSolid) return true;
  // A failed output stays open: destroying it deletes it.
  if (CheckEntryCrc(reader.Entry, plan.LocalName)) RestoreTimesAndClose(out, reader, options);
  return true;
}

void ExtractJob::CountWrittenFile(DiskFile& out) {
  if (out.IsDevice()) {
    ReportError(LoadText(kTextOutputIsDevice));
    ErrorState::ReportWriteError(OutPath);
  }
  ++FilesExtracted;
}

void ExtractJob::StartEntryStream(DiskFile& out, const EntryHead& entry, bool skipSolid) {
  EntryStream.BeginEntry(&Data, &out, static_cast<int64_t>(entry.PackedSize), skipSolid);
  bool encrypted = Has(entry.BlockFlags, EntryEncrypted);
  EntryStream.SetDecryption(encrypted ? entry.NeededVersion : 0, JobPassword,
                            Has(entry.BlockFlags, EntrySalt) ? entry.Salt : nullptr,
                            entry.NeededVersion >= kVersionDecodedNewCrypt);
}

// Outputs are preallocated only for plausible header sizes; true when this
// one was.
bool ExtractJob::PreallocateOutput(DiskFile& out, ArchiveReader& reader, bool skipSolid) {
  const EntryHead& entry = reader.Entry;
  if (skipSolid || reader.BrokenHeader) return false;
  if (entry.PackedSize <= (entry.UnpackedSize >> kPreallocRatioShift)) return false;
  if (entry.UnpackedSize >= kPreallocPlainLimit &&
      static_cast<uint64_t>(reader.FileSize()) <= entry.PackedSize) {
    return false;
  }
  return out.Prealloc(static_cast<int64_t>(entry.UnpackedSize));
}

// Stored data is copied, anything else decoded; the continuation of a split
// entry is not read here. A refused allocation or a Cancel ends the run
// (EndRunUnlessFinished); false only when that is not yet possible.
bool ExtractJob::StreamEntryData(const EntryHead& entry) {
  if (Has(entry.BlockFlags, EntrySplitBefore)) return true;
  UnpackResult result = UnpackResult::Finished;
  if (entry.MethodCode == kMethodStored) {
    result = EntryStream.CopyStored(static_cast<int64_t>(entry.UnpackedSize));
  } else if (Decoder != nullptr) {
    Decoder->SetEntrySize(static_cast<int64_t>(entry.UnpackedSize));
    result = Decoder->DecodeEntry(entry.NeededVersion, Has(entry.BlockFlags, EntrySolid));
  }
  return EndRunUnlessFinished(result);
}

void ExtractJob::FinishEntryStream(DiskFile& out, ArchiveReader& reader, bool preallocated) {
  // The header's size may promise more than the data gave: the file must
  // end where the checked data ends, not at the preallocated size.
  if (preallocated && out.IsOpen() && EntryStream.UnpackedWritten != reader.Entry.UnpackedSize) {
    out.SetEnd();
  }
  EntryStream.EndEntry();
  DataCipher.Wipe();
  if (reader.IsOpen()) reader.SeekToNextBlock();
}

bool ExtractJob::CheckEntryCrc(const EntryHead& entry, const char* name) {
  if (EntryStream.UnpackedCrc == ~entry.DataCrc) return true;
  bool encrypted = Has(entry.BlockFlags, EntryEncrypted);
  ReportError(LoadText(encrypted ? kTextEncryptedCrcFailed : kTextCrcFailed), name);
  ErrorState::SetCode(ExitCode::CrcError);
  return false;
}

bool ExtractJob::HandleOtherBlock(ExtractOptions& options, ArchiveReader& reader) {
  switch (reader.CurBlockKind) {
    case kKindOldAuthenticity:
    case kKindOldSignature:
      StopAfterAv = true;
      break;
    case KindService:
      if (StrEqual(reader.Service.Name, "AV")) StopAfterAv = true;
      if (LastExtracted) RestoreSubBlock(options, reader);
      break;
    case KindEnd:
      if (!Has(reader.End.BlockFlags, EndNextVolume) || !MoveToNextVolume(reader)) return false;
      // The next ReadBlock returns the block that the switch has found.
      reader.Seek(reader.CurBlockPos, SeekBegin);
      return true;
    default:
      break;
  }
  reader.SeekToNextBlock();
  return true;
}

void ExtractJob::ExtractFolder(ArchiveReader& reader, ExtractOptions& options, bool safeName) {
  EntryHead& entry = reader.Entry;
  ++FilesExtracted;
  bool created = false;
  bool existed = false;
  if (safeName) {
    created = CreateFolder(OutPath, OutPathW, entry.Attributes) == FolderCreated;
    if (!created) {
      existed = FileExists(OutPath, OutPathW);
      if (existed && !IsDirectoryAttr(GetFileAttr(OutPath, OutPathW))) {
        // A file stands where the folder goes: the user decides whether it goes.
        bool skipped = false;
        CreateOutputFile(Ui, nullptr, OutPath, OutPathW, entry.DosTime, entry.UnpackedSize, &skipped);
        existed = false;
      }
      CreateParentFolders(OutPath, OutPathW, true);
      created = CreateFolder(OutPath, OutPathW, entry.Attributes) == FolderCreated;
    }
  }
  if (created) {
    LastExtracted = true;
  } else if (existed) {
    SetFileAttr(OutPath, OutPathW, entry.Attributes);
    LastExtracted = true;
  } else {
    ReportError(LoadText(kTextCannotCreateFolder), OutPath);
    ErrorState::SetCode(ExitCode::CreateError);
  }
  if (LastExtracted) {
    SetTimesByName(OutPath, options.ModTimeMode != 0 ? &entry.ModTime : nullptr,
                   options.CreateTimeMode != 0 ? &entry.CreateTime : nullptr,
                   options.AccessTimeMode != 0 ? &entry.AccessTime : nullptr);
  }
}

bool ExtractJob::CreateFileOutput(DiskFile& out, ArchiveReader& reader, bool safeName) {
  EntryHead& entry = reader.Entry;
  if (!safeName) {
    ErrorState::ReportCreateFailure(OutPath);
    ErrorState::SetCode(ExitCode::CreateError);
    return false;
  }
  bool skipped = false;
  if (CreateOutputFile(Ui, &out, OutPath, OutPathW, entry.DosTime, entry.UnpackedSize, &skipped)) {
    return true;
  }
  if (skipped) return false;
  ErrorState::ReportCreateFailure(OutPath);
  ErrorState::SetCode(ExitCode::CreateError);
  if (IsValidName(OutPath)) return false;
  // A name the file system refuses: retry once with the offending
  // characters replaced, under the narrow name only.
  ReportError(LoadText(kTextNameRepaired));
  RepairName(OutPath, true);
  OutPathW[0] = 0;
  CreateParentFolders(OutPath, nullptr, true);
  if (CreateOutputFile(Ui, &out, OutPath, OutPathW, entry.DosTime, entry.UnpackedSize, &skipped)) {
    return true;
  }
  if (!skipped) ErrorState::ReportCreateFailure(OutPath);
  return false;
}

void ExtractJob::RestoreTimesAndClose(DiskFile& out, ArchiveReader& reader, ExtractOptions& options) {
  EntryHead& entry = reader.Entry;
  out.SetTimes(options.ModTimeMode != 0 ? &entry.ModTime : nullptr,
               options.CreateTimeMode != 0 ? &entry.CreateTime : nullptr,
               options.AccessTimeMode != 0 ? &entry.AccessTime : nullptr);
  out.Close();
  out.SetAttributes(entry.Attributes);
  LastExtracted = true;
}

bool ExtractJob::SwitchVolume(ArchiveReader& reader, PackedStream* stream) {
  if (!::SwitchVolume(reader, stream, &Ui)) return false;
  // Between entries the stream is not told, but its progress counts in the
  // new volume from here on.
  if (stream == nullptr) EntryStream.VolumeSize = reader.FileSize();
  return true;
}

// Encrypted sub-blocks decrypt with the password of the run's entries.
void ExtractJob::RestoreSubBlock(ExtractOptions& options, ArchiveReader& reader) {
  ::RestoreSubBlock(options, reader, JobPassword, &Ui, OutPath, OutPathW);
}

void ExtractJob::UpdateProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
                                uint64_t written) {
  Ui.UpdateProgress(volumeSize, position, entrySize, written);
}

bool ExtractJob::Source::SourceIsOpen() { return Reader != nullptr && Reader->IsOpen(); }

int32_t ExtractJob::Source::ReadSource(void* buffer, int32_t count) {
  return Reader->Read(buffer, count);
}

bool ExtractJob::Source::DataSplitsAfter() {
  return Reader != nullptr && Has(Reader->Entry.BlockFlags, EntrySplitAfter);
}

int64_t ExtractJob::Source::BlockPosition() { return Reader != nullptr ? Reader->CurBlockPos : 0; }

uint64_t ExtractJob::Source::EntryUnpackedSize() {
  return Reader != nullptr ? Reader->Entry.UnpackedSize : 0;
}

// The command (what the stream was doing) matters to no switch yet.
bool ExtractJob::Source::SwitchVolume(PackedStream& stream, uint8_t /*command*/) {
  return Reader != nullptr && Job.SwitchVolume(*Reader, &stream);
}
