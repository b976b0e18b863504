#include "unpack/ppm_decoder.h"

#include "unpack/ppm_symbol_coding.h"

namespace {

// The order codes in the low 5 bits give orders 1..16, then 19, 22 .. 64.
uint32_t OrderFromCode(uint32_t code) {
  uint32_t order = (code & 0x1F) + 1;
  if (order > 16) order = 16 + 3 * (order - 16);
  return order;
}

const uint32_t kMinimalOrder = 2;

}  // namespace

PpmDecoder::PpmDecoder() : MaxOrder(0), OutOfMemory(false) {}

PpmDecoder::~PpmDecoder() { Model.Free(); }

bool PpmDecoder::StartBlock(PpmByteSource& source, uint32_t& escape) {
  OutOfMemory = false;
  const uint32_t flags = source.ReadPpmByte();
  uint32_t sizeMiB = 0;
  if ((flags & kFlagFreshModel) != 0) {
    sizeMiB = source.ReadPpmByte() + 1;
  } else if (!Model.HasMemory()) {
    return false;
  }
  if ((flags & kFlagNewEscape) != 0) escape = source.ReadPpmByte();
  Coder.Start(&source);

  if ((flags & kFlagFreshModel) != 0) {
    const uint32_t order = OrderFromCode(flags);
    if (order == 1) {
      Model.Free();
      MaxOrder = 0;
      return false;
    }
    if (!StartFreshModel(order, sizeMiB * kMiB)) return false;
  }
  return Model.HasContext();
}

int PpmDecoder::NextByte() { return Model.DecodeSymbol(Coder); }

bool PpmDecoder::ResetToMinimal() {
  // Memory of the minimal size is kept: every damaged PPM block comes back
  // here, and a fresh heap block costs far more than the restart. The text
  // is zeroed so that the model is the same as on fresh memory.
  const bool keep = Model.MemorySize() == kMiB;
  if (!keep) Model.Free();
  if (!StartFreshModel(kMinimalOrder, kMiB)) return false;
  if (keep) Model.ZeroText();
  return true;
}

bool PpmDecoder::StartFreshModel(uint32_t order, uint32_t size) {
  OutOfMemory = !Model.Allocate(size);
  if (OutOfMemory) {
    // Allocate has freed the old memory: no model, nothing to continue.
    MaxOrder = 0;
    return false;
  }
  MaxOrder = order;
  Model.StartModel(order);
  return true;
}
