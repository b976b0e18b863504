#include "unpack/filter_routines.h"

#include "platform/byte_order.h"
#include "platform/memory.h"

namespace FilterRoutines {

namespace {

// Addresses computed from announced parameters may point anywhere; masking
// keeps them inside the machine's memory.
const uint32_t kMask = 0x3FFFF;

inline uint32_t Abs(int32_t v) { return v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v); }

// A pixel channel's prediction: whichever of the left, upper and upper-left
// neighbours lies nearest to left + up - upLeft (left, then up, on ties).
// The distances are those of left + up - upLeft to each neighbour. Chosen
// by selects, not branches: which neighbour wins is data, and mispredicted
// branches used to cost more than the whole arithmetic.
inline uint32_t PredictPixel(uint32_t left, uint32_t up, uint32_t upLeft) {
  uint32_t pa = Abs(int32_t(up - upLeft));
  uint32_t pb = Abs(int32_t(left - upLeft));
  uint32_t pc = Abs(int32_t(left + up - 2 * upLeft));
  // Masks rather than conditional expressions, which the compiler may turn
  // back into branches.
  uint32_t takeUp = 0u - uint32_t(pb <= pc);
  uint32_t takeLeft = 0u - uint32_t((pa <= pb) & (pa <= pc));
  uint32_t upOrUpLeft = upLeft ^ ((up ^ upLeft) & takeUp);
  return upOrUpLeft ^ ((left ^ upOrUpLeft) & takeLeft);
}

// One channel of an image whose width is not whole pixels, or of one with
// a width that points anywhere: channel by channel in the order the
// definition gives, since an upper neighbour may then belong to another
// channel, decoded already or not yet.
void RgbChannelByChannel(uint8_t* memory, uint32_t length, int64_t width) {
  const uint8_t* in = memory;
  const uint32_t outBase = length;
  uint8_t* out = memory + length;
  for (uint32_t k = 0; k < 3; k++) {
    uint32_t prev = 0;
    for (uint32_t i = k; i < length; i += 3) {
      uint32_t prediction = prev;
      int64_t above = int64_t(i) - width;
      if (above >= 3) {
        // Within the row above for any sensible width; masked for the others.
        uint32_t up = memory[(outBase + uint64_t(above)) & kMask];
        uint32_t upLeft = memory[(outBase + uint64_t(above) - 3) & kMask];
        prediction = PredictPixel(prev, up, upLeft);
      }
      prev = uint8_t(prediction - *in++);
      out[i] = uint8_t(prev);
    }
  }
}

// Whole pixels per row (width a positive multiple of 3): every upper
// neighbour is the same channel at an earlier position, so the three
// channels can go pixel by pixel side by side, which overlaps their three
// dependency chains, with no bounds test per byte. Same output as channel by
// channel.
void RgbPixelByPixel(uint8_t* memory, uint32_t length, uint32_t width) {
  const uint32_t pixels = length / 3;
  // Channel k's errors follow those of the channels before it.
  const uint32_t count0 = (length + 2) / 3, count1 = (length + 1) / 3;
  const uint8_t* in0 = memory;
  const uint8_t* in1 = in0 + count0;
  const uint8_t* in2 = in1 + count1;
  uint8_t* out = memory + length;
  uint32_t prev0 = 0, prev1 = 0, prev2 = 0;
  // The first row and the first pixel of the next have no upper neighbours.
  const uint32_t firstRow = width / 3 + 1 < pixels ? width / 3 + 1 : pixels;
  uint32_t p = 0;
  for (; p < firstRow; p++) {
    out[3 * p] = uint8_t(prev0 = uint8_t(prev0 - in0[p]));
    out[3 * p + 1] = uint8_t(prev1 = uint8_t(prev1 - in1[p]));
    out[3 * p + 2] = uint8_t(prev2 = uint8_t(prev2 - in2[p]));
  }
  for (; p < pixels; p++) {
    uint8_t* pixel = out + 3 * p;
    const uint8_t* up = pixel - width;
    prev0 = uint8_t(PredictPixel(prev0, up[0], up[-3]) - in0[p]);
    prev1 = uint8_t(PredictPixel(prev1, up[1], up[-2]) - in1[p]);
    prev2 = uint8_t(PredictPixel(prev2, up[2], up[-1]) - in2[p]);
    pixel[0] = uint8_t(prev0);
    pixel[1] = uint8_t(prev1);
    pixel[2] = uint8_t(prev2);
  }
  // A last partial pixel: red, and green if there are two bytes.
  const uint32_t prevs[2] = {prev0, prev1};
  const uint8_t* ins[2] = {in0, in1};
  for (uint32_t k = 0; 3 * pixels + k < length; k++) {
    uint32_t i = 3 * pixels + k;
    uint32_t prediction = prevs[k];
    if (i >= width + 3) prediction = PredictPixel(prevs[k], out[i - width], out[i - width - 3]);
    out[i] = uint8_t(prediction - ins[k][pixels]);
  }
}
}  // namespace

