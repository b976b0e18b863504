// The PPM model against an independent implementation of PPMd variant H:
// the Python module "ppmd" (Debian's python3-ppmd), which pairs the same
// model with a different range coder (the one with carry propagation). The
// tests drive our model with that coder, written here, in both directions:
// its streams must decode exactly with our model, and our streams must
// decode exactly with it, at orders 2..64 and with memory small enough to
// restart the model many times. Native only: the oracle is a Linux package.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unpack/ppm_test_data.h"
#include "tools/zorpack/ppm_symbol_encoder.h"
#include "unpack/ppm_model.h"
#include "unpack/ppm_symbol_coding.h"

#ifndef ZOR_WIN32
#include <unistd.h>
#endif

namespace {

// The carry-propagating range coder of the oracle: a 5-byte start with a
// zero byte in front, normalisation while the range is below 2^24, and for
// binary contexts an escape interval of range - bound.
const uint32_t kTop = 1u << 24;

// Reads the oracle's stream. Bytes past the end read as zero, so a cut stream still decodes to
// some symbols instead of stopping. The caller must pair each GetThreshold with one Decode.
class CarryRangeDecoder {
 public:
  CarryRangeDecoder(const std::vector<uint8_t>& data) : Data(data), Pos(0), Code(0), Range(0) {}
  // Five bytes make up the start: a leading byte that must be zero, then four bytes that fill
  // Code. A Code of 0xFFFFFFFF is refused because, with Range at 0xFFFFFFFF, no interval can
  // contain it.
  bool Start() {
    Range = 0xFFFFFFFF;
    Code = 0;
    if (Next() != 0) return false;
    for (int i = 0; i < 4; i++) Code = (Code << 8) | Next();
    return Code < 0xFFFFFFFF;
  }
  // Divides Range by total in place and leaves it divided, because Decode scales by that quotient.
  // Example: Range 0xFFFFFFFF and total 257 give Range 16711935. A Code of 0x80000000 then gives
  // threshold 128.
  uint32_t GetThreshold(uint32_t total) { return Code / (Range /= total); }
  // Uses the Range that GetThreshold already divided, so calling Decode without GetThreshold first
  // would scale by the full range.
  void Decode(uint32_t start, uint32_t size) {
    Code -= start * Range;
    Range *= size;
    Normalize();
  }
  // size0 is the probability of bit 0 out of 2^14. Example: Range 0xFFFFFFFF and size0 8192 give
  // bound 262143 * 8192 = 2147475456. A Code below the bound is bit 0 and keeps [0, bound).
  // Otherwise the escape interval range - bound is left.
  uint32_t DecodeBit(uint32_t size0) {
    uint32_t bound = (Range >> 14) * size0;
    if (Code < bound) {
      Range = bound;
      Normalize();
      return 0;
    }
    Code -= bound;
    Range -= bound;
    Normalize();
    return 1;
  }

 private:
  uint32_t Next() { return Pos < Data.size() ? Data[Pos++] : 0; }
  // Keeps Range at or above 2^24 after every step, so the next division by a total or the shift by
  // 14 still leaves precision.
  void Normalize() {
    while (Range < kTop) {
      Code = (Code << 8) | Next();
      Range <<= 8;
    }
  }
  const std::vector<uint8_t>& Data;
  size_t Pos;
  uint32_t Code;
  uint32_t Range;
};

// Mirror of the decoder. Low is 64 bits wide so a carry out of the 32-bit interval shows in bit
// 32.
class CarryRangeEncoder {
 public:
  CarryRangeEncoder() : Low(0), Range(0xFFFFFFFF), Cache(0), CacheSize(1) {}
  // Range is divided before it is multiplied by start, the same order the decoder follows, so both
  // sides agree on every interval.
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    Low += start * (Range /= total);
    Range *= size;
    Normalize();
  }
  // Bit 0 keeps Low and only narrows Range to the bound, matching the decoder's Code < bound
  // branch.
  void EncodeBit0(uint32_t size0) {
    Range = (Range >> 14) * size0;
    Normalize();
  }
  void EncodeBit1(uint32_t size0) {
    uint32_t bound = (Range >> 14) * size0;
    Low += bound;
    Range -= bound;
    Normalize();
  }
  // Five shifts flush the pending cached byte and all four bytes of Low. The leading zero that
  // Start checks comes from the initial Cache of 0 with CacheSize 1.
  std::vector<uint8_t> Finish() {
    for (int i = 0; i < 5; i++) ShiftLow();
    return Out;
  }

