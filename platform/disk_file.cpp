// The file object used for every file, and the table of open files that a
// fatal exit closes. Nothing here parses untrusted bytes (stamps taken from
// headers are range-checked in file_stamp.cpp), so this layer has no fuzz
// target; its tests drive the failure paths instead.
#include "platform/disk_file.h"

#include "platform/error_state.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/sys_file.h"

namespace {

// Every DiskFile that holds a handle, so that a fatal exit can close them
// and remove unfinished output. Nesting is non-zero while CloseAllFiles runs.
struct OpenFileTable {
  enum { kSlots = 256 };
  DiskFile* Slots[kSlots];
  int32_t Nesting;
};
OpenFileTable g_openFiles;

void EnterInTable(DiskFile* file) {
  // A fatal exit closes the table's files from now on.
  ErrorState::SetFatalCleanup(CloseAllFiles);
  int free = -1;
  for (int i = 0; i < OpenFileTable::kSlots; ++i) {
    if (g_openFiles.Slots[i] == file) return;
    if (free < 0 && g_openFiles.Slots[i] == nullptr) free = i;
  }
  // A full table only means that a fatal exit will not close this file.
  if (free >= 0) g_openFiles.Slots[free] = file;
}

void RemoveFromTable(DiskFile* file) {
  for (int i = 0; i < OpenFileTable::kSlots; ++i) {
    if (g_openFiles.Slots[i] == file) g_openFiles.Slots[i] = nullptr;
  }
}

// Devices and pipes may refuse a large read; the second try asks for this much.
const int32_t kDeviceReadLimit = 20000;

// UTF-16 names are used where the system is of the NT family and a UTF-16
// name was given; everything else goes through the narrow name.
bool UseWideName(const WChar* wideName) {
  return wideName != nullptr && wideName[0] != 0 && OsVersion() != 0;
}

// Both names must fit their fields: a cut name would name another file, and
// CloseAndDelete would then remove that one.
bool NamesFit(const char* name, const WChar* wideName) {
  return (name == nullptr || StrLength(name) < kPathSize) &&
         (wideName == nullptr || WStrLength(wideName) < kPathSize);
}

// The narrow form of a name: as given, or converted from the UTF-16 form.
const char* NarrowName(const char* name, const WChar* wideName, char* buffer) {
  if (name != nullptr) return name;
  buffer[0] = 0;
  if (wideName != nullptr && !WideToAnsi(wideName, buffer, kPathSize)) buffer[0] = 0;
  return buffer;
}

FileHandle OpenByName(const char* name, const WChar* wideName, uint32_t access, uint32_t share,
                      sys::Disposition disposition, uint32_t flags) {
  if (!NamesFit(name, wideName)) return kInvalidFileHandle;
  if (UseWideName(wideName)) return sys::CreateFileWide(wideName, access, share, disposition, flags);
  char buffer[kPathSize];
  const char* narrow = NarrowName(name, wideName, buffer);
  if (narrow[0] == 0) return kInvalidFileHandle;
  return sys::CreateFileNarrow(narrow, access, share, disposition, flags);
}

// Stores the names of the file just opened or created; the caller has
// checked that they fit (NamesFit).
void StoreNames(DiskFile* file, const char* name, const WChar* wideName) {
  if (wideName != nullptr) {
    WStrCopy(file->WideName, wideName);
  } else {
    file->WideName[0] = 0;
  }
  if (name != nullptr) {
    StrCopy(file->Name, name);
  } else if (wideName == nullptr || !WideToAnsi(wideName, file->Name, kPathSize)) {
    file->Name[0] = 0;
  }
}

}  // namespace

DiskFile::DiskFile()
    : Handle(kInvalidFileHandle),
      Created(false),
      DeleteAllowed(true),
      ReportErrors(true),
      ShareWrite(false),
      CloseCount(0) {
  Name[0] = 0;
  WideName[0] = 0;
}

DiskFile::~DiskFile() {
  if (IsOpen()) {
    if (Created) {
      CloseAndDelete();
    } else {
      Close();
    }
  }
  // A file whose close failed while CloseAllFiles ran keeps its slot; the
  // slot must not outlive the object.
  RemoveFromTable(this);
}

