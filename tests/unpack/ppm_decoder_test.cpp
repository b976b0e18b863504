// PpmDecoder: block headers, round trips through zorpack's PPM encoder, and
// damaged data. The escape commands belong to the LZ decoder; the small
// reader below plays its PPM part (literals, escaped literals, runs, copies
// in a 4 MiB window, new block, end) so that the encoder's streams can be
// checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unpack/ppm_test_data.h"
#include "tools/zorpack/ppm_encoder.h"
#include "unpack/ppm_decoder.h"

namespace {

const uint32_t kMiB = 1u << 20;

class VectorSource : public PpmByteSource {
 public:
  explicit VectorSource(const std::vector<uint8_t>& data) : Data(data), Pos(0) {}
  uint32_t ReadPpmByte() override {
    uint32_t b = Pos < Data.size() ? Data[Pos] : 0;
    Pos++;
    return b;
  }
  const std::vector<uint8_t>& Data;
  size_t Pos;
};

// The LZ decoder's PPM path, as far as these tests need it.
class PpmBlockReader {
 public:
  enum class End { EntryEnd, StartFailed, Damaged, LimitReached };

  PpmBlockReader() : Window(4 * kMiB), WinPos(0), Escape(2) {}

  // Decodes one entry from source; the decoder and window carry over.
  End ReadEntry(VectorSource& source, size_t limit = SIZE_MAX) {
    Source = &source;
    if (!Decoder.StartBlock(source, Escape)) return End::StartFailed;
    while (Out.size() < limit) {
      int c = Decoder.NextByte();
      if (c < 0) return Fail();
      if (c != int(Escape)) {
        Put(static_cast<uint8_t>(c));
        continue;
      }
      int k = Decoder.NextByte();
      if (k < 0 || k == 2) return k < 0 ? Fail() : End::EntryEnd;
      if (k == 0) {
        Blocks++;
        if (!Decoder.StartBlock(source, Escape)) return End::StartFailed;
      } else if (k == 4) {
        int b[4];
        for (int& v : b) {
          if ((v = Decoder.NextByte()) < 0) return Fail();
        }
        Copy(static_cast<uint32_t>(b[3]) + 32, (b[0] << 16 | b[1] << 8 | b[2]) + 2u);
      } else if (k == 5) {
        int b = Decoder.NextByte();
        if (b < 0) return Fail();
        Copy(static_cast<uint32_t>(b) + 4, 1);
      } else if (k != 3) {
        Put(static_cast<uint8_t>(Escape));
      }
    }
    return End::LimitReached;
  }
  // A non-solid entry: the window starts again, the escape byte is 2.
  void ResetEntry() {
    WinPos = 0;
    Escape = 2;
  }

  PpmDecoder Decoder;
  std::vector<uint8_t> Out;
  std::vector<uint8_t> Window;
  uint32_t WinPos;
  uint32_t Escape;
  uint32_t Blocks = 1;
  VectorSource* Source = nullptr;

 private:
  End Fail() {
    Decoder.ResetToMinimal();
    return End::Damaged;
  }
  void Put(uint8_t b) {
    Window[WinPos] = b;
    WinPos = (WinPos + 1) & (4 * kMiB - 1);
    Out.push_back(b);
  }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) Put(Window[(WinPos - distance) & (4 * kMiB - 1)]);
  }
};

std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  if (i == a.size() && i == b.size()) return "equal";
  return "first difference at " + std::to_string(i) + " of " + std::to_string(a.size()) + "/" +
         std::to_string(b.size());
}

// The escape byte stays the default 2 unless a test asks for another, so
// that tests know which bytes the stream holds as commands.
PpmEncoderOptions FixedEscapeOptions(uint32_t order, uint32_t memoryMiB) {
  PpmEncoderOptions options;
  options.Order = order;
  options.MemoryMiB = memoryMiB;
  options.ChooseEscape = false;
  return options;
}

// ---------------------------------------------------------------------------
// Block headers.

struct HeaderCase {
  const char* Name;
  std::vector<uint8_t> Header;   // flags, then size and escape bytes as flagged
  bool Ok;
  uint32_t Order;
  uint32_t MemoryMiB;
  uint32_t Escape;               // after the header (2 before)
  size_t BytesRead;              // header and the coder's four start bytes
};