 private:
  void Normalize() {
    while (Range < kTop) {
      Range <<= 8;
      ShiftLow();
    }
  }
  // Holds back one byte plus any run of 0xFF bytes, because a later carry would turn them into
  // byte + 1 and 0x00s. They are written once the top byte of Low is below 0xFF or a carry is
  // present. When the top byte is 0xFF with no carry, only the pending count grows.
  void ShiftLow() {
    if (static_cast<uint32_t>(Low) < 0xFF000000u || (Low >> 32) != 0) {
      uint8_t carry = static_cast<uint8_t>(Low >> 32);
      uint8_t temp = Cache;
      do {
        Out.push_back(static_cast<uint8_t>(temp + carry));
        temp = 0xFF;
      } while (--CacheSize != 0);
      Cache = static_cast<uint8_t>(static_cast<uint32_t>(Low) >> 24);
    }
    CacheSize++;
    Low = static_cast<uint32_t>(static_cast<uint32_t>(Low) << 8);
  }
  // Bit 32 holds the carry; ShiftLow keeps the rest below 2^32.
  uint64_t Low;
  uint32_t Range;
  uint8_t Cache;
  // Counts the cached byte plus the 0xFF bytes still waiting behind it.
  uint64_t CacheSize;
  std::vector<uint8_t> Out;
};

// Result of one run through the model: decoded bytes or a packed stream, the model's restart
// count, and whether it stopped early.
struct ModelRun {
  std::vector<uint8_t> Bytes;
  uint32_t Restarts = 0;
  bool Failed = false;
};

// The stream has no end marker, so the caller passes the exact length to decode. On a negative
// symbol the bytes decoded so far are kept and Failed is set.
ModelRun DecodeWithModel(const std::vector<uint8_t>& stream, uint32_t order, uint32_t memory,
                         size_t length) {
  ModelRun run;
  PpmModel model;
  if (!model.Allocate(memory)) {
    run.Failed = true;
    return run;
  }
  model.StartModel(order);
  CarryRangeDecoder rc(stream);
  if (!rc.Start()) {
    run.Failed = true;
    return run;
  }
  run.Bytes.reserve(length);
  for (size_t i = 0; i < length; i++) {
    int c = model.DecodeSymbol(rc);
    if (c < 0) {
      run.Failed = true;
      break;
    }
    run.Bytes.push_back(static_cast<uint8_t>(c));
  }
  run.Restarts = model.RestartCount();
  return run;
}

// On a failing symbol the loop stops, but the coder is still finished, so Bytes holds a partial
// stream next to Failed.
ModelRun EncodeWithModel(const std::vector<uint8_t>& data, uint32_t order, uint32_t memory) {
  ModelRun run;
  PpmModel model;
  if (!model.Allocate(memory)) {
    run.Failed = true;
    return run;
  }
  model.StartModel(order);
  CarryRangeEncoder rc;
  for (uint8_t b : data) {
    if (!EncodePpmSymbol(model, rc, b)) {
      run.Failed = true;
      break;
    }
  }
  run.Bytes = rc.Finish();
  run.Restarts = model.RestartCount();
  return run;
}

enum class Corpus { Text, Binary, Runs };

// The same seed always yields the same corpus, so each direction can regenerate its inputs without
// storing them.
std::vector<uint8_t> MakeCorpus(Corpus corpus, size_t length, uint32_t seed) {
  switch (corpus) {
    case Corpus::Text: return ppm_test::MakeText(length, seed);
    case Corpus::Binary: return ppm_test::MakeBinary(length, seed);
    case Corpus::Runs: return ppm_test::MakeRuns(length, seed);
  }
  return {};
}

// MinRestarts is a lower bound on model restarts. The cases whose memory never fills use 0.
struct OracleCase {
  Corpus Kind;
  size_t Length;
  uint32_t Order;
  uint32_t Memory;      // bytes, as the oracle takes them
  uint32_t MinRestarts;
};

