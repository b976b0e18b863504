#include "extract/volume_switch.h"

#include "archive/block_heads.h"
#include "archive/volume_names.h"
#include "platform/charset.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/texts.h"

namespace {

// Parts written by versions before this one carry no packed-data CRC.
const uint8_t kFirstPartCrcVersion = 20;
const uint32_t kNoPartCrc = 0xFFFFFFFFu;

inline bool Has(uint16_t flags, uint16_t flag) { return (flags & flag) != 0; }

// Everything a switch changes in the reader, kept so that a failed switch
// leaves the reader on the previous volume as it was. The kept headers own
// their sub-block data while they are kept.
class ReaderPlace {
 public:
  explicit ReaderPlace(ArchiveReader& reader) : Reader(reader), Restored(false) {
    Position = reader.Tell();
    StrCopyBounded(Name, reader.File().Name, kPathSize);
    WStrCopyN(WideName, reader.File().WideName, kPathSize - 1);
    WideName[kPathSize - 1] = 0;
    MarkerPos = reader.MarkerPos;
    CurBlockPos = reader.CurBlockPos;
    NextBlockPos = reader.NextBlockPos;
    CurBlockKind = reader.CurBlockKind;
    Block = reader.Block;
    Main = reader.Main;
    End = reader.End;
    LastHeadCheck = reader.LastHeadCheck;
    IsVolume = reader.IsVolume;
    IsSolid = reader.IsSolid;
    HasComment = reader.HasComment;
    HeadersEncrypted = reader.HeadersEncrypted;
    NotFirstVolume = reader.NotFirstVolume;
    StrCopyBounded(FirstVolumeName, reader.FirstVolumeName, kPathSize);
    WStrCopyN(FirstVolumeNameW, reader.FirstVolumeNameW, kPathSize - 1);
    FirstVolumeNameW[kPathSize - 1] = 0;
    Take(Entry, reader.Entry);
    Take(Service, reader.Service);
  }
  ~ReaderPlace() {
    if (!Restored) {
      MemFree(Entry.ServiceData);
      MemFree(Service.ServiceData);
    }
  }

  const char* VolumeName() const { return Name; }
  bool NewNumbering() const { return Has(Main.BlockFlags, MainNewNumbering); }

  // Back to the previous volume at the remembered position.
  void Restore() {
    Reader.Close();
    if (Reader.Open(Name, WideName[0] != 0 ? WideName : nullptr)) Reader.Seek(Position, SeekBegin);
    Reader.MarkerPos = MarkerPos;
    Reader.CurBlockPos = CurBlockPos;
    Reader.NextBlockPos = NextBlockPos;
    Reader.CurBlockKind = CurBlockKind;
    Reader.Block = Block;
    Reader.Main = Main;
    Reader.End = End;
    Reader.LastHeadCheck = LastHeadCheck;
    Reader.IsVolume = IsVolume;
    Reader.IsSolid = IsSolid;
    Reader.HasComment = HasComment;
    Reader.HeadersEncrypted = HeadersEncrypted;
    Reader.NotFirstVolume = NotFirstVolume;
    StrCopy(Reader.FirstVolumeName, FirstVolumeName);
    WStrCopy(Reader.FirstVolumeNameW, FirstVolumeNameW);
    Give(Entry, Reader.Entry);
    Give(Service, Reader.Service);
    Restored = true;
  }

 private:
  static void Take(EntryHead& kept, EntryHead& live) {
    kept = live;
    live.ServiceData = nullptr;
    live.ServiceDataSize = 0;
  }
  static void Give(EntryHead& kept, EntryHead& live) {
    MemFree(live.ServiceData);
    live = kept;
  }