TEST(PpmDecoderTest, ReadsBlockHeadersOfAFreshModel) {
  const HeaderCase cases[] = {
      {"0xA5 size 7: order 6, 8 MiB", {0xA5, 0x07}, true, 6, 8, 2, 6},
      {"0xBF size 0: order 64, 1 MiB", {0xBF, 0x00}, true, 64, 1, 2, 6},
      {"0xAF: order 16", {0xAF, 0x01}, true, 16, 2, 2, 6},
      {"0xB0: order 19", {0xB0, 0x00}, true, 19, 1, 2, 6},
      {"0xA1: order 2", {0xA1, 0x00}, true, 2, 1, 2, 6},
      {"0xE5 size 3 escape 7", {0xE5, 0x03, 0x07}, true, 6, 4, 7, 7},
      {"0xFF size 255 escape 0: order 64, 256 MiB", {0xFF, 0xFF, 0x00}, true, 64, 256, 0, 7},
      {"0xA0 size 0: order 1 fails", {0xA0, 0x00}, false, 0, 0, 2, 6},
      {"0x80 without a model fails", {0x80}, false, 0, 0, 2, 1},
      {"0xC0 escape 1 without a model fails", {0xC0, 0x01}, false, 0, 0, 2, 1},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> block = c.Header;
    block.insert(block.end(), {0x00, 0x00, 0x00, 0x00});
    VectorSource source(block);
    PpmDecoder decoder;
    uint32_t escape = 2;
    EXPECT_EQ(decoder.StartBlock(source, escape), c.Ok);
    EXPECT_EQ(decoder.HasModel(), c.Ok);
    EXPECT_EQ(decoder.Order(), c.Order);
    EXPECT_EQ(decoder.MemorySize(), c.MemoryMiB * kMiB);
    EXPECT_EQ(escape, c.Escape);
    EXPECT_EQ(source.Pos, c.BytesRead);
  }
}

