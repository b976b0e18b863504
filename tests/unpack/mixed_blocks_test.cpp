// Entries whose LZ and PPM blocks alternate, made by zorpack's MixedEncoder
// and read back through the module's LzDecoder: the seams between the block
// kinds, window history shared by both, solid entries after a mixed one, and
// an entry larger than the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lz_test_support.h"
#include "tools/zorpack/mixed_encoder.h"

namespace {

using lztest::Bytes;
using lztest::DecoderRig;

const size_t kWindow = 4u << 20;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string FirstDifference(const Bytes& got, const Bytes& want) {
  size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; i++) {
    if (got[i] != want[i]) return "first difference at " + std::to_string(i);
  }
  if (got.size() != want.size()) {
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  }
  return "equal";
}

// Segments from a pattern such as "LPL": equal parts, P for PPM.
std::vector<MixedSegment> Layout(const std::string& kinds, size_t size) {
  std::vector<MixedSegment> segments;
  size_t part = size / kinds.size();
  for (size_t i = 0; i < kinds.size(); i++) {
    size_t begin = i * part;
    size_t end = i + 1 == kinds.size() ? size : begin + part;
    segments.push_back({begin, end - begin, kinds[i] == 'P'});
  }
  return segments;
}

MixedEncoderOptions CopyingOptions() {
  MixedEncoderOptions options;
  options.Ppm.Order = 6;
  options.Ppm.MemoryMiB = 4;
  options.Ppm.MinMatch = 32;
  options.Ppm.MinRun = 4;
  return options;
}

// Each layout as one non-solid entry, with the packed data handed to the
// decoder whole and in 7-byte pieces (refills land on and around the seams).
TEST(MixedBlocksTest, LayoutsDecodeByteExact) {
  const Bytes data = Concat({lztest::TextBytes(40000, 1), lztest::RecordBytes(40000, 2),
                             lztest::TextBytes(40000, 3), lztest::RandomBytes(5000, 4)});
  struct Case {
    const char* kinds;
    uint64_t switches;
  } cases[] = {
      {"LPL", 2}, {"PLP", 2}, {"PL", 1}, {"LP", 1}, {"P", 0}, {"L", 0}, {"LPLPLPLP", 7}, {"PPLL", 1},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t(0), size_t(7)}) {
      SCOPED_TRACE(std::string(c.kinds) + " piece " + std::to_string(piece));
      MixedEncoder encoder(CopyingOptions());
      Bytes packed = encoder.Compress(data.data(), data.size(), false, Layout(c.kinds, data.size()));
      ASSERT_TRUE(encoder.Ok());
      EXPECT_EQ(encoder.Stats().Switches, c.switches);
      DecoderRig rig;
      rig.In.Piece = piece;
      EXPECT_EQ(FirstDifference(rig.Decode(packed, int64_t(data.size()), false), data), "equal");
      EXPECT_EQ(rig.In.Position, packed.size());
    }
  }
}

// The text/binary split: text goes to PPM, records and noise to LZ.
TEST(MixedBlocksTest, SplitsTextFromBinary) {
  const Bytes data = Concat({lztest::RecordBytes(70000, 5), lztest::TextBytes(130000, 6),
                             lztest::RandomBytes(70000, 7), lztest::TextBytes(70000, 8)});
  MixedEncoder encoder;
  std::vector<MixedSegment> segments = encoder.Split(data.data(), data.size());
  ASSERT_GE(segments.size(), 4u);
  EXPECT_FALSE(segments[0].Ppm);
  EXPECT_TRUE(segments[1].Ppm);
  Bytes packed = encoder.Compress(data.data(), data.size(), false);
  EXPECT_GE(encoder.Stats().PpmPieces, 2u);
  EXPECT_GE(encoder.Stats().LzPieces, 2u);
  DecoderRig rig;
  EXPECT_EQ(FirstDifference(rig.Decode(packed, int64_t(data.size()), false), data), "equal");
}

// Bytes coded by one kind are history for the other: a repeat of the text
// costs next to nothing whichever kind codes it (the decoder would give
// other bytes if the encoders' windows disagreed with its own).
TEST(MixedBlocksTest, EachKindCopiesFromTheOthersBytes) {
  // Letters without repeats of their own: only the second copy can be cheap.
  Bytes text = lztest::RandomBytes(60000, 9);
  for (uint8_t& b : text) b = uint8_t('a' + b % 26);
  const Bytes data = Concat({text, text});
  for (const char* kinds : {"PL", "LP"}) {
    SCOPED_TRACE(kinds);
    auto alone = [&](char kind) {
      MixedEncoder encoder(CopyingOptions());
      return encoder.Compress(text.data(), text.size(), false, {{0, text.size(), kind == 'P'}})
          .size();
    };
    const size_t first = alone(kinds[0]), second = alone(kinds[1]);
    MixedEncoder encoder(CopyingOptions());
    std::vector<MixedSegment> segments = {{0, text.size(), kinds[0] == 'P'},
                                          {text.size(), text.size(), kinds[1] == 'P'}};
    Bytes packed = encoder.Compress(data.data(), data.size(), false, segments);
    EXPECT_LT(packed.size() - first, second / 10);
    DecoderRig rig;
    EXPECT_EQ(FirstDifference(rig.Decode(packed, int64_t(data.size()), false), data), "equal");
  }
}