// Orders across the whole range, memory from the oracle's minimum up to a
// size that never fills; odd sizes check the 7/8 split in whole units.
const OracleCase kOracleCases[] = {
    {Corpus::Text, 200000, 2, 16 << 10, 3},
    {Corpus::Text, 200000, 3, 24 << 10, 3},
    {Corpus::Text, 60000, 4, 2048, 10},
    {Corpus::Text, 150000, 5, 64 << 10, 3},
    {Corpus::Text, 150000, 6, 100001, 3},
    {Corpus::Text, 150000, 8, 128 << 10, 3},
    {Corpus::Text, 200000, 10, 48 << 10, 3},
    {Corpus::Text, 200000, 12, 256 << 10, 3},
    {Corpus::Text, 150000, 16, 96 << 10, 3},
    {Corpus::Text, 150000, 24, 1 << 20, 0},
    {Corpus::Text, 150000, 32, 160 << 10, 3},
    {Corpus::Text, 150000, 40, 200003, 3},
    {Corpus::Text, 150000, 48, 300 << 10, 2},
    {Corpus::Text, 200000, 56, 64 << 10, 3},
    {Corpus::Text, 150000, 64, 1 << 20, 0},
    {Corpus::Text, 150000, 64, 77777, 3},
    {Corpus::Text, 200000, 6, 16 << 20, 0},
    {Corpus::Binary, 150000, 2, 32 << 10, 3},
    {Corpus::Binary, 150000, 4, 100 << 10, 3},
    {Corpus::Binary, 150000, 16, 200 << 10, 3},
    {Corpus::Binary, 150000, 64, 4 << 20, 0},
    {Corpus::Runs, 200000, 3, 8 << 10, 1},
    {Corpus::Runs, 200000, 64, 50000, 1},
};

// Both oracle tests skip when this is false, including on Windows builds.
bool FindOracle() {
#ifdef ZOR_WIN32
  return false;
#else
  return std::system("/usr/bin/python3 -c 'import ppmd' >/dev/null 2>&1") == 0;
#endif
}

// A file that cannot be opened yields an empty vector, which the decode test rejects before
// decoding.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Runs the oracle over a list of jobs in one process: "enc order memory
// length input output" encodes a file, "dec ..." decodes length bytes.
const char kOracleScript[] = R"(
import sys, ppmd
for line in open(sys.argv[1]):
    mode, order, memory, length, src, dst = line.split()
    order, memory, length = int(order), int(memory), int(length)
    if mode == 'enc':
        data = open(src, 'rb').read()
        with open(dst, 'wb') as out:
            with ppmd.Ppmd7Encoder(out, order, memory) as enc:
                enc.encode(data)
                enc.flush()
    else:
        with open(src, 'rb') as f:
            dec = ppmd.Ppmd7Decoder(f, order, memory)
            data = dec.decode(length)
            dec.close()
        open(dst, 'wb').write(data)
)";