  ArchiveReader& Reader;
  bool Restored;
  int64_t Position;
  char Name[kPathSize];
  WChar WideName[kPathSize];
  uint32_t MarkerPos;
  int64_t CurBlockPos;
  int64_t NextBlockPos;
  uint8_t CurBlockKind;
  BlockHead Block;
  ArchiveHead Main;
  EndHead End;
  uint16_t LastHeadCheck;
  bool IsVolume;
  bool IsSolid;
  bool HasComment;
  bool HeadersEncrypted;
  bool NotFirstVolume;
  char FirstVolumeName[kPathSize];
  WChar FirstVolumeNameW[kPathSize];
  EntryHead Entry;
  EntryHead Service;
};

// The continuing header describes the same entry as the one that is split:
// the same name, size, time and method. A volume of another set, or of
// another build of the same set, must not lend its data to this entry.
struct Continuation {
  uint8_t Kind;              // KindEntry, KindService, or 0 between entries
  char Name[kPathSize];      // as the job shows it (entries: ANSI)
  uint64_t UnpackedSize;
  uint32_t DosTime;
  uint8_t MethodCode;
  uint8_t NeededVersion;
};

void NoteContinuation(ArchiveReader& reader, Continuation& c) {
  c.Kind = 0;
  c.Name[0] = 0;
  const EntryHead* head = nullptr;
  if (reader.CurBlockKind == KindEntry && Has(reader.Entry.BlockFlags, EntrySplitAfter)) {
    head = &reader.Entry;
  } else if (reader.CurBlockKind == KindService && Has(reader.Service.BlockFlags, EntrySplitAfter)) {
    head = &reader.Service;
  }
  if (head == nullptr) return;
  c.Kind = reader.CurBlockKind;
  StrCopyBounded(c.Name, head->Name, kPathSize);
  c.UnpackedSize = head->UnpackedSize;
  c.DosTime = head->DosTime;
  c.MethodCode = head->MethodCode;
  c.NeededVersion = head->NeededVersion;
}

// Each part that continues in the next volume carries the CRC of its own
// packed bytes as stored; a mismatch is reported and reading goes on.
void CheckPartCrc(ArchiveReader& reader, const PackedStream& stream, const Continuation& c) {
  if (c.Kind == 0) return;
  const EntryHead& head = c.Kind == KindService ? reader.Service : reader.Entry;
  if (head.NeededVersion < kFirstPartCrcVersion || head.DataCrc == kNoPartCrc) return;
  if (stream.PackedCrc != ~head.DataCrc) ReportError(LoadText(kTextPackedCrcFailed), c.Name);
}

// The job has already turned the split entry's name into the ANSI code
// page; the new header still holds the stored one.
bool SameName(const Continuation& c, const EntryHead& head) {
  if (StrEqual(head.Name, c.Name)) return true;
  if (c.Kind != KindEntry) return false;
  char shown[kPathSize];
  OemToAnsi(head.Name, shown);
  return StrEqual(shown, c.Name);
}

bool Continues(const Continuation& c, const EntryHead& head) {
  return Has(head.BlockFlags, EntrySplitBefore) && SameName(c, head) &&
         head.UnpackedSize == c.UnpackedSize && head.DosTime == c.DosTime &&
         head.MethodCode == c.MethodCode && head.NeededVersion == c.NeededVersion;
}

// Reads the first block of the newly opened volume: the continuing header
// for a split entry, any block otherwise. False when the file does not
// continue the set.
bool ReachContinuation(ArchiveReader& reader, const Continuation& c) {
  // A further volume is marked as one and never as the first of a set.
  if (!reader.IsVolume || Has(reader.Main.BlockFlags, MainFirstVolume)) return false;
  if (c.Kind == 0) return reader.ReadBlock() != 0;
  if (reader.FindBlock(c.Kind) == 0) return false;
  return Continues(c, c.Kind == KindService ? reader.Service : reader.Entry);
}

// Opens name as the next volume and reads up to where reading goes on.
// False when it cannot be opened or is not the continuation. A file that
// is no archive at all ends the process (exit code 2). The volume being
// left is never its own continuation, though its parts would look like one.
bool TryVolume(ArchiveReader& reader, const char* name, const char* previous,
               const Continuation& c) {
  if (StrEqual(name, previous) || !reader.Open(name, nullptr)) return false;
  reader.OpenArchiveOrExit(true);
  if (reader.IsOpen() && ReachContinuation(reader, c)) return true;
  reader.Close();
  return false;
}

// The continuing data starts PackedSize bytes before the next block.
void PositionAtData(ArchiveReader& reader, const EntryHead& head) {
  if (head.PackedSize <= static_cast<uint64_t>(reader.NextBlockPos)) {
    reader.Seek(reader.NextBlockPos - static_cast<int64_t>(head.PackedSize), SeekBegin);
  }
}

void StartPart(ArchiveReader& reader, PackedStream& stream) {
  if (reader.CurBlockKind == KindEnd) {
    stream.ContinuesInNextVolume = false;
  } else {
    const EntryHead& head = reader.CurBlockKind == KindService ? reader.Service : reader.Entry;
    stream.ContinuesInNextVolume = Has(head.BlockFlags, EntrySplitAfter);
    stream.PackedLeft = static_cast<int64_t>(head.PackedSize);
  }
  stream.VolumeSize = reader.FileSize();
  stream.PackedRead = 0;
  stream.PackedCrc = 0xFFFFFFFFu;
}

}  // namespace

bool SwitchVolume(ArchiveReader& reader, PackedStream* stream, ExtractUi* ui) {
  Continuation c;
  NoteContinuation(reader, c);
  if (stream != nullptr) CheckPartCrc(reader, *stream, c);

  ReaderPlace previous(reader);
  reader.Close();
  const bool oldStyle = !previous.NewNumbering();
  char name[kPathSize];
  StrCopy(name, previous.VolumeName());
  bool named = NextVolumeName(name, oldStyle);
  bool triedOldStyle = oldStyle;
  bool found = named && TryVolume(reader, name, previous.VolumeName(), c);
  while (!found) {
    if (!triedOldStyle) {
      // Sets written in the old scheme may carry the new-scheme flag.
      triedOldStyle = true;
      char other[kPathSize];
      StrCopy(other, previous.VolumeName());
      if (NextVolumeName(other, true) && TryVolume(reader, other, previous.VolumeName(), c)) {
        StrCopy(name, other);
        break;
      }
    }
    if (!named) StrCopy(name, previous.VolumeName());
    if (ui == nullptr || !ui->AskNextVolume(name)) {
      ReportError(LoadText(kTextVolumeAbsent));
      previous.Restore();
      return false;
    }
    named = true;
    found = TryVolume(reader, name, previous.VolumeName(), c);
  }

  if (ui != nullptr) ui->ReportVolume(name);
  if (reader.CurBlockKind == KindEntry) {
    reader.NormaliseAttributes();
    PositionAtData(reader, reader.Entry);
  } else if (reader.CurBlockKind == KindService) {
    PositionAtData(reader, reader.Service);
  }
  if (stream != nullptr) StartPart(reader, *stream);
  return true;
}
