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

#include <new>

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
  void WriteUnpacked(const uint8_t* data, uint32_t count) override {
    // Every byte is read, so the sanitizer checks the whole stretch.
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
// entry by design, so no run may leave one behind. Dropping it at the end of
// the run, not at the start of the next, also frees within the input what
// the input allocated: libFuzzer runs an input again with leak checking
// whenever its allocations and frees do not balance.
void DropPpmModel() {
  gDecoder->Ppm.~PpmDecoder();
  new (&gDecoder->Ppm) PpmDecoder();
}

Outcome Run(const uint8_t* data, size_t size, uint8_t control, bool careful) {
  // The same input must decode the same way whatever ran before it.
  memset(gDecoder->Window, 0, LzFormat::kWindowSize);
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
  DropPpmModel();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (gDecoder == nullptr) {
    gDecoder = new LzDecoder(gInput, gOutput);
    if (!gDecoder->SetupWindow()) abort();
    SetAllocationLimitForTesting(kModelMemoryLimit);
  }
  uint8_t control = data[0];
  Outcome fast = Run(data + 1, size - 1, control, false);
  Outcome careful = Run(data + 1, size - 1, control, true);
  if (fast != careful) abort();
  return 0;
}
