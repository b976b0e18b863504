#include "extract/extract_job.h"

#include "extract/file_attributes.h"
#include "extract/output_files.h"
#include "extract/path_names.h"
#include "extract/selection.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/texts.h"

namespace {

const TextId kTextUnknownMethod = 108;
const TextId kTextCannotCreateFolder = 111;
const TextId kTextEncryptedCrcFailed = 112;
const TextId kTextCrcFailed = 113;
const TextId kTextWrongPassword = 115;
const TextId kTextVolumeAbsent = 119;
const TextId kTextNothingExtracted = 835;   // not in the string table: shows nothing
const TextId kTextOutputIsDevice = 1030;    // likewise
const TextId kTextNameRepaired = 1110;      // likewise

// Block types that are not parsed; after one of them the next entry ends
// the archive, as after an "AV" sub-block.
const uint8_t kKindOldAuthenticity = 0x76;
const uint8_t kKindOldSignature = 0x79;

const uint8_t kVersionDecoded = 29;
const uint8_t kVersionDecodedNewCrypt = 36;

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
  SetCipher(&DataCipher);
  SetHook(&Yield);
}

ExtractJob::~ExtractJob() { MemWipe(JobPassword, sizeof(JobPassword)); }

void ExtractJob::RunJob(ExtractOptions& options) {
  CommandCode = options.CommandLetter;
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

  VolumeSize = reader.FileSize();
  EntriesProcessed = 0;
  MatchedCount = 0;
  ContinuesInNextVolume = false;
  LastExtracted = false;
  StopAfterAv = false;
  AllMatchesExact = true;
  if (options.OptionsPassword[0] != 0) StrCopyBounded(JobPassword, options.OptionsPassword, kPasswordSize);

  Data.Attach(&reader);
  size_t length = reader.ReadBlock();
  while (ProcessEntry(options, reader, length)) length = reader.ReadBlock();
  Data.Attach(nullptr);
  Archive = nullptr;
  Output = nullptr;
}