bool DiskFile::Open(const char* name, const WChar* wideName, bool update, bool shareWrite) {
  uint32_t access = sys::kAccessRead | (update ? sys::kAccessWrite : 0);
  uint32_t share = sys::kShareRead | (shareWrite || ShareWrite ? sys::kShareWrite : 0);
  FileHandle handle = OpenByName(name, wideName, access, share, sys::Disposition::OpenExisting,
                                 sys::kFlagSequentialScan);
  Created = false;
  if (handle == kInvalidFileHandle) return false;
  // Reusing an object that still holds a handle must not leak it.
  if (IsOpen()) Close();
  Handle = handle;
  StoreNames(this, name, wideName);
  EnterInTable(this);
  return true;
}

bool DiskFile::OpenOrReport(const char* name, const WChar* wideName) {
  if (Open(name, wideName, false, false)) return true;
  char buffer[kPathSize];
  ErrorState::ReportOpenFailure(NarrowName(name, wideName, buffer));
  return false;
}

bool DiskFile::Create(const char* name, const WChar* wideName) {
  return CreateAs(name, wideName, sys::Disposition::CreateAlways);
}

bool DiskFile::CreateNew(const char* name, const WChar* wideName) {
  return CreateAs(name, wideName, sys::Disposition::CreateNew);
}

bool DiskFile::CreateAs(const char* name, const WChar* wideName, sys::Disposition disposition) {
  // A handle still held would leak, and would keep the same name from being
  // created again.
  if (IsOpen()) Close();
  FileHandle handle = OpenByName(name, wideName, sys::kAccessRead | sys::kAccessWrite,
                                 sys::kShareRead, disposition, 0);
  Created = true;
  if (NamesFit(name, wideName)) {
    StoreNames(this, name, wideName);
  } else {
    Name[0] = 0;
    WideName[0] = 0;
  }
  if (handle == kInvalidFileHandle) return false;
  Handle = handle;
  EnterInTable(this);
  return true;
}

bool DiskFile::CreateOrReport(const char* name, const WChar* wideName) {
  if (Create(name, wideName)) return true;
  ErrorState::SetCode(ExitCode::CreateError);
  char buffer[kPathSize];
  ErrorState::ReportCreateFailure(NarrowName(name, wideName, buffer));
  return false;
}

bool DiskFile::Close() {
  if (!IsOpen()) {
    ++CloseCount;
    return true;
  }
  bool closed = sys::CloseFile(Handle);
  // While CloseAllFiles runs, a file that failed to close stays in the table
  // so that the failure shows in its result.
  if (closed || g_openFiles.Nesting == 0) RemoveFromTable(this);
  Handle = kInvalidFileHandle;
  if (!closed && ReportErrors) ErrorState::ReportCloseError(Name);
  ++CloseCount;
  return closed;
}

bool DiskFile::CloseAndDelete() {
  if (IsOpen()) Close();
  if (!DeleteAllowed) return false;
  if (UseWideName(WideName)) return sys::DeleteFileWide(WideName);
  return Name[0] != 0 && sys::DeleteFileNarrow(Name);
}

int32_t DiskFile::Read(void* buffer, int32_t count) {
  if (count < 0) return 0;
  uint32_t done = 0;
  bool ok = sys::ReadFile(Handle, buffer, static_cast<uint32_t>(count), &done);
  if (!ok && count > kDeviceReadLimit && IsDevice()) {
    ok = sys::ReadFile(Handle, buffer, kDeviceReadLimit, &done);
  }
  if (ok) return static_cast<int32_t>(done);
  if (ReportErrors) ErrorState::ReportReadError(Name);
  return -1;
}

uint8_t DiskFile::ReadByte() {
  uint8_t byte = 0;
  Read(&byte, 1);
  return byte;
}

