// The LZ decoder on any byte string: decoding must end, never write more
// than the entry's size, and never touch memory outside its buffers and
// window (AddressSanitizer). The fast runs and the item-by-item path must
// give the same output and end in the same state. The first byte chooses how
// the input arrives, whether a second, solid entry follows, and the entry
// size.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/memory.h"
#include "unpack/lz_decoder.h"

namespace {

class FuzzInput : public LzInput {
 public:
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    if (count < 0) abort();
    size_t n = Size - Position;
    if (n > size_t(count)) n = size_t(count);
    if (Piece != 0 && n > Piece) n = Piece;
    memcpy(buffer, Data + Position, n);
    Position += n;
    return int32_t(n);
  }
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  size_t Piece = 0;
};

class FuzzOutput : public LzOutput {
 public:
  // Every byte is read, so the sanitizer checks the whole stretch; this
  // loop's own exits teach the fuzzer nothing, and traced they cost more
  // than a stored block's decoding.
  __attribute__((no_sanitize("coverage"))) void WriteUnpacked(const uint8_t* data,
                                                              uint32_t count) override {
    for (uint32_t i = 0; i < count; i++) Hash = (Hash ^ data[i]) * 0x100000001B3ull;
    Written += count;
  }
  uint64_t Written = 0;
  uint64_t Hash = 0;
};

// PPM models of 1 and 2 MiB are built; a block asking for more is refused,
// which exercises the out-of-memory path instead of clearing and releasing
// hundreds of MiB per input. The window and the buffers are made before the
// limit is set.
const size_t kModelMemoryLimit = 3u << 20;

FuzzInput gInput;
FuzzOutput gOutput;
LzDecoder* gDecoder = nullptr;

void DecodeOne(const uint8_t* data, size_t size, int64_t entrySize, bool solid) {
  gInput.Data = data;
  gInput.Size = size;
  gInput.Position = 0;
  gOutput.Written = 0;
  gDecoder->SetEntrySize(entrySize);
  // This source is never cancelled. Running out of memory (for a model size
  // the data asks for) is an answer, not a fault.
  if (gDecoder->DecodeEntry(29, solid) == UnpackResult::Cancelled) abort();
  if (int64_t(gOutput.Written) > (entrySize > 0 ? entrySize : 0)) abort();
  if (gDecoder->WinPos >= LzFormat::kWindowSize || gDecoder->FlushPos >= LzFormat::kWindowSize) {
    abort();
  }
}

struct Outcome {
  uint64_t Written, Hash;
  uint32_t WinPos, FlushPos;
  int32_t BytePos, BitPos;
  int64_t Delivered;
  bool operator!=(const Outcome& o) const {
    return Written != o.Written || Hash != o.Hash || WinPos != o.WinPos ||
           FlushPos != o.FlushPos || BytePos != o.BytePos || BitPos != o.BitPos ||
           Delivered != o.Delivered;
  }
};

// A PPM block without the fresh-model bit continues the model of an earlier
// entry by design, so every run must leave the same model behind: the
// minimal one, as after damage. Its 1 MiB is kept from run to run (a fresh
// heap block per run cost more than the decoding), and making it again at
// the end of a run that freed it, not at the start of the next, keeps an
// input's allocations and frees balanced: libFuzzer runs an input again
// with leak checking whenever they are not.
void LeaveMinimalPpmModel() {
  if (!gDecoder->Ppm.ResetToMinimal()) abort();
}

// The same input must decode the same way whatever ran before it, so each
// run starts on a zeroed window and a zeroed filter memory (which the
// machine never clears itself: a program may read what earlier runs left
// there, so a run after another could deliver other bytes). Most runs
// touch a few pages of each: the whole pages inside a block are handed back
// to the system, which maps them in zeroed when they are touched again, and
// only the two partial pages at its ends are cleared by hand. (The blocks
// stay the heap blocks the decoder allocated, so the sanitizer still guards
// their ends.)
void ZeroBlock(uint8_t* block, size_t size) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t begin = (uintptr_t(block) + page - 1) & ~(page - 1);
  uintptr_t end = (uintptr_t(block) + size) & ~(page - 1);
  if (begin >= end || madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) {
    memset(block, 0, size);
    return;
  }
  memset(block, 0, begin - uintptr_t(block));
  memset(reinterpret_cast<uint8_t*>(end), 0, uintptr_t(block) + size - end);
}

void ZeroWindowAndFilterMemory() {
  ZeroBlock(gDecoder->Window, LzFormat::kWindowSize);
  uint8_t* memory = gDecoder->Filters.Machine.Memory;
  if (memory != nullptr) ZeroBlock(memory, FilterLayout::kMemoryAllocated);
}

Outcome Run(const uint8_t* data, size_t size, uint8_t control, bool careful) {
  ZeroWindowAndFilterMemory();
  gDecoder->CarefulOnly = careful;
  gOutput.Hash = 0;
  static const size_t kPieces[4] = {0, 1, 17, 4096};
  gInput.Piece = kPieces[control & 3];
  static const int64_t kSizes[8] = {0, 1, 100, 4096, 65536, 1 << 20, 5 << 20, -1};
  int64_t entrySize = kSizes[(control >> 3) & 7];
  uint64_t written = 0;
  if (control & 4) {
    // Two entries, the second solid, split where the first data byte says.
    size_t split = size * data[0] / 256;
    DecodeOne(data + 1, split > 0 ? split - 1 : 0, entrySize, false);
    written = gOutput.Written;
    DecodeOne(data + split, size - split, entrySize, true);
  } else {
    DecodeOne(data, size, entrySize, false);
  }
  const LzDecoder& d = *gDecoder;
  Outcome outcome = {written + gOutput.Written, gOutput.Hash, d.WinPos, d.FlushPos,
                     d.Input.BytePos, d.Input.BitPos, d.Delivered};
  LeaveMinimalPpmModel();
  // The filters a run defined are freed in the run too (a non-solid entry
  // would forget them at the start of the next), for the same balance.
  gDecoder->Filters.DiscardAll();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (gDecoder == nullptr) {
    gDecoder = new LzDecoder(gInput, gOutput);
    if (!gDecoder->SetupWindow()) abort();
    // A looping filter program runs until its budget of commands is spent,
    // and such inputs took 70 % of this target's time once the fuzzer had
    // found them. What the budget's end does is the same at any size, and
    // the filter machine's own target covers it; here a small budget keeps
    // the time on the decoder.
    gDecoder->Filters.Machine.CommandBudget = 20000;
    LeaveMinimalPpmModel();
    SetAllocationLimitForTesting(kModelMemoryLimit);
  }
  uint8_t control = data[0];
  Outcome fast = Run(data + 1, size - 1, control, false);
  Outcome careful = Run(data + 1, size - 1, control, true);
  if (fast != careful) abort();
  return 0;
}