void X86Calls(uint8_t* memory, uint32_t length, uint32_t delivered, bool jumpsToo) {
  if (length < 4 || length >= kInPlaceLimit) return;
  // The last opcode looked at has its whole operand inside the stretch.
  const uint32_t end = length - 4;
  // E8 and E9 differ in bit 0 only; for calls alone the mask keeps bit 0.
  const uint8_t mask = jumpsToo ? 0xFE : 0xFF;
  uint32_t i = 0;
  while (i < end) {
    if ((memory[i] & mask) != 0xE8) {
      i++;
      continue;
    }
    uint8_t* operand = memory + i + 1;
    uint32_t stored = LoadLE32(operand);
    uint32_t relative = RelativeTarget(stored, i + 1 + delivered);
    if (relative != stored) StoreLE32(operand, relative);
    i += 5;
  }
}

void Ia64Branches(uint8_t* memory, uint32_t length, uint32_t delivered) {
  if (length < 21 || length >= kInPlaceLimit) return;
  // Which of the three instruction slots are branches, by bundle template.
  static const uint8_t kBranchSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint32_t bundleNumber = delivered >> 4;
  for (uint32_t i = 0; i < length - 21; i += 16, bundleNumber++) {
    uint8_t* bundle = memory + i;
    int32_t templateIndex = int32_t(bundle[0] & 0x1F) - 16;
    if (templateIndex < 0) continue;
    uint32_t slots = kBranchSlots[templateIndex];
    for (uint32_t slot = 0; slot < 3; slot++) {
      if (!(slots & (1u << slot))) continue;
      uint32_t base = slot * 41 + 5;
      if (LoadLEBits(bundle, base + 37, 4) != 5) continue;
      uint32_t target = LoadLEBits(bundle, base + 13, 20);
      StoreLEBits(bundle, base + 13, 20, (target - bundleNumber) & 0xFFFFF);
    }
  }
}

void ByteDelta(uint8_t* memory, uint32_t length, uint32_t channels) {
  if (length >= kCopyLimit) return;
  const uint8_t* in = memory;
  uint8_t* out = memory + length;
  // Channels beyond the length have no bytes.
  if (channels > length) channels = length;
  if (channels == 1) {
    uint8_t prev = 0;
    for (uint32_t p = 0; p < length; p++) out[p] = prev = uint8_t(prev - in[p]);
    return;
  }
  for (uint32_t k = 0; k < channels; k++) {
    uint8_t prev = 0;
    for (uint32_t p = k; p < length; p += channels) out[p] = prev = uint8_t(prev - *in++);
  }
}

void RgbImage(uint8_t* memory, uint32_t length, uint32_t widthPlus3, uint32_t redPos) {
  if (length >= kCopyLimit || int32_t(redPos) < 0) return;
  const int64_t width = int64_t(int32_t(widthPlus3 - 3));
  uint8_t* out = memory + length;
  if (width >= 3 && width % 3 == 0)
    RgbPixelByPixel(memory, length, uint32_t(width));
  else
    RgbChannelByChannel(memory, length, width);
  // Green was subtracted from red and blue.
  for (int64_t i = redPos; i < int64_t(length) - 2; i += 3) {
    uint8_t green = out[i + 1];
    out[i] = uint8_t(out[i] + green);
    out[i + 2] = uint8_t(out[i + 2] + green);
  }
}

void Audio(uint8_t* memory, uint32_t length, uint32_t channels) {
  if (length >= kCopyLimit) return;
  const uint8_t* in = memory;
  uint8_t* out = memory + length;
  if (channels > length) channels = length;
  for (uint32_t k = 0; k < channels; k++) {
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0;
    int32_t k1 = 0, k2 = 0, k3 = 0;
    uint32_t errors[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t n = 0;
    for (uint32_t i = k; i < length; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted =
          (uint32_t(8 * prevByte + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
      uint32_t x = *in++;
      uint32_t value = (predicted - x) & 0xFF;
      out[i] = uint8_t(value);
      prevDelta = int8_t(uint8_t(value - prevByte));
      prevByte = value;

      int32_t d = int32_t(int8_t(uint8_t(x))) * 8;
      errors[0] += Abs(d);
      errors[1] += Abs(d - d1);
      errors[2] += Abs(d + d1);
      errors[3] += Abs(d - d2);
      errors[4] += Abs(d + d2);
      errors[5] += Abs(d - d3);
      errors[6] += Abs(d + d3);

      if ((n & 31) == 0) {
        // Every 32 samples the weight whose change would have erred least
        // moves one step.
        uint32_t best = 0, smallest = errors[0];
        for (uint32_t e = 1; e < 7; e++) {
          if (errors[e] < smallest) {
            smallest = errors[e];
            best = e;
          }
        }
        MemFill(errors, 0, sizeof errors);
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
      n++;
    }
  }
}

uint32_t EscapedText(uint8_t* memory, uint32_t length) {
  if (length >= kCopyLimit) return 0;
  uint32_t src = 0, dst = length;
  while (src < length) {
    uint8_t c = memory[src++];
    // A final lone escape takes the byte after the input (inside memory).
    if (c == 2) {
      uint8_t next = memory[src++];
      c = next == 2 ? 2 : uint8_t(next - 32);
    }
    memory[dst++] = c;
  }
  return dst - length;
}

}  // namespace FilterRoutines
