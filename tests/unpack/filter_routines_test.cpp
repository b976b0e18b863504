// The built-in routines, run the way the decoder runs them (recognised from
// their byte code by the filter machine), against the archive writer's
// forward transforms: every routine must give back exactly what the
// transform was given, with random and realistic data and at the length
// limits; and the documented examples.
#include "unpack/filter_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>

#include "filter_test_support.h"
#include "lz_test_support.h"

namespace {

using filtertest::Bytes;
using filtertest::MachineRig;
using filtertest::RunBuiltin;

const uint32_t kInPlaceLimit = FilterRoutines::kInPlaceLimit;
const uint32_t kCopyLimit = FilterRoutines::kCopyLimit;

// Code-like bytes: instructions of 1..7 bytes, a tenth of them calls or
// jumps to a few dozen targets (so that their absolute forms repeat).
Bytes CodeBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> targets(40);
  for (auto& t : targets) t = rng() % (uint32_t(n) + 0x10000);
  Bytes out;
  while (out.size() < n) {
    uint32_t kind = rng() % 10;
    if (kind == 0 && out.size() + 5 <= n) {
      out.push_back(rng() % 3 ? 0xE8 : 0xE9);
      uint32_t target = targets[rng() % targets.size()];
      uint32_t relative = target - uint32_t(out.size() + 4);
      for (int i = 0; i < 4; i++) out.push_back(uint8_t(relative >> (8 * i)));
    } else {
      size_t len = 1 + rng() % 7;
      for (size_t i = 0; i < len && out.size() < n; i++) {
        uint8_t b = uint8_t(rng());
        out.push_back(b == 0xE8 || b == 0xE9 ? 0x90 : b);
      }
    }
  }
  return out;
}

// IA-64-like bundles: branch templates with opcode 5 in some slots.
Bytes BundleBytes(size_t n, uint32_t seed) {
  Bytes out = lztest::RandomBytes(n, seed);
  std::mt19937 rng(seed + 7);
  for (size_t i = 0; i + 16 <= n; i += 16) {
    out[i] = uint8_t((out[i] & 0xE0) | (16 + rng() % 16));
    for (uint32_t slot = 0; slot < 3; slot++) {
      if (rng() % 2) continue;
      uint32_t bit = slot * 41 + 5 + 37;
      uint8_t* p = out.data() + i + bit / 8;
      uint32_t v = LoadLE32(p);
      v = (v & ~(0xFu << (bit % 8))) | (5u << (bit % 8));
      StoreLE32(p, v);
    }
  }
  return out;
}

// Smooth signals: interleaved channels of slowly changing values.
Bytes SignalBytes(size_t n, uint32_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (size_t i = 0; i < n; i++) {
    uint32_t k = uint32_t(i % channels);
    double t = double(i / channels);
    out[i] = uint8_t(128 + 100 * std::sin(t / (20.0 + 7 * k)) + int(rng() % 5) - 2);
  }
  return out;
}

// A 24-bit image with gradients, edges and noise; rowBytes = 3 * width.
Bytes ImageBytes(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      bool edge = (x / 13 + y / 7) % 5 == 0;
      out.push_back(uint8_t(x * 3 + (edge ? 90 : 0) + rng() % 3));
      out.push_back(uint8_t(y * 2 + x + rng() % 3));
      out.push_back(uint8_t(200 - y + (edge ? 40 : 0)));
    }
  }
  return out;
}

