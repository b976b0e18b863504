#include "unpack/filter_routines.h"

#include "platform/byte_order.h"
#include "platform/memory.h"

namespace FilterRoutines {

namespace {

// Addresses computed from announced parameters may point anywhere; masking
// keeps them inside the machine's memory.
const uint32_t kMask = 0x3FFFF;

inline uint32_t Abs(int32_t v) { return v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v); }

// Audio samples between two adaptations of the predictor's weights.
const uint32_t kAudioRun = 32;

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
// One audio channel's decoder. The predictor weighs the last three
// deltas: D1, the delta between the last two samples, D2 = D1 minus the D1
// before it, and D3, the D2 before. All three follow from the last three
// D1 values, which is the history kept here (oldest first).
struct AudioChannel {
  const uint8_t* In;
  uint8_t* Out;
  uint32_t Stride;
  uint32_t PrevByte;
  int32_t History[3];
  int32_t K1, K2, K3;
  uint32_t Errors[7];   // what each weight change would have erred

  void Start(const uint8_t* in, uint8_t* out, uint32_t stride) {
    MemFill(this, 0, sizeof *this);
    In = in;
    Out = out;
    Stride = stride;
  }

  // The errors of a run's `count` samples once they are decoded, from the
  // run's D1 values (history[j + 2] for sample j): kept out of the chain
  // from sample to sample, and a loop that the compiler can vectorise.
  void AddErrors(const int32_t* history, uint32_t count) {
    uint32_t e0 = 0, e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0, e6 = 0;
    for (uint32_t j = 0; j < count; j++) {
      int32_t d = int32_t(int8_t(In[j])) * 8;
      int32_t d1 = history[j + 2], d2 = d1 - history[j + 1], d3 = history[j + 1] - history[j];
      e0 += Abs(d);
      e1 += Abs(d - d1);
      e2 += Abs(d + d1);
      e3 += Abs(d - d2);
      e4 += Abs(d + d2);
      e5 += Abs(d - d3);
      e6 += Abs(d + d3);
    }
    Errors[0] += e0;
    Errors[1] += e1;
    Errors[2] += e2;
    Errors[3] += e3;
    Errors[4] += e4;
    Errors[5] += e5;
    Errors[6] += e6;
    In += count;
    Out += count * Stride;
    for (int h = 0; h < 3; h++) History[h] = history[count + h];
  }

  // The weight whose change would have erred least moves one step (the
  // first such on ties; none when keeping the weights erred least).
  void Adapt() {
    uint32_t best = 0, smallest = Errors[0];
    for (uint32_t e = 1; e < 7; e++) {
      if (Errors[e] < smallest) {
        smallest = Errors[e];
        best = e;
      }
    }
    MemFill(Errors, 0, sizeof Errors);
    switch (best) {
      case 1: if (K1 >= -16) K1--; break;
      case 2: if (K1 < 16) K1++; break;
      case 3: if (K2 >= -16) K2--; break;
      case 4: if (K2 < 16) K2++; break;
      case 5: if (K3 >= -16) K3--; break;
      case 6: if (K3 < 16) K3++; break;
      default: break;
    }
  }
};

// Decodes `count` samples of kLanes channels side by side, so that their
// dependency chains overlap, and leaves each channel's D1 values in
// history[c][2..count + 2]. With D1..D3 written out in the last three D1
// values, the prediction 8 * prev + K1 * D1 + K2 * D2 + K3 * D3 is
// 8 * prev + (K1 + K2) * newest + (K3 - K2) * middle - K3 * oldest: the
// chain from one sample to the next goes through one product only. The sum
// wraps modulo 2^32 exactly as the plain form does.
template <uint32_t kLanes>
void PredictAudioRun(AudioChannel* channels, int32_t history[][kAudioRun + 3], uint32_t count) {
  uint32_t prev[kLanes];
  int32_t oldest[kLanes], middle[kLanes], newest[kLanes], w1[kLanes], w2[kLanes], w3[kLanes];
  const uint8_t* in[kLanes];
  uint8_t* out[kLanes];
  // Unrolled even when optimising for size, so that the lanes stay in
  // registers.
#pragma GCC unroll 2
  for (uint32_t c = 0; c < kLanes; c++) {
    const AudioChannel& channel = channels[c];
    prev[c] = channel.PrevByte;
    oldest[c] = history[c][0] = channel.History[0];
    middle[c] = history[c][1] = channel.History[1];
    newest[c] = history[c][2] = channel.History[2];
    w1[c] = channel.K1 + channel.K2;
    w2[c] = channel.K3 - channel.K2;
    w3[c] = -channel.K3;
    in[c] = channel.In;
    out[c] = channel.Out;
  }
  const uint32_t stride = channels[0].Stride;
  for (uint32_t j = 0; j < count; j++) {
#pragma GCC unroll 2
    for (uint32_t c = 0; c < kLanes; c++) {
      // The older deltas' part is ready before the newest delta is.
      uint32_t older = 8 * prev[c] + uint32_t(w2[c] * middle[c] + w3[c] * oldest[c]);
      uint32_t sum = older + uint32_t(w1[c] * newest[c]);
      uint32_t value = ((sum >> 3) - in[c][j]) & 0xFF;
      *out[c] = uint8_t(value);
      out[c] += stride;
      oldest[c] = middle[c];
      middle[c] = newest[c];
      newest[c] = int8_t(uint8_t(value - prev[c]));
      prev[c] = value;
      history[c][j + 3] = newest[c];
    }
  }
#pragma GCC unroll 2
  for (uint32_t c = 0; c < kLanes; c++) channels[c].PrevByte = prev[c];
}

// Samples n = from..to-1 of kLanes channels that are at the same sample.
// The weights adapt after sample 0 and then after every 32nd (n = 32, 64,
// ...), so the samples between two adaptations are one run without a test.
template <uint32_t kLanes>
void DecodeAudio(AudioChannel* channels, uint32_t from, uint32_t to) {
  int32_t history[kLanes][kAudioRun + 3];
  uint32_t n = from;
  while (n < to) {
    // One past the next sample after which the weights adapt.
    uint32_t adaptAfter = n == 0 ? 1 : ((n + 31) & ~31u) + 1;
    uint32_t count = (adaptAfter < to ? adaptAfter : to) - n;
    PredictAudioRun<kLanes>(channels, history, count);
    for (uint32_t c = 0; c < kLanes; c++) channels[c].AddErrors(history[c], count);
    n += count;
    if (n == adaptAfter) {
      for (uint32_t c = 0; c < kLanes; c++) channels[c].Adapt();
    }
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
  if (channels > length) channels = length;
  const uint8_t* in = memory;
  uint8_t* out = memory + length;
  // Channel k has (length - k) / channels samples, rounded up, stored one
  // channel after another; channels never read each other's samples.
  // Pairs of channels go side by side so that two dependency chains overlap.
  uint32_t k = 0;
  for (; k + 1 < channels; k += 2) {
    AudioChannel pair[2];
    uint32_t first = (length - k + channels - 1) / channels;
    uint32_t second = (length - k - 1 + channels - 1) / channels;
    pair[0].Start(in, out + k, channels);
    pair[1].Start(in + first, out + k + 1, channels);
    DecodeAudio<2>(pair, 0, second);
    // The first channel of the pair may have one sample more.
    DecodeAudio<1>(pair, second, first);
    in += first + second;
  }
  if (k < channels) {
    AudioChannel single;
    single.Start(in, out + k, channels);
    DecodeAudio<1>(&single, 0, (length - k + channels - 1) / channels);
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
