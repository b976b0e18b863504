// The place an entry is written to: output files (with the replace question
// for existing ones), folders with their missing parents, names that the
// file system would refuse, and looking files up on disk.
//
// Paths are narrow (at most 1023 bytes) with an optional UTF-16 twin of at
// most 1023 units; the twin is used for the system calls when it is not
// empty on a system of the NT family.
#pragma once
#include "platform/disk_file.h"
#include "platform/file_stamp.h"
#include "platform/sys_dir.h"
#include "platform/types.h"

class ExtractUi;

// Makes room for an entry at path. With a file: creates it (true when it is
// open for writing). Without one (the caller wants a folder there): removes
// the existing file (true when the way is clear). An existing target is
// first checked for a short-name clash, then the user decides through
// ui.AskReplace; *skipped is set when the answer was to keep it. A renamed
// target changes path (kPathSize bytes) and empties widePath. Cancel ends the
// run with exit code 255.
bool CreateOutputFile(ExtractUi& ui, DiskFile* file, char* path, WChar* widePath,
                      uint32_t dosTime, uint64_t unpackedSize, bool* skipped);

// An existing file may own path only as its 8.3 short name while its long
// name is something else. Gives that file a new short name (through a
// temporary rename) so that path becomes free; true when it did.
bool FreeShortNameClash(const char* path, const WChar* widePath);

enum FolderCreation : int32_t {
  FolderCreated = 0,
  FolderFailed = 1,        // also when it exists already
  FolderPathMissing = 2,   // a part of the path is missing
};
// Creates one folder; on success it gets the attributes.
FolderCreation CreateFolder(const char* path, const WChar* widePath, uint32_t attributes);
// Creates every folder along path (all but the last part when pathIsFile or
// when the path ends with a separator). True when every creation succeeded;
// a folder that exists already counts as a failure, and the walk goes on
// after any failure.
bool CreateParentFolders(const char* path, const WChar* widePath, bool pathIsFile);

// False for names the file system would refuse: empty, a ':' after the
// first two characters, control bytes, a space before a separator, or one
// of ? * < > | ".
bool IsValidName(const char* name);
// Replaces by '_' every character that IsValidName refuses (fullSet), or
// only '?' and '*', plus a ':' from the third character on and a space
// before a separator.
void RepairName(char* name, bool fullSet);

// What a directory search reports about one file.
struct FindData {
  char Name[kPathSize];      // folder of the pattern + the found name
  WChar NameW[kPathSize];    // empty when Name is plain printable ASCII
  uint64_t Size;
  uint32_t Attributes;
  char ShortName[16];        // 8.3 alternative name; empty when none
  FileStamp ModTime;         // local time
  FileStamp CreateTime;
  FileStamp AccessTime;
  uint64_t FileModTime;      // the same three as UTC file times
  uint64_t FileCreateTime;
  uint64_t FileAccessTime;
  uint32_t DosModTime;
  bool IsDir;
  bool Error;                // the search failed for a reason other than a missing file
};

// Looks up exactly that file (no wildcards). True when it exists.
bool FindFile(const char* name, const WChar* wideName, FindData* data);

// A search for the files matching a pattern; "." and ".." are passed over.
class FindEnumerator {
 public:
  FindEnumerator();
  ~FindEnumerator();
  void SetPattern(const char* pattern);
  // The next match; false when none is left (data->Error tells a failure).
  bool Next(FindData* data);

 private:
  FindEnumerator(const FindEnumerator&) = delete;
  FindEnumerator& operator=(const FindEnumerator&) = delete;

  char Pattern[kPathSize];
  WChar PatternW[kPathSize];
  bool FirstCall;
  sys::FindHandle Handle;
};