TEST(PpmDecoderTest, OrderOneFreesAnExistingModel) {
  std::vector<uint8_t> blocks = {0xA5, 0x00, 0, 0, 0, 0, 0xA0, 0x00, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
  VectorSource source(blocks);
  PpmDecoder decoder;
  uint32_t escape = 2;
  ASSERT_TRUE(decoder.StartBlock(source, escape));
  EXPECT_FALSE(decoder.StartBlock(source, escape));
  EXPECT_EQ(decoder.MemorySize(), 0u);
  // Nothing to continue now.
  EXPECT_FALSE(decoder.StartBlock(source, escape));
  EXPECT_EQ(decoder.NextByte(), -1);
}

TEST(PpmDecoderTest, KeepsTheMemoryForTheSameSizeAndReallocatesForAnother) {
  std::vector<uint8_t> blocks = {0xA5, 0x01, 0, 0, 0, 0,   // 2 MiB
                                 0xA3, 0x01, 0, 0, 0, 0,   // 2 MiB again, order 4
                                 0xA3, 0x02, 0, 0, 0, 0};  // 3 MiB
  VectorSource source(blocks);
  PpmDecoder decoder;
  uint32_t escape = 2;
  ASSERT_TRUE(decoder.StartBlock(source, escape));
  const uint32_t allocations = decoder.AllocationCount();
  ASSERT_TRUE(decoder.StartBlock(source, escape));
  EXPECT_EQ(decoder.AllocationCount(), allocations);
  EXPECT_EQ(decoder.Order(), 4u);
  ASSERT_TRUE(decoder.StartBlock(source, escape));
  EXPECT_EQ(decoder.AllocationCount(), allocations + 1);
  EXPECT_EQ(decoder.MemorySize(), 3 * kMiB);
}

// A block without the fresh-model flag continues the model with all its
// statistics: 0x80, or 0xC0 with a new escape byte.
TEST(PpmDecoderTest, ContinuesTheModelAcrossBlocks) {
  std::vector<uint8_t> text = ppm_test::MakeText(60000, 7);
  PpmEncoder encoder(FixedEscapeOptions(8, 2));
  std::vector<uint8_t> stream;
  encoder.StartEntry(false);
  encoder.BeginBlock(&stream);
  encoder.EncodeData(text.data(), 30000);
  encoder.EndBlock(false);
  const size_t second = stream.size();
  encoder.BeginBlock(&stream);
  encoder.EncodeData(text.data() + 30000, 30000);
  encoder.EndBlock(true);
  ASSERT_TRUE(encoder.Ok());
  EXPECT_EQ(stream[0], 0xA7);
  EXPECT_EQ(stream[second], 0x80);

  PpmBlockReader reader;
  VectorSource source(stream);
  EXPECT_EQ(reader.ReadEntry(source), PpmBlockReader::End::EntryEnd);
  EXPECT_EQ(reader.Blocks, 2u);
  EXPECT_EQ(source.Pos, stream.size());
  EXPECT_EQ(FirstDifference(reader.Out, text), "equal");

}

TEST(PpmDecoderTest, TakesANewEscapeByteAndKeepsTheModel) {
  // Binary data holds both escape bytes, 2 before the switch and 1 after.
  std::vector<uint8_t> data = ppm_test::MakeBinary(40000, 3);
  PpmEncoder encoder(FixedEscapeOptions(4, 1));
  std::vector<uint8_t> stream;
  encoder.StartEntry(false);
  encoder.BeginBlock(&stream);
  encoder.EncodeData(data.data(), 20000);
  encoder.EndBlock(false);
  const size_t second = stream.size();
  encoder.RequestEscape(1);
  encoder.BeginBlock(&stream);
  encoder.EncodeData(data.data() + 20000, 20000);
  encoder.EndBlock(true);
  ASSERT_TRUE(encoder.Ok());
  ASSERT_EQ(stream[second], 0xC0);
  ASSERT_EQ(stream[second + 1], 0x01);
  EXPECT_GT(encoder.Stats().EscapedLiterals, 100u);

  PpmBlockReader reader;
  VectorSource source(stream);
  EXPECT_EQ(reader.ReadEntry(source), PpmBlockReader::End::EntryEnd);
  EXPECT_EQ(reader.Escape, 1u);
  EXPECT_EQ(reader.Decoder.Order(), 4u);
  EXPECT_EQ(FirstDifference(reader.Out, data), "equal");
}

// ---------------------------------------------------------------------------
// Round trips: zorpack's encoder, this decoder.

enum class Corpus { Text, Binary, Runs, AllEscape, EscapeHeavy };

std::vector<uint8_t> MakeCorpus(Corpus kind, size_t length, uint32_t seed) {
  switch (kind) {
    case Corpus::Text: return ppm_test::MakeText(length, seed);
    case Corpus::Binary: return ppm_test::MakeBinary(length, seed);
    case Corpus::Runs: return ppm_test::MakeRuns(length, seed);
    case Corpus::AllEscape: return std::vector<uint8_t>(length, 0x02);
    case Corpus::EscapeHeavy: {
      // Escape bytes mixed with the command bytes that follow an escape.
      std::vector<uint8_t> out;
      ppm_test::Random rng(seed);
      static const uint8_t kBytes[] = {0x02, 0x02, 0x02, 0x00, 0x01, 0x03, 0x04, 0x05, 'a'};
      while (out.size() < length) out.push_back(kBytes[rng.Below(9)]);
      return out;
    }
  }
  return {};
}

struct RoundTripCase {
  const char* Name;
  Corpus Kind;
  size_t Length;
  uint32_t Order;
  uint32_t MemoryMiB;
  bool ChooseEscape;
  bool Restarts;   // the model must run out of memory on the way
};

TEST(PpmDecoderTest, DecodesWhatTheEncoderWrites) {
  const RoundTripCase cases[] = {
      {"text order 2", Corpus::Text, 300000, 2, 1, true, false},
      {"text order 4", Corpus::Text, 300000, 4, 2, true, false},
      {"text order 6, 16 MiB", Corpus::Text, 500000, 6, 16, true, false},
      {"text order 8", Corpus::Text, 300000, 8, 4, true, false},
      {"text order 16", Corpus::Text, 300000, 16, 8, true, false},
      {"text order 25", Corpus::Text, 300000, 25, 8, true, false},
      {"text order 64", Corpus::Text, 300000, 64, 16, true, false},
      {"binary order 4", Corpus::Binary, 300000, 4, 8, true, false},
      {"binary order 12", Corpus::Binary, 300000, 12, 1, true, true},
      {"runs order 3", Corpus::Runs, 400000, 3, 1, true, false},
      {"only escape bytes", Corpus::AllEscape, 100000, 6, 1, false, false},
      {"escape bytes and command bytes", Corpus::EscapeHeavy, 200000, 5, 1, false, false},
      {"1 MiB, order 64: restarts", Corpus::Text, 3000000, 64, 1, true, true},
      {"1 MiB, order 10: restarts", Corpus::Binary, 2000000, 10, 1, true, true},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> data = MakeCorpus(c.Kind, c.Length, c.Order);
    PpmEncoderOptions options;
    options.Order = c.Order;
    options.MemoryMiB = c.MemoryMiB;
    options.ChooseEscape = c.ChooseEscape;
    PpmEncoder encoder(options);
    std::vector<uint8_t> stream = encoder.Compress(data.data(), data.size(), false);
    ASSERT_TRUE(encoder.Ok());
    EXPECT_LT(stream.size(), data.size());

    PpmBlockReader reader;
    VectorSource source(stream);
    EXPECT_EQ(reader.ReadEntry(source), PpmBlockReader::End::EntryEnd);
    EXPECT_EQ(source.Pos, stream.size());   // the block ends where the coder stopped
    EXPECT_EQ(FirstDifference(reader.Out, data), "equal");
    EXPECT_EQ(reader.Decoder.RestartCount(), encoder.Stats().ModelRestarts);
    EXPECT_EQ(reader.Decoder.RestartCount() > 0, c.Restarts);
    if (c.Kind == Corpus::AllEscape) {
      EXPECT_EQ(encoder.Stats().EscapedLiterals, c.Length);
    }
  }
}

// Solid entries continue model, escape byte and window; a non-solid entry
// starts a fresh model although the decoder keeps its old one.
TEST(PpmDecoderTest, ContinuesTheModelInSolidEntries) {
  // Later entries repeat stretches of earlier ones: copies reach across
  // entry boundaries into the window of the solid stream.
  std::vector<uint8_t> text = ppm_test::MakeText(400000, 11);
  for (size_t at = 100000; at + 3000 < text.size(); at += 25000) {
    std::copy(text.begin() + at - 90000, text.begin() + at - 87000, text.begin() + at);
  }
  PpmEncoderOptions options;
  options.Order = 6;
  options.MemoryMiB = 1;
  options.MinMatch = 40;
  PpmEncoder encoder(options);
  PpmBlockReader reader;
  const size_t parts[] = {100000, 1, 0, 150000, 148999};
  const bool solid[] = {false, true, true, true, false};
  size_t at = 0;
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE("entry " + std::to_string(i));
    std::vector<uint8_t> stream = encoder.Compress(text.data() + at, parts[i], solid[i]);
    ASSERT_TRUE(encoder.Ok());
    const uint8_t expectedFlags = solid[i] ? 0x80 : 0xA0 | PpmEncoder::OrderCode(6);
    EXPECT_EQ(stream[0] & 0xBF, expectedFlags);
    if (!solid[i]) reader.ResetEntry();
    reader.Out.clear();
    VectorSource source(stream);
    EXPECT_EQ(reader.ReadEntry(source), PpmBlockReader::End::EntryEnd);
    EXPECT_EQ(source.Pos, stream.size());
    std::vector<uint8_t> expected(text.begin() + at, text.begin() + at + parts[i]);
    EXPECT_EQ(FirstDifference(reader.Out, expected), "equal");
    at += parts[i];
  }
  EXPECT_GT(encoder.Stats().MatchCommands, 0u);
  EXPECT_EQ(encoder.Stats().FreshModels, 2u);
}

