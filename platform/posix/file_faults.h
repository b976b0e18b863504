// Faults injected into the POSIX file layer, for tests of what the module
// does when the disk fills, a sector cannot be read, a file cannot be made
// or a seek goes wrong. Nothing in the module sets one; with none set, each
// file call pays one comparison.
//
// A fault counts the calls of one kind from the moment it is set; the Nth
// such call fails, leaving Error in errno, and so do the Times - 1 calls of
// that kind after it (Times 0: every later call, as a disk that has filled).
// A failing write first writes PartialBytes of its buffer, as a disk does
// that fills in the middle of a write.
#pragma once
#include "platform/types.h"

namespace sys {

enum class FileCall {
  Create,   // creating an output (the create-always disposition)
  Open,     // opening an existing file
  Read,
  Write,
  Seek,
  kCount,
};

struct FileFault {
  FileCall Call;
  uint32_t Nth;            // 1: the next call of the kind
  uint32_t Times;          // 0: every call from the Nth on
  int Error;               // errno of the failed call
  uint32_t PartialBytes;   // writes: bytes written before the failure
};

// Replaces whatever fault was set, and starts counting calls afresh.
void SetFileFault(const FileFault& fault);
// No fault from now on; the counts start afresh.
void ClearFileFaults();
// Calls of the kind made since the last SetFileFault or ClearFileFaults.
uint32_t FileCallCount(FileCall call);
// Calls that were made to fail since then.
uint32_t FailedFileCalls();

}  // namespace sys