class PpmOracleTest : public ::testing::Test {
 protected:
  // After GTEST_SKIP, Dir stays empty, so TearDown removes nothing. mkdtemp rewrites the Xs in the
  // pattern in place.
  void SetUp() override {
    if (!FindOracle()) GTEST_SKIP() << "the ppmd module for /usr/bin/python3 is not available";
#ifndef ZOR_WIN32
    char pattern[] = "/tmp/zor_ppm_oracle_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    std::ofstream(Dir + "/oracle.py") << kOracleScript;
#endif
  }
  void TearDown() override {
    if (!Dir.empty()) std::system(("rm -rf '" + Dir + "'").c_str());
  }
  // Names such as "packed3" are unique per case index, so one job list can cover every case in a
  // single oracle process.
  std::string PathOf(const char* what, size_t index) const {
    return Dir + "/" + what + std::to_string(index);
  }
  // The script reads one job per line, and a nonzero exit status fails the test.
  void RunOracle(const std::string& jobs) {
    std::ofstream(Dir + "/jobs") << jobs;
    std::string command = "/usr/bin/python3 '" + Dir + "/oracle.py' '" + Dir + "/jobs'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string Dir;
};

// kNames must follow the order of the Corpus enumerators, since the enum value indexes it.
std::string Describe(const OracleCase& c) {
  static const char* const kNames[] = {"text", "binary", "runs"};
  return std::string(kNames[static_cast<int>(c.Kind)]) + " " + std::to_string(c.Length) +
         " bytes, order " + std::to_string(c.Order) + ", memory " + std::to_string(c.Memory);
}

// Seeds i + 1 keep this direction's data apart from the other test's. The decoded bytes must match
// exactly, and the model must restart at least as often as the case requires.
TEST_F(PpmOracleTest, OurModelDecodesTheOraclesStreams) {
  std::string jobs;
  const size_t n = sizeof(kOracleCases) / sizeof(kOracleCases[0]);
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t i = 0; i < n; i++) {
    const OracleCase& c = kOracleCases[i];
    inputs.push_back(MakeCorpus(c.Kind, c.Length, static_cast<uint32_t>(i + 1)));
    WriteFile(PathOf("in", i), inputs.back());
    jobs += "enc " + std::to_string(c.Order) + " " + std::to_string(c.Memory) + " " +
            std::to_string(c.Length) + " " + PathOf("in", i) + " " + PathOf("packed", i) + "\n";
  }
  RunOracle(jobs);
  for (size_t i = 0; i < n; i++) {
    const OracleCase& c = kOracleCases[i];
    SCOPED_TRACE(Describe(c));
    std::vector<uint8_t> packed = ReadFile(PathOf("packed", i));
    ASSERT_FALSE(packed.empty());
    ModelRun run = DecodeWithModel(packed, c.Order, c.Memory, c.Length);
    EXPECT_FALSE(run.Failed);
    EXPECT_TRUE(run.Bytes == inputs[i]);
    EXPECT_GE(run.Restarts, c.MinRestarts);
  }
}

// Our encoder's stream must be byte-exact for the oracle, which decodes Length bytes per case.
// Seeds start at 100.
TEST_F(PpmOracleTest, TheOracleDecodesOurStreams) {
  std::string jobs;
  const size_t n = sizeof(kOracleCases) / sizeof(kOracleCases[0]);
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t i = 0; i < n; i++) {
    const OracleCase& c = kOracleCases[i];
    inputs.push_back(MakeCorpus(c.Kind, c.Length, static_cast<uint32_t>(100 + i)));
    ModelRun run = EncodeWithModel(inputs.back(), c.Order, c.Memory);
    ASSERT_FALSE(run.Failed) << Describe(c);
    EXPECT_GE(run.Restarts, c.MinRestarts) << Describe(c);
    WriteFile(PathOf("packed", i), run.Bytes);
    jobs += "dec " + std::to_string(c.Order) + " " + std::to_string(c.Memory) + " " +
            std::to_string(c.Length) + " " + PathOf("packed", i) + " " + PathOf("out", i) + "\n";
  }
  RunOracle(jobs);
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(Describe(kOracleCases[i]));
    EXPECT_TRUE(ReadFile(PathOf("out", i)) == inputs[i]);
  }
}

// Without the oracle (and under Wine): the model with the carry coder must
// at least invert itself, restarts included.
TEST(PpmModelTest, EncodesAndDecodesWithTheCarryCoder) {
  struct Case {
    Corpus Kind;
    uint32_t Order;
    uint32_t Memory;
  } const cases[] = {
      {Corpus::Text, 2, 16 << 10}, {Corpus::Text, 6, 40000},    {Corpus::Text, 64, 64 << 10},
      {Corpus::Binary, 8, 32 << 10}, {Corpus::Runs, 16, 2048},
  };
  // Every case must restart at least once. Decoding must restart exactly as often as encoding did,
  // so the model's restart behaviour has to match in both directions.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Order) + "/" + std::to_string(c.Memory));
    std::vector<uint8_t> data = MakeCorpus(c.Kind, 150000, c.Order);
    ModelRun packed = EncodeWithModel(data, c.Order, c.Memory);
    ASSERT_FALSE(packed.Failed);
    EXPECT_GT(packed.Restarts, 0u);
    ModelRun unpacked = DecodeWithModel(packed.Bytes, c.Order, c.Memory, data.size());
    EXPECT_FALSE(unpacked.Failed);
    EXPECT_TRUE(unpacked.Bytes == data);
    EXPECT_EQ(unpacked.Restarts, packed.Restarts);
  }
}

}  // namespace