bool ExtractJob::ProcessEntry(ExtractOptions& options, ArchiveReader& reader, size_t headerLength) {
  if (headerLength == 0) {
    // The end of this volume: an entry that continues goes on in the next,
    // whose first block (the continuation) becomes the current one.
    if (!ContinuesInNextVolume) return false;
    if (!SwitchVolume(reader, nullptr)) {
      ErrorState::SetCode(ExitCode::Warning);
      return false;
    }
    StopAfterAv = false;
  }
  if (reader.CurBlockKind != KindEntry) return HandleOtherBlock(options, reader);

  EntryHead& entry = reader.Entry;
  LastExtracted = false;
  if (StopAfterAv) return false;
  // Every mask has found its entry by name: nothing more can match.
  if (options.IncludeMasks.Count() <= MatchedCount && AllMatchesExact) return false;

  OemToAnsi(entry.Name, entry.Name);
  char localName[kPathSize];
  StrCopyBounded(localName, entry.Name, kPathSize);

  bool exact = false;
  bool matched = MatchEntry(options, localName, &exact) != 0;
  if (matched && !exact) AllMatchesExact = false;

  bool unicode = Has(entry.BlockFlags, EntryUnicode);
  WChar wideName[kPathSize];
  wideName[0] = 0;
  if (unicode) {
    SafeRelativeNameW(entry.NameW, wideName);
    char converted[kPathSize];
    if (WideToAnsi(wideName, converted, kPathSize) && IsValidName(converted)) {
      StrCopy(localName, converted);
    }
  }
  {
    char safe[kPathSize];
    SafeRelativeName(localName, safe);
    StrCopy(localName, safe);
  }

  // A label carries no data; one that claims some must not have its bytes
  // read as the next header.
  if (reader.IsVolumeLabel()) {
    reader.SeekToNextBlock();
    return true;
  }
  // Name versions (";N"): with VersionSelect 0 only an exact request selects one.
  if (Has(entry.BlockFlags, EntryVersion) && !exact) matched = false;

  reader.NormaliseAttributes();
  ContinuesInNextVolume = Has(entry.BlockFlags, EntrySplitAfter);
  VolumeSwitchFailed = false;
  // The data starts PackedSize bytes before the next block. A hostile size
  // makes the reader saturate NextBlockPos; the file then stays where the
  // header ended.
  if (entry.PackedSize <= static_cast<uint64_t>(reader.NextBlockPos)) {
    reader.Seek(reader.NextBlockPos - static_cast<int64_t>(entry.PackedSize), SeekBegin);
  }

  bool skipSolid = false;
  if (!matched) {
    if (!reader.IsSolid) {
      if (VolumeSwitchFailed || !reader.IsOpen()) return false;
      reader.SeekToNextBlock();
      return true;
    }
    // The following entries of a solid stream need this one decoded.
    skipSolid = true;
  }

  if (!Ui.ReportEntry(localName, skipSolid)) return false;

  bool encrypted = Has(entry.BlockFlags, EntryEncrypted);
  if (encrypted && JobPassword[0] == 0) {
    if (!Ui.AskPassword(PasswordForEntry, localName, JobPassword, kPasswordSize)) {
      MemFill(JobPassword, 0, kPasswordSize);
      LogErrorLine(nullptr);
      LogErrorLine(LoadText(kTextWrongPassword), localName);
      PasswordCancelled = true;
      return false;
    }
  }

  // Both forms of the output path; a name that does not fit, or that Windows
  // would resolve to the destination or above it, is never created.
  bool pathsFit = Join(OutPath, options.Destination, localName);
  bool safeName = pathsFit && StaysInsideDestination(localName);
  if (unicode) {
    WChar destinationW[kPathSize];
    if (options.DestinationW[0] != 0) {
      WStrCopy(destinationW, options.DestinationW);
    } else if (!AnsiToWide(options.Destination, destinationW, kPathSize)) {
      destinationW[0] = 0;
    }
    if (!Join(OutPathW, destinationW, wideName)) {
      OutPathW[0] = 0;
      safeName = false;
    }
    if (!StaysInsideDestinationW(wideName)) safeName = false;
  } else {
    OutPathW[0] = 0;
  }
  if (!pathsFit) StrCopyBounded(OutPath, localName, kPathSize);

  bool extract = !skipSolid && !Has(entry.BlockFlags, EntrySplitBefore);
  bool stored = entry.MethodCode == kMethodStored;
  bool knownVersion =
      entry.NeededVersion == kVersionDecoded || entry.NeededVersion == kVersionDecodedNewCrypt;
  if (!stored && (!knownVersion || Decoder == nullptr)) {
    ReportError(LoadText(kTextUnknownMethod), localName);
    extract = false;
    ErrorState::SetCode(ExitCode::Warning);
  }

  DiskFile out;
  if (reader.IsDirectory()) {
    if (extract) ExtractFolder(reader, options, safeName);
    // A folder that claims data must not have it read as the next header.
    if (reader.IsOpen()) reader.SeekToNextBlock();
    return true;
  }

  if (extract && !CreateFileOutput(out, reader, safeName)) extract = false;
  // In a solid archive an entry that is not written is still decoded, so
  // that the entries after it decode correctly.
  if (!extract && reader.IsSolid) {
    skipSolid = true;
    extract = true;
  }

  bool crcFailed = false;
  if (extract) {
    if (!skipSolid) {
      if (out.IsDevice()) {
        ReportError(LoadText(kTextOutputIsDevice));
        ErrorState::ReportWriteError(OutPath);
      }
      ++FilesExtracted;
    }
    ++EntriesProcessed;
    PackedRead = 0;
    UnpackedWritten = 0;
    UnpackedCrc = 0xFFFFFFFF;
    PackedCrc = 0xFFFFFFFF;
    SetDecryption(encrypted ? entry.NeededVersion : 0, JobPassword,
                  Has(entry.BlockFlags, EntrySalt) ? entry.Salt : nullptr,
                  entry.NeededVersion >= kVersionDecodedNewCrypt);
    PackedLeft = static_cast<int64_t>(entry.PackedSize);
    SetSources(&Data, &out);
    MemoryOutput = false;
    SkipWrite = skipSolid;
    SkipChecksum = skipSolid;

    bool preallocated = false;
    if (!skipSolid && !reader.BrokenHeader && entry.PackedSize > (entry.UnpackedSize >> kPreallocRatioShift) &&
        (entry.UnpackedSize < kPreallocPlainLimit ||
         static_cast<uint64_t>(reader.FileSize()) > entry.PackedSize)) {
      preallocated = out.Prealloc(static_cast<int64_t>(entry.UnpackedSize));
    }
    out.DeleteAllowed = true;

    if (!Has(entry.BlockFlags, EntrySplitBefore)) {
      UnpackResult result = UnpackResult::Finished;
      if (stored) {
        result = CopyStored(static_cast<int64_t>(entry.UnpackedSize));
      } else if (Decoder != nullptr) {
        Decoder->SetEntrySize(static_cast<int64_t>(entry.UnpackedSize));
        result = Decoder->DecodeEntry(entry.NeededVersion, Has(entry.BlockFlags, EntrySolid));
      }
      if (!EndRunUnlessFinished(result)) {
        // A break before ErrorState::Reset: this archive ends here.
        Output = nullptr;
        DataCipher.Wipe();
        return false;
      }
    }
    // The header's size may promise more than the data gave: the file must
    // end where the checked data ends, not at the preallocated size.
    if (preallocated && out.IsOpen() && UnpackedWritten != entry.UnpackedSize) out.SetEnd();
    Output = nullptr;
    DataCipher.Wipe();
    if (reader.IsOpen()) reader.SeekToNextBlock();

    if (!skipSolid) {
      if (UnpackedCrc != ~entry.DataCrc) {
        ReportError(LoadText(encrypted ? kTextEncryptedCrcFailed : kTextCrcFailed), localName);
        ErrorState::SetCode(ExitCode::CrcError);
        crcFailed = true;
      }
      // A failed output stays open: destroying it below deletes it.
      if (!crcFailed) RestoreTimesAndClose(out, reader, options);
    }
  }

  if (matched) ++MatchedCount;
  if (VolumeSwitchFailed || !reader.IsOpen()) return false;
  if (!extract) reader.SeekToNextBlock();
  return true;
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
      if (!Has(reader.End.BlockFlags, EndNextVolume)) return false;
      if (!SwitchVolume(reader, nullptr)) {
        ErrorState::SetCode(ExitCode::Warning);
        return false;
      }
      StopAfterAv = false;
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
  // Archives of more than one volume are not read yet: the next volume
  // counts as absent.
  ReportError(LoadText(kTextVolumeAbsent));
  return false;
}

void ExtractJob::RestoreSubBlock(ExtractOptions& options, ArchiveReader& reader) {
  // Security descriptors and streams are not restored yet.
}

void ExtractJob::ReportProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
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

bool ExtractJob::Source::SwitchVolume(PackedStream& stream, uint8_t command) {
  return Reader != nullptr && Job.SwitchVolume(*Reader, &stream);
}
