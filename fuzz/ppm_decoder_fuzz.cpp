// PPM blocks from hostile data: block headers, the range decoder and every
// model path must end in -1 or go on decoding, never crash or reach outside
// the model memory. The harness plays the LZ decoder's PPM part: escape
// commands are parsed, "new block" reads another header (so fresh models,
// continued models and escape changes follow one another), and after -1 the
// model is reset to the minimal one and decoding goes on with the next
// header, as in the next entry of a solid archive.
//
// One decoder serves every input, and each input starts from the minimal
// model on its 1 MiB of memory, as after damage in a solid archive: setting
// up a fresh heap block of a megabyte per input (mapped, faulted in and
// cleared under the sanitizers) cost far more than decoding the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "unpack/ppm_decoder.h"

namespace {

class FuzzSource : public PpmByteSource {
 public:
  FuzzSource(uint8_t* data, size_t size) : Data(data), Size(size), Pos(0) {}
  uint32_t ReadPpmByte() override {
    uint32_t b = Pos < Size ? Data[Pos] : 0;
    Pos++;
    return b;
  }
  // Every fresh model gets 1 MiB, the size the minimal model has: the
  // memory is then kept from block to block, and a small model runs out and
  // restarts soonest. The size byte follows the flags byte of a header that
  // asks for a fresh model.
  void LimitModelSize() {
    if (Pos + 1 < Size && (Data[Pos] & 0x20) != 0) Data[Pos + 1] = 0;
  }
  bool Exhausted() const { return Pos > Size; }

  uint8_t* Data;
  size_t Size;
  size_t Pos;
};

PpmDecoder* gDecoder = nullptr;

// Leaves the minimal model for the next input. The memory is kept (or made
// again after an order-1 header freed it within this input), so an input's
// allocations and frees balance and libFuzzer never reruns one for leaks.
void Minimal() {
  if (!gDecoder->ResetToMinimal()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDecoder == nullptr) {
    gDecoder = new PpmDecoder();
    Minimal();
  }
  PpmDecoder& decoder = *gDecoder;
  std::vector<uint8_t> copy(data, data + size);
  FuzzSource source(copy.data(), copy.size());
  uint32_t escape = 2;
  // Every byte costs a walk over up to 256 symbols after an escape: the
  // output, and (ppm_decoder_fuzz.options) the input, are bounded so that
  // one input takes about a millisecond. Twice the input still leaves room
  // for runs of well-predicted bytes.
  const size_t maxOutput = 2 * size + 256;
  size_t produced = 0;
  int headers = 0;
  while (!source.Exhausted() && produced < maxOutput && headers < 16) {
    source.LimitModelSize();
    headers++;
    if (!decoder.StartBlock(source, escape)) continue;
    for (;;) {
      if (source.Exhausted() || produced >= maxOutput) break;
      int c = decoder.NextByte();
      if (c < 0) {
        Minimal();
        break;
      }
      produced++;
      if (uint32_t(c) != escape) continue;
      int k = decoder.NextByte();
      if (k < 0) {
        Minimal();
        break;
      }
      if (k == 0 || k == 2) break;   // a new header follows / the entry ends
      int operands = k == 4 ? 4 : k == 5 ? 1 : 0;
      for (int i = 0; i < operands && c >= 0; i++) c = decoder.NextByte();
      if (c < 0) {
        Minimal();
        break;
      }
    }
  }
  Minimal();
  return 0;
}