// Run and copy commands, from data that has long repeats, in a stream
// longer than the window: one repeat straddles the window's end, and a
// later one copies from a stretch that straddles it.
TEST(PpmDecoderTest, CopiesRunsAndRepeatsThroughTheWindow) {
  const size_t window = 4 * kMiB;
  std::vector<uint8_t> text = ppm_test::MakeText(600000, 9);
  ppm_test::Random rng(5);
  std::vector<uint8_t> data;
  auto fillTo = [&](size_t end) {
    while (data.size() < end) {
      size_t from = rng.Below(static_cast<uint32_t>(text.size() - 4000));
      data.insert(data.end(), text.begin() + from, text.begin() + from + 200 + rng.Below(3000));
      data.insert(data.end(), 20 + rng.Below(600), static_cast<uint8_t>(rng.Next()));
    }
    data.resize(end);
  };
  auto repeat = [&](size_t from, size_t length) {
    for (size_t i = 0; i < length; i++) data.push_back(data[from + i]);
  };
  // A noise block that occurs nowhere else, repeated across the window's
  // end; later a stretch of that copy, which straddles the end, once more.
  fillTo(window - 1000000);
  for (int i = 0; i < 1200; i++) data.push_back(static_cast<uint8_t>(rng.Next()));
  fillTo(window - 600);
  repeat(window - 1000000, 1200);
  fillTo(window + 300000);
  repeat(window - 500, 1000);
  fillTo(window + 500000);

  PpmEncoderOptions options;
  options.Order = 4;
  options.MemoryMiB = 8;
  options.MinRun = 8;
  options.MinMatch = 32;
  PpmEncoder encoder(options);
  std::vector<uint8_t> stream = encoder.Compress(data.data(), data.size(), false);
  ASSERT_TRUE(encoder.Ok());
  EXPECT_GT(encoder.Stats().RunCommands, 1000u);
  EXPECT_GT(encoder.Stats().MatchCommands, 1000u);
  EXPECT_GT(encoder.Stats().CopiesWrappingDestination, 0u);
  EXPECT_GT(encoder.Stats().CopiesWrappingSource, 0u);

  PpmBlockReader reader;
  VectorSource source(stream);
  EXPECT_EQ(reader.ReadEntry(source), PpmBlockReader::End::EntryEnd);
  EXPECT_EQ(FirstDifference(reader.Out, data), "equal");
}

