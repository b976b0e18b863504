// The one file object used for every file the module reads or writes, and
// the table of open files that a fatal exit closes.
#pragma once
#include "platform/file_stamp.h"
#include "platform/file_handle.h"
#include "platform/sys_file.h"
#include "platform/types.h"

class DiskFile {
 public:
  DiskFile();
  virtual ~DiskFile();

  bool Open(const char* name, const WChar* wideName, bool update = false, bool shareWrite = false);
  bool OpenOrReport(const char* name, const WChar* wideName);
  bool Create(const char* name, const WChar* wideName);
  // Creates the file only when nothing has the name yet.
  bool CreateNew(const char* name, const WChar* wideName);
  bool CreateOrReport(const char* name, const WChar* wideName);
  bool Close();
  bool CloseAndDelete();
  int32_t Read(void* buffer, int32_t count);
  uint8_t ReadByte();
  void Write(const void* buffer, uint32_t count);
  bool Seek(int64_t offset, SeekOrigin origin);
  int64_t Tell();
  int64_t FileSize();
  bool Prealloc(int64_t size);
  bool SetEnd();
  // Each stamp may be nullptr; a stamp with Year 0 counts as absent.
  bool SetTimes(const FileStamp* modified, const FileStamp* created, const FileStamp* accessed);
  bool SetAttributes(uint32_t attributes);
  bool IsDevice();
  bool IsOpen() const { return Handle != kInvalidFileHandle; }

  FileHandle Handle;
  bool Created;
  bool DeleteAllowed;
  bool ReportErrors;
  bool ShareWrite;
  char Name[kPathSize];
  WChar WideName[kPathSize];
  int32_t CloseCount;

 private:
  bool CreateAs(const char* name, const WChar* wideName, sys::Disposition disposition);
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
};

// Closes every open file, deleting the ones the module created and had not
// finished (unless their DeleteAllowed is clear). True when all went well.
bool CloseAllFiles();
// Number of files currently entered in the open-file table (for tests).
int OpenFileCount();

// Puts the file pointer back when it goes out of scope, unless the file was
// closed (and perhaps reopened as another volume) in between.
class FilePositionGuard {
 public:
  explicit FilePositionGuard(DiskFile& file);
  ~FilePositionGuard();

 private:
  DiskFile& File;
  int64_t Position;
  int32_t CloseCount;
};

// Major version of Windows for the NT family, 0 otherwise. The POSIX build
// reports an NT-family system so that UTF-16 names are used where present.
uint32_t OsVersion();