Bytes TextWithCapitals(size_t n, uint32_t seed) {
  Bytes text = lztest::TextBytes(n, seed);
  std::mt19937 rng(seed);
  bool start = true;
  for (auto& c : text) {
    if (start && c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    start = c == '.' || c == '\n';
    if (rng() % 97 == 0) c = 2;   // the escape byte itself
    if (rng() % 61 == 0 && c >= 'a' && c <= 'z') c = uint8_t(c - 32);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Examples

TEST(FilterRoutines, X86FixUpExample) {
  MachineRig rig;
  // a = 0x1000 at offset 1 + 0x1000: 0x1000 - 0x1001 = -1.
  Bytes stretch = {0xE8, 0x00, 0x10, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55};
  Bytes want = {0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(RunBuiltin(rig, 1, stretch, {}, 0x1000), want);
  EXPECT_EQ(rig.Program.ResultData, rig.Machine.Memory);   // in place
}

TEST(FilterRoutines, X86StoredOperandCases) {
  struct Case {
    uint8_t opcode;
    uint32_t routine;
    uint32_t stored, delivered;
    uint32_t want;
  } cases[] = {
      {0xE8, 1, 0x1000, 0x1000, 0xFFFFFFFF},        // absolute inside 16 MiB: made relative
      {0xE8, 1, 0x00FFFFFF, 0, 0x00FFFFFE},
      {0xE8, 1, 0x01000000, 0, 0x01000000},         // 16 MiB and above: left alone
      {0xE8, 1, 0xFFFFFFFF, 0x10, 0x00FFFFFF},      // negative, a + offset >= 0: + 16 MiB
      {0xE8, 1, 0xFFFFFFF0, 0x10, 0x00FFFFF0},      // a + offset = 1
      {0xE8, 1, 0xFFFFFFEE, 0x10, 0xFFFFFFEE},      // a + offset < 0: left alone
      {0xE9, 1, 0x1000, 0x1000, 0x1000},            // routine 1 ignores jumps
      {0xE9, 2, 0x1000, 0x1000, 0xFFFFFFFF},
      {0xE8, 2, 0x2000, 0x1000, 0x0FFF},
  };
  MachineRig rig;
  for (const Case& c : cases) {
    Bytes stretch(10, 0x90);
    stretch[0] = c.opcode;
    StoreLE32(stretch.data() + 1, c.stored);
    Bytes out = RunBuiltin(rig, c.routine, stretch, {}, c.delivered);
    ASSERT_EQ(out.size(), stretch.size());
    EXPECT_EQ(LoadLE32(out.data() + 1), c.want) << std::hex << c.stored << " at " << c.delivered;
  }
}

TEST(FilterRoutines, X86ScanSkipsOperandsAndStopsBeforeTheLastFour) {
  MachineRig rig;
  // The E8 inside the first operand is not an opcode, and one 4 bytes before
  // the end is not looked at.
  Bytes stretch = {0xE8, 0x10, 0xE8, 0x00, 0x00, 0x90, 0x90, 0x90, 0xE8, 0x10, 0x00, 0x00};
  Bytes out = RunBuiltin(rig, 1, stretch);
  EXPECT_EQ(LoadLE32(out.data() + 1), 0x0000E810u - 1);
  EXPECT_EQ(Bytes(out.begin() + 5, out.end()), Bytes(stretch.begin() + 5, stretch.end()));
  // 5 bytes before the end still is.
  out = RunBuiltin(rig, 1, {0x90, 0x90, 0xE8, 0x10, 0x00, 0x00, 0x00});
  EXPECT_EQ(LoadLE32(out.data() + 3), 0x10u - 3);
}

TEST(FilterRoutines, EscapedTextExample) {
  MachineRig rig;
  EXPECT_EQ(RunBuiltin(rig, 7, {0x41, 0x02, 0x61, 0x02, 0x02}), Bytes({0x41, 0x41, 0x02}));
  EXPECT_EQ(rig.Mem32(0x3C01C), 3u);
  EXPECT_EQ(rig.Mem32(0x3C020), 5u);
}

// ---------------------------------------------------------------------------
// Round trips: forward transform, then the routine through the machine

struct RoundTripCase {
  std::string name;
  uint32_t routine;
  Bytes data;
  std::vector<uint32_t> regs;   // R0, R1
  uint32_t delivered;
};

Bytes Forward(const RoundTripCase& c) {
  Bytes out;
  switch (c.routine) {
    case 1:
    case 2:
      out = c.data;
      EXPECT_TRUE(zorpack::EncodeX86(out.data(), uint32_t(out.size()), c.delivered, c.routine == 2));
      break;
    case 3:
      out = c.data;
      zorpack::EncodeIa64(out.data(), uint32_t(out.size()), c.delivered);
      break;
    case 4:
      EXPECT_TRUE(zorpack::EncodeRgb(c.data.data(), uint32_t(c.data.size()), c.regs[0] - 3, c.regs[1], &out));
      break;
    case 5:
      EXPECT_TRUE(zorpack::EncodeAudio(c.data.data(), uint32_t(c.data.size()), c.regs[0], &out));
      break;
    case 6:
      EXPECT_TRUE(zorpack::EncodeDelta(c.data.data(), uint32_t(c.data.size()), c.regs[0], &out));
      break;
    case 7:
      zorpack::EncodeText(c.data.data(), uint32_t(c.data.size()), &out);
      break;
  }
  return out;
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  auto add = [&](std::string name, uint32_t routine, Bytes data, std::vector<uint32_t> regs = {},
                 uint32_t delivered = 0) {
    cases.push_back({std::move(name), routine, std::move(data), std::move(regs), delivered});
  };
  for (uint32_t routine : {1u, 2u}) {
    std::string r = "x86/" + std::to_string(routine);
    add(r + " code", routine, CodeBytes(100000, routine));
    add(r + " code far into the output", routine, CodeBytes(50000, 3), {}, 0x00FF0000);
    add(r + " code beyond 16 MiB", routine, CodeBytes(50000, 4), {}, 0x01234567);
    add(r + " random", routine, lztest::RandomBytes(70000, routine + 10));
    add(r + " all E8", routine, Bytes(5000, 0xE8), {}, 77);
    add(r + " longest", routine, CodeBytes(kInPlaceLimit - 1, 5));
  }
  add("ia64 bundles", 3, BundleBytes(64000, 1));
  add("ia64 bundles far", 3, BundleBytes(64000, 2), {}, 0x7654320);
  add("ia64 random", 3, lztest::RandomBytes(4099, 3));
  add("ia64 longest", 3, BundleBytes(kInPlaceLimit - 1, 4));
  add("ia64 shortest", 3, BundleBytes(22, 5));
  for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 16u}) {
    add("delta " + std::to_string(channels), 6, SignalBytes(40000, channels, channels), {channels});
  }
  add("delta random", 6, lztest::RandomBytes(30001, 9), {3});
  add("delta longest", 6, SignalBytes(kCopyLimit - 1, 4, 9), {4});
  add("delta channels beyond the length", 6, SignalBytes(5, 1, 1), {9});
  for (uint32_t red : {0u, 1u, 2u}) {
    add("rgb red at " + std::to_string(red), 4, ImageBytes(97, 60, red), {97 * 3 + 3, red});
  }
  add("rgb random", 4, lztest::RandomBytes(3 * 1000, 4), {3 * 50 + 3, 2});
  add("rgb one column", 4, ImageBytes(1, 100, 5), {3 + 3, 0});
  add("rgb longest", 4, ImageBytes(200, 204, 6), {600 + 3, 0});   // 122,400 < 0x1E000
  for (uint32_t channels : {1u, 2u, 4u}) {
    add("audio " + std::to_string(channels), 5, SignalBytes(50000, channels, 20 + channels), {channels});
  }
  add("audio random", 5, lztest::RandomBytes(20000, 11), {2});
  add("audio longest", 5, SignalBytes(kCopyLimit - 1, 2, 12), {2});
  add("text", 7, TextWithCapitals(50000, 1));
  add("text all escapes", 7, Bytes(3000, 2));
  add("text random", 7, lztest::RandomBytes(30000, 13));
  Bytes capitals(kCopyLimit / 2 - 1, 'Q');   // escapes to just below the limit
  add("text longest", 7, capitals);
  return cases;
}

TEST(FilterRoutines, EveryRoutineUndoesItsForwardTransform) {
  MachineRig rig;
  for (const RoundTripCase& c : RoundTripCases()) {
    Bytes encoded = Forward(c);
    ASSERT_LT(encoded.size(), size_t(c.routine <= 3 ? kInPlaceLimit : kCopyLimit)) << c.name;
    std::vector<uint32_t> regs = c.regs;
    regs.resize(7, 0);
    Bytes decoded = RunBuiltin(rig, c.routine, encoded, regs, c.delivered);
    EXPECT_TRUE(decoded == c.data) << c.name;
    if (c.name.find("code") != std::string::npos) {
      // Calls to one target were stored as the same absolute address.
      EXPECT_NE(encoded, c.data) << c.name;
    }
  }
}

TEST(FilterRoutines, TransformsMakeRealisticDataMoreRepetitive) {
  // Not a compression test: a count of the distinct 4-byte values after
  // each opcode, which the absolute form collapses onto the targets.
  Bytes code = CodeBytes(200000, 99);
  Bytes encoded = code;
  zorpack::EncodeX86(encoded.data(), uint32_t(encoded.size()), 0, true);
  auto distinct = [](const Bytes& b) {
    std::set<uint32_t> values;
    for (size_t i = 0; i + 5 <= b.size(); i++) {
      if ((b[i] & 0xFE) == 0xE8) values.insert(LoadLE32(b.data() + i + 1));
    }
    return values.size();
  };
  EXPECT_LT(distinct(encoded) * 10, distinct(code));
}

// ---------------------------------------------------------------------------
// The image and audio routines decode several channels side by side where
// the parameters allow it. Whatever the parameters, memory must end up
// exactly as decoding one channel after another by the plain definition
// leaves it, including what odd widths read before it is written.

namespace plain {

uint32_t Abs(int32_t v) { return v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v); }

void RgbImage(uint8_t* memory, uint32_t length, uint32_t widthPlus3, uint32_t redPos) {
  if (length >= kCopyLimit || int32_t(redPos) < 0) return;
  const int64_t width = int64_t(int32_t(widthPlus3 - 3));
  const uint8_t* in = memory;
  uint8_t* out = memory + length;
  for (uint32_t k = 0; k < 3; k++) {
    uint32_t prev = 0;
    for (uint32_t i = k; i < length; i += 3) {
      uint32_t prediction = prev;
      int64_t above = int64_t(i) - width;
      if (above >= 3) {
        uint32_t up = memory[(length + uint64_t(above)) & 0x3FFFF];
        uint32_t upLeft = memory[(length + uint64_t(above) - 3) & 0x3FFFF];
        int32_t predicted = int32_t(prev + up - upLeft);
        uint32_t pa = Abs(predicted - int32_t(prev));
        uint32_t pb = Abs(predicted - int32_t(up));
        uint32_t pc = Abs(predicted - int32_t(upLeft));
        prediction = pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft;
      }
      prev = uint8_t(prediction - *in++);
      out[i] = uint8_t(prev);
    }
  }
  for (int64_t i = redPos; i < int64_t(length) - 2; i += 3) {
    out[i] = uint8_t(out[i] + out[i + 1]);
    out[i + 2] = uint8_t(out[i + 2] + out[i + 1]);
  }
}

void Audio(uint8_t* memory, uint32_t length, uint32_t channels) {
  if (length >= kCopyLimit) return;
  const uint8_t* in = memory;
  uint8_t* out = memory + length;
  if (channels > length) channels = length;
  for (uint32_t k = 0; k < channels; k++) {
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t errors[7] = {};
    for (uint32_t i = k, n = 0; i < length; i += channels, n++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted = (uint32_t(8 * prevByte + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
      uint32_t x = *in++;
      uint32_t value = (predicted - x) & 0xFF;
      out[i] = uint8_t(value);
      prevDelta = int8_t(uint8_t(value - prevByte));
      prevByte = value;
      int32_t d = int32_t(int8_t(uint8_t(x))) * 8;
      const int32_t against[7] = {0, d1, -d1, d2, -d2, d3, -d3};
      for (int e = 0; e < 7; e++) errors[e] += Abs(d - against[e]);
      if ((n & 31) == 0) {
        int best = 0;
        for (int e = 1; e < 7; e++) best = errors[e] < errors[best] ? e : best;
        for (uint32_t& e : errors) e = 0;
        int32_t* weight[3] = {&k1, &k2, &k3};
        if (best != 0 && best % 2 == 1 && *weight[(best - 1) / 2] >= -16) (*weight[(best - 1) / 2])--;
        if (best != 0 && best % 2 == 0 && *weight[(best - 1) / 2] < 16) (*weight[(best - 1) / 2])++;
      }
    }
  }
}

}  // namespace plain

TEST(FilterRoutines, ImageAndAudioMatchThePlainDefinitionForAnyParameters) {
  const size_t memorySize = FilterLayout::kMemorySize + 4;
  // Random bytes make every neighbour win somewhere and the weights wander.
  const Bytes noise = lztest::RandomBytes(memorySize, 21);
  const Bytes image = ImageBytes(97, 300, 22);
  const Bytes sound = SignalBytes(kCopyLimit, 3, 23);
  const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 33, 100, 291, 3 * 97 * 40 + 2, kCopyLimit - 1};
  const uint32_t widthsPlus3[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 3 * 97 + 3, 3 * 97 + 4,
                                  kCopyLimit + 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const uint32_t channelCounts[] = {0, 1, 2, 3, 4, 5, 7, 32, 33, 1000, 0xFFFFFFFF};
  Bytes expected(memorySize), actual(memorySize);
  auto prepare = [&](const Bytes& data, uint32_t length) {
    std::copy(noise.begin(), noise.end(), expected.begin());
    std::copy(data.begin(), data.begin() + std::min<size_t>(length, data.size()), expected.begin());
    actual = expected;
  };
  for (uint32_t length : lengths) {
    for (const Bytes* data : {&noise, &image}) {
      for (size_t w = 0; w < sizeof widthsPlus3 / sizeof widthsPlus3[0]; w++) {
        const uint32_t widthPlus3 = widthsPlus3[w];
        {
          const uint32_t redPos = uint32_t(w % 3);
          prepare(*data, length);
          plain::RgbImage(expected.data(), length, widthPlus3, redPos);
          FilterRoutines::RgbImage(actual.data(), length, widthPlus3, redPos);
          ASSERT_TRUE(actual == expected) << "image, length " << length << ", R0 " << widthPlus3
                                          << ", R1 " << redPos;
        }
      }
    }
    for (const Bytes* data : {&noise, &sound}) {
      for (uint32_t channels : channelCounts) {
        prepare(*data, length);
        plain::Audio(expected.data(), length, channels);
        FilterRoutines::Audio(actual.data(), length, channels);
        ASSERT_TRUE(actual == expected) << "audio, length " << length << ", channels " << channels;
      }
    }
  }
}

TEST(FilterRoutines, LengthLimitsAreRefused) {
  MachineRig rig;
  // In place: at the limit the stretch comes back as it is.
  for (uint32_t routine : {1u, 2u, 3u}) {
    Bytes data = routine == 3 ? BundleBytes(kInPlaceLimit, 1) : CodeBytes(kInPlaceLimit, 1);
    EXPECT_TRUE(RunBuiltin(rig, routine, data) == data) << routine;
    Bytes shorter(data.begin(), data.end() - 1);
    EXPECT_FALSE(RunBuiltin(rig, routine, shorter) == shorter) << routine;
  }
  // Too short to hold an operand (x86) or a bundle (IA-64).
  Bytes tiny = {0xE8, 1, 0, 0};
  EXPECT_EQ(RunBuiltin(rig, 1, tiny), tiny);
  Bytes bundle = BundleBytes(20, 2);
  EXPECT_EQ(RunBuiltin(rig, 3, bundle), bundle);

  // Copying routines: at the limit nothing is written after the input, and
  // the forward transforms refuse the length.
  Bytes out;
  EXPECT_FALSE(zorpack::EncodeDelta(Bytes(kCopyLimit).data(), kCopyLimit, 1, &out));
  EXPECT_FALSE(zorpack::EncodeAudio(Bytes(kCopyLimit).data(), kCopyLimit, 1, &out));
  EXPECT_FALSE(zorpack::EncodeRgb(Bytes(kCopyLimit).data(), kCopyLimit, 3, 0, &out));
  for (uint32_t routine : {4u, 5u, 6u}) {
    std::memset(rig.Machine.Memory + kCopyLimit, 0xA5, kCopyLimit);
    Bytes data(kCopyLimit, 1);
    Bytes result = RunBuiltin(rig, routine, data, {6, 0});
    EXPECT_EQ(rig.Mem32(0x3C020), kCopyLimit) << routine;   // result position still set
    EXPECT_EQ(result.size(), kCopyLimit) << routine;
    EXPECT_EQ(result[0], 0xA5) << routine;                    // untouched memory
  }
  // Text at the limit: the result fields stay as loaded, the stretch itself.
  Bytes text(kCopyLimit, 'a');
  text[0] = 2;
  text[1] = 'b';
  EXPECT_TRUE(RunBuiltin(rig, 7, text) == text);
  Bytes shorterText(text.begin(), text.end() - 1);
  EXPECT_EQ(RunBuiltin(rig, 7, shorterText).size(), shorterText.size() - 1);
}

TEST(FilterRoutines, HostileParametersStayInsideTheMemory) {
  // Widths, red positions and channel counts from a record are not to be
  // trusted; every routine must stay inside the machine's memory.
  MachineRig rig;
  Bytes data = lztest::RandomBytes(0x1D000, 3);
  const uint32_t odd[] = {0, 1, 2, 3, 4, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFD, 0xFFFFFFFF, 0x1D000, 0x1E000};
  for (uint32_t a : odd) {
    for (uint32_t b : {0u, 1u, 2u, 0x1CFFEu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
      for (uint32_t routine : {4u, 5u, 6u}) RunBuiltin(rig, routine, data, {a, b});
    }
  }
  // Lengths announced in R4 beyond the loaded stretch.
  for (uint32_t length : {0x1DFFFu, 0x3BFFFu, 0x3C000u, 0xFFFFFFFFu}) {
    for (uint32_t routine = 1; routine <= 7; routine++) {
      RunBuiltin(rig, routine, Bytes(100, 2), {3, 1, 0, 0, length, 0, 0xFFFFFFF0});
    }
  }
  SUCCEED();   // the sanitizer build checks the accesses
}

}  // namespace