// Explicit commands at their limits: a copy of the longest length (287)
// from far back, a run of the longest length (259), and the example of the
// LZ decoder (copy bytes 0, 0, 1, 10: 42 bytes from distance 3).
TEST(PpmDecoderTest, DecodesCommandsAtTheirLimits) {
  std::vector<uint8_t> data = ppm_test::MakeText(5000, 2);
  PpmEncoder encoder(FixedEscapeOptions(5, 1));
  std::vector<uint8_t> stream;
  encoder.StartEntry(false);
  encoder.BeginBlock(&stream);
  encoder.EncodeData(data.data(), data.size());
  encoder.EncodeCopy(287, 5000);
  encoder.EncodeRun(259);
  encoder.EncodeCopy(42, 3);
  encoder.EncodeData(data.data(), 10);
  encoder.EndBlock(true);
  ASSERT_TRUE(encoder.Ok());

  std::vector<uint8_t> expected = data;
  for (int i = 0; i < 287; i++) expected.push_back(expected[expected.size() - 5000]);
  expected.insert(expected.end(), 259, expected.back());
  for (int i = 0; i < 42; i++) expected.push_back(expected[expected.size() - 3]);
  expected.insert(expected.end(), data.begin(), data.begin() + 10);

  PpmBlockReader reader;
  VectorSource source(stream);
  EXPECT_EQ(reader.ReadEntry(source), PpmBlockReader::End::EntryEnd);
  EXPECT_EQ(FirstDifference(reader.Out, expected), "equal");
}

// ---------------------------------------------------------------------------
// Damaged data.

