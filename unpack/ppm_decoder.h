// The PPM side of the LZ decoder: reads the header of a PPM block, keeps the
// model and its memory across blocks and solid entries, and takes one byte
// at a time out of the range-coded data. The escape byte and the commands
// that follow it are the LZ decoder's business; to this class they are
// ordinary bytes.
#pragma once
#include "platform/types.h"
#include "unpack/ppm_model.h"
#include "unpack/ppm_range_decoder.h"

class PpmDecoder {
 public:
  enum : uint32_t {
    kMiB = 1u << 20,
    // Header flags of the first byte (0x80 marks the block as PPM).
    kFlagNewEscape = 0x40,
    kFlagFreshModel = 0x20,
  };

  PpmDecoder();
  ~PpmDecoder();

  // Reads a block header from source, which is left at the first byte of
  // the block (the one that carries the PPM bit). A header with a new escape
  // byte stores it in escape. Starts the range decoder and, when asked, a
  // fresh model (memory kept when its size is unchanged). False when the
  // block cannot be decoded: no model to continue, order 1, or the heap
  // refused the model's memory (MemoryRefused() then says so). The source
  // must outlive the block: NextByte reads from it.
  bool StartBlock(PpmByteSource& source, uint32_t& escape);
  // The next byte of the block, or -1 when the data is damaged.
  int NextByte();
  // After damage: a small order-2 model on 1 MiB (memory of that size is
  // kept), so that a later block without the fresh-model flag still has
  // something to continue. False when the heap refused even that: no model
  // is left.
  bool ResetToMinimal();
  // The last StartBlock or ResetToMinimal failed for want of memory.
  bool MemoryRefused() const { return OutOfMemory; }

  // State for tests and the LZ decoder's checks.
  bool HasModel() const { return Model.HasContext(); }
  uint32_t MemorySize() const { return Model.MemorySize(); }
  uint32_t Order() const { return MaxOrder; }
  uint32_t RestartCount() const { return Model.RestartCount(); }
  uint32_t AllocationCount() const { return Model.AllocationCount(); }

 private:
  PpmDecoder(const PpmDecoder&) = delete;
  PpmDecoder& operator=(const PpmDecoder&) = delete;

  // False when the heap refuses the model's memory; no model is left then.
  bool StartFreshModel(uint32_t order, uint32_t size);

  PpmModel Model;
  PpmRangeDecoder Coder;
  uint32_t MaxOrder;
  bool OutOfMemory;
};