void DiskFile::Write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  for (;;) {
    uint32_t written = 0;
    if (sys::WriteFile(Handle, buffer, count, &written) || !ReportErrors) return;
    if (!ErrorState::AskRetryWrite(Name)) {
      ErrorState::ReportWriteError(Name);
      return;
    }
    // Write the whole buffer again from where this call began.
    if (written > 0 && written < count) Seek(Tell() - static_cast<int64_t>(written), SeekBegin);
  }
}

bool DiskFile::Seek(int64_t offset, SeekOrigin origin) {
  if (!IsOpen()) return true;
  if (offset < 0 && origin != SeekBegin) {
    offset += origin == SeekCurrent ? Tell() : FileSize();
    origin = SeekBegin;
  }
  int64_t position;
  if (sys::SeekFile(Handle, offset, origin, &position)) return true;
  if (ReportErrors) ErrorState::ReportSeekError(Name);
  return false;
}

int64_t DiskFile::Tell() {
  int64_t position;
  if (sys::SeekFile(Handle, 0, SeekCurrent, &position)) return position;
  if (ReportErrors) ErrorState::ReportSeekError(Name);
  return -1;
}

int64_t DiskFile::FileSize() {
  FilePositionGuard guard(*this);
  Seek(0, SeekEnd);
  return Tell();
}

bool DiskFile::Prealloc(int64_t size) {
  int64_t position;
  if (!sys::SeekFile(Handle, size, SeekBegin, &position)) return false;
  bool extended = SetEnd();
  // The file must not look preallocated when the system refused the length
  // (a full disk, for one); the pointer goes back to the start either way.
  bool rewound = Seek(0, SeekBegin);
  return extended && rewound;
}

bool DiskFile::SetEnd() { return sys::SetEndOfFile(Handle); }

bool DiskFile::SetTimes(const FileStamp* modified, const FileStamp* created,
                        const FileStamp* accessed) {
  uint64_t m = 0, c = 0, a = 0;
  // A stamp that does not convert (an impossible date) counts as not given.
  if (modified != nullptr && modified->Year != 0) m = modified->ToFileTime();
  if (created != nullptr && created->Year != 0) c = created->ToFileTime();
  if (accessed != nullptr && accessed->Year != 0) a = accessed->ToFileTime();
  return sys::SetFileTimes(Handle, c != 0 ? &c : nullptr, a != 0 ? &a : nullptr,
                           m != 0 ? &m : nullptr);
}

bool DiskFile::SetAttributes(uint32_t attributes) {
  if (UseWideName(WideName)) return sys::SetAttributesWide(WideName, attributes);
  return Name[0] != 0 && sys::SetAttributesNarrow(Name, attributes);
}

bool DiskFile::IsDevice() {
  if (!IsOpen()) return false;
  sys::FileType type = sys::GetFileType(Handle);
  return type == sys::FileType::Char || type == sys::FileType::Pipe;
}

bool CloseAllFiles() {
  ++g_openFiles.Nesting;
  bool all = true;
  for (int i = 0; i < OpenFileTable::kSlots; ++i) {
    DiskFile* file = g_openFiles.Slots[i];
    if (file == nullptr) continue;
    file->ReportErrors = false;
    bool done = file->Created ? file->CloseAndDelete() : file->Close();
    if (done) {
      g_openFiles.Slots[i] = nullptr;
    } else {
      all = false;
    }
  }
  --g_openFiles.Nesting;
  return all;
}

int OpenFileCount() {
  int count = 0;
  for (int i = 0; i < OpenFileTable::kSlots; ++i) count += g_openFiles.Slots[i] != nullptr;
  return count;
}

FilePositionGuard::FilePositionGuard(DiskFile& file)
    : File(file), Position(file.Tell()), CloseCount(file.CloseCount) {}

FilePositionGuard::~FilePositionGuard() {
  if (File.CloseCount == CloseCount) File.Seek(Position, SeekBegin);
}

uint32_t OsVersion() {
  static bool known = false;
  static uint32_t major = 0;
  if (!known) {
    sys::OsVersionInfo info = sys::GetOsVersion();
    major = info.NtFamily ? info.Major : 0;
    known = true;
  }
  return major;
}