TEST(PpmDecoderTest, ACountBeyondTheScaleIsDamage) {
  // Code 0xFFFFFFFF in the 257-count root gives count 257.
  std::vector<uint8_t> block = {0xA5, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  VectorSource source(block);
  PpmDecoder decoder;
  uint32_t escape = 2;
  ASSERT_TRUE(decoder.StartBlock(source, escape));
  EXPECT_EQ(decoder.NextByte(), -1);
  decoder.ResetToMinimal();
  EXPECT_TRUE(decoder.HasModel());
  EXPECT_EQ(decoder.Order(), 2u);
  EXPECT_EQ(decoder.MemorySize(), kMiB);
}

// After ResetToMinimal a block without the fresh-model flag continues the
// small model: it decodes what an order-2, 1 MiB model encoded.
TEST(PpmDecoderTest, ContinuesTheMinimalModelAfterDamage) {
  std::vector<uint8_t> text = ppm_test::MakeText(50000, 4);
  PpmEncoder encoder(FixedEscapeOptions(2, 1));
  std::vector<uint8_t> stream = encoder.Compress(text.data(), text.size(), false);
  ASSERT_EQ(stream[0], 0xA1);
  stream.erase(stream.begin(), stream.begin() + 2);
  stream.insert(stream.begin(), 0x80);

  PpmBlockReader reader;
  reader.Decoder.ResetToMinimal();
  VectorSource source(stream);
  EXPECT_EQ(reader.ReadEntry(source), PpmBlockReader::End::EntryEnd);
  EXPECT_EQ(FirstDifference(reader.Out, text), "equal");

  // Memory of 1 MiB that another model has filled is kept for the minimal
  // model, which then decodes as on fresh memory.
  PpmEncoder other(FixedEscapeOptions(6, 1));
  std::vector<uint8_t> otherText = ppm_test::MakeText(300000, 5);
  std::vector<uint8_t> otherStream = other.Compress(otherText.data(), otherText.size(), false);
  PpmBlockReader used;
  VectorSource otherSource(otherStream);
  ASSERT_EQ(used.ReadEntry(otherSource), PpmBlockReader::End::EntryEnd);
  ASSERT_GT(used.Decoder.RestartCount(), 0u) << "the memory was filled";
  const uint32_t allocations = used.Decoder.AllocationCount();
  ASSERT_TRUE(used.Decoder.ResetToMinimal());
  EXPECT_EQ(used.Decoder.AllocationCount(), allocations);
  used.Out.clear();
  VectorSource again(stream);
  EXPECT_EQ(used.ReadEntry(again), PpmBlockReader::End::EntryEnd);
  EXPECT_EQ(FirstDifference(used.Out, text), "equal");
}

// Flipped bytes and cut streams: decoding ends (mostly in -1) and never
// reaches outside the model memory, which the sanitizer build checks.
TEST(PpmDecoderTest, DamagedStreamsEndWithoutHarm) {
  std::vector<uint8_t> text = ppm_test::MakeText(200000, 8);
  struct Setting {
    uint32_t Order;
    uint32_t MemoryMiB;
  } const settings[] = {{2, 1}, {6, 1}, {16, 2}, {64, 1}};
  ppm_test::Random rng(77);
  int damaged = 0, runs = 0;
  for (const Setting& setting : settings) {
    PpmEncoderOptions options;
    options.Order = setting.Order;
    options.MemoryMiB = setting.MemoryMiB;
    options.MinRun = 16;
    options.MinMatch = 64;
    PpmEncoder encoder(options);
    const std::vector<uint8_t> good = encoder.Compress(text.data(), text.size(), false);
    for (int trial = 0; trial < 12; trial++) {
      std::vector<uint8_t> bad = good;
      const uint32_t headerBytes = (bad[0] & 0x40) ? 3 : 2;
      if (trial % 3 == 2) {
        bad.resize(headerBytes + rng.Below(static_cast<uint32_t>(bad.size() - headerBytes)));
      } else {
        for (int flips = 1 + trial % 3; flips > 0; flips--) {
          size_t at = headerBytes + rng.Below(static_cast<uint32_t>(bad.size() - headerBytes));
          bad[at] = static_cast<uint8_t>(bad[at] ^ (1 + rng.Below(255)));
        }
      }
      PpmBlockReader reader;
      VectorSource source(bad);
      PpmBlockReader::End end = reader.ReadEntry(source, text.size() + 100000);
      runs++;
      if (end == PpmBlockReader::End::Damaged) {
        damaged++;
        EXPECT_TRUE(reader.Decoder.HasModel());
      }
    }
  }
  // Most damage shows as -1 before the end; the rest as wrong bytes, which
  // the entry's CRC catches.
  EXPECT_GT(damaged, runs / 2);
}

}  // namespace
