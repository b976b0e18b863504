// PPM blocks from hostile data: block headers, the range decoder and every
// model path must end in -1 or go on decoding, never crash or reach outside
// the model memory. The harness plays the LZ decoder's PPM part: escape
// commands are parsed, "new block" reads another header (so fresh models,
// continued models and escape changes follow one another), and after -1 the
// model is reset to the minimal one and decoding goes on with the next
// header, as in the next entry of a solid archive.
#include <stddef.h>
#include <stdint.h>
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
  // Model sizes of 1 and 2 MiB keep the runs fast; the size byte follows
  // the flags byte of a header that asks for a fresh model.
  void LimitModelSize() {
    if (Pos + 1 < Size && (Data[Pos] & 0x20) != 0) Data[Pos + 1] &= 1;
  }
  bool Exhausted() const { return Pos > Size; }

  uint8_t* Data;
  size_t Size;
  size_t Pos;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  FuzzSource source(copy.data(), copy.size());
  PpmDecoder decoder;
  uint32_t escape = 2;
  const size_t maxOutput = 4 * size + 1024;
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
        decoder.ResetToMinimal();
        break;
      }
      produced++;
      if (uint32_t(c) != escape) continue;
      int k = decoder.NextByte();
      if (k < 0) {
        decoder.ResetToMinimal();
        break;
      }
      if (k == 0 || k == 2) break;   // a new header follows / the entry ends
      int operands = k == 4 ? 4 : k == 5 ? 1 : 0;
      for (int i = 0; i < operands && c >= 0; i++) c = decoder.NextByte();
      if (c < 0) {
        decoder.ResetToMinimal();
        break;
      }
    }
  }
  return 0;
}