// A solid run through one decoder: entries that end in PPM leave no valid
// tables; a mixed entry that opens with PPM after an LZ entry first ends the
// old tables' block; pure entries of either kind follow; a non-solid entry
// starts over.
TEST(MixedBlocksTest, SolidEntriesFollowMixedOnes) {
  const Bytes text = lztest::TextBytes(30000, 10);
  const Bytes records = lztest::RecordBytes(30000, 11);
  struct Entry {
    Bytes Data;
    const char* Kinds;
    bool Solid;
  };
  const std::vector<Entry> entries = {
      {Concat({records, text}), "LP", false},     // ends in PPM
      {Concat({records, text}), "L", true},       // must open with tables
      {Concat({text, records}), "PL", true},      // leaves the LZ tables first
      {Concat({records, records}), "L", true},    // may keep the tables
      {Concat({text, records, text}), "PLP", true},
      {text, "P", true},
      {Concat({text, records}), "LPL", true},
      {Concat({text, records}), "PL", false},
      {records, "L", true},
  };
  for (size_t piece : {size_t(0), size_t(5)}) {
    MixedEncoder encoder(CopyingOptions());
    DecoderRig rig;
    rig.In.Piece = piece;
    for (size_t i = 0; i < entries.size(); i++) {
      SCOPED_TRACE("entry " + std::to_string(i) + " piece " + std::to_string(piece));
      const Entry& e = entries[i];
      Bytes packed = encoder.Compress(e.Data.data(), e.Data.size(), e.Solid,
                                      Layout(e.Kinds, e.Data.size()));
      EXPECT_EQ(FirstDifference(rig.Decode(packed, int64_t(e.Data.size()), e.Solid), e.Data),
                "equal");
    }
    ASSERT_TRUE(encoder.Ok());
    // Later solid entries repeat earlier ones: copies across entries happened.
    EXPECT_GT(encoder.PpmStats().MatchCommands, 0u);
  }
}

// An entry larger than the window: a PPM stretch spans the window's end, so
// its copies wrap there, and later LZ matches reach back into PPM output.
TEST(MixedBlocksTest, EntryLargerThanTheWindow) {
  const Bytes text = lztest::TextBytes(150000, 12);
  const Bytes records = lztest::RecordBytes(200000, 13);
  Bytes data;
  uint32_t round = 0;
  while (data.size() < kWindow + kWindow / 4) {
    data.insert(data.end(), text.begin(), text.end());
    Bytes noise = lztest::RandomBytes(3000, 100 + round++);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), records.begin(), records.end());
  }
  // The data repeat every 353,000 bytes: the second PPM block copies from
  // the bytes around the window's end.
  const std::vector<MixedSegment> segments = {
      {0, kWindow - 300000, false},
      {kWindow - 300000, 600000, true},
      {kWindow + 300000, 200000, true},
      {kWindow + 500000, 200000, false},
      {kWindow + 700000, data.size() - (kWindow + 700000), true},
  };
  MixedEncoder encoder(CopyingOptions());
  Bytes packed = encoder.Compress(data.data(), data.size(), false, segments);
  ASSERT_TRUE(encoder.Ok());
  EXPECT_GT(encoder.PpmStats().MatchCommands, 0u);
  EXPECT_GT(encoder.PpmStats().CopiesWrappingDestination, 0u);
  EXPECT_GT(encoder.PpmStats().CopiesWrappingSource, 0u);
  DecoderRig rig;
  EXPECT_EQ(FirstDifference(rig.Decode(packed, int64_t(data.size()), false), data), "equal");

  // A solid entry after it continues both windows past the wrap.
  Bytes next = Concat({records, text});
  Bytes packedNext = encoder.Compress(next.data(), next.size(), true, Layout("PL", next.size()));
  EXPECT_LT(packedNext.size(), next.size() / 20);
  EXPECT_EQ(FirstDifference(rig.Decode(packedNext, int64_t(next.size()), true), next), "equal");
}

}  // namespace
