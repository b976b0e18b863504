// LzDecoder: round trips of streams made by zorpack's encoder in each of its
// forcing modes, hand-made token streams for the cases no data reaches, the
// window flush around the window's end, and damaged input.
#include "unpack/lz_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lz_test_support.h"
#include "platform/crc32.h"
#include "tools/zorpack/lz_encoder.h"

namespace {

using namespace lztest;
using LzFormat::kWindowSize;

// What tokens mean, written out on a plain byte vector: the expected output
// of a hand-made stream.
struct TokenModel {
  Bytes Out;
  uint32_t Recent[4] = {};
  uint32_t RepeatLength = 0;

  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) Out.push_back(Out[Out.size() - distance]);
  }
  void Push(uint32_t distance) {
    for (int i = 3; i > 0; i--) Recent[i] = Recent[i - 1];
    Recent[0] = distance;
  }
  void Apply(const LzToken& t) {
    switch (t.Kind) {
      case LzTokenKind::Literal:
        Out.push_back(uint8_t(t.Value));
        break;
      case LzTokenKind::LongMatch:
      case LzTokenKind::ShortMatch:
        Push(t.Distance);
        RepeatLength = t.Length;
        Copy(t.Length, t.Distance);
        break;
      case LzTokenKind::RecentMatch: {
        uint32_t d = Recent[t.Index];
        for (uint32_t i = t.Index; i > 0; i--) Recent[i] = Recent[i - 1];
        Recent[0] = d;
        RepeatLength = t.Length;
        Copy(t.Length, d);
        break;
      }
      case LzTokenKind::RepeatLast:
        if (RepeatLength != 0) Copy(RepeatLength, Recent[0]);
        break;
      default:
        break;
    }
  }
  Bytes Run(const std::vector<LzToken>& tokens) {
    size_t start = Out.size();
    for (const LzToken& t : tokens) Apply(t);
    return Bytes(Out.begin() + long(start), Out.end());
  }
};

std::vector<LzToken> Literals(const Bytes& bytes) {
  std::vector<LzToken> tokens;
  for (uint8_t b : bytes) tokens.push_back(LzToken::Literal(b));
  return tokens;
}

void Append(std::vector<LzToken>& to, const std::vector<LzToken>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Compresses data as one non-solid entry and decodes it back, both in fast
// runs and item by item.
Bytes RoundTrip(const Bytes& data, const LzEncoderOptions& options, LzEncoderStats* stats = nullptr,
                size_t piece = 0) {
  LzEncoder encoder(options);
  Bytes packed = encoder.Compress(data.data(), data.size(), false);
  if (stats != nullptr) *stats = encoder.Stats();
  DecoderRig rig;
  rig.In.Piece = piece;
  Bytes fast = rig.Decode(packed, int64_t(data.size()), false);
  rig.Decoder.CarefulOnly = true;
  Bytes careful = rig.Decode(packed, int64_t(data.size()), false);
  EXPECT_TRUE(careful == fast) << "the two decoding paths differ";
  return fast;
}

// Copies of one block at a fixed distance, with a byte changed here and
// there: runs of matches at the last distance.
Bytes EditedCopies(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes block = RandomBytes(1000, seed);
  Bytes out;
  while (out.size() < n) {
    for (size_t i = 0; i < 1000 && out.size() < n; i++) out.push_back(block[i]);
    for (int k = 0; k < 20; k++) block[rng() % 1000] = uint8_t(rng());
  }
  return out;
}

Bytes Mixed(size_t n, uint32_t seed) {
  Bytes out = TextBytes(n / 3, seed);
  Bytes more = RandomBytes(n / 6, seed + 1);
  out.insert(out.end(), more.begin(), more.end());
  more = RecordBytes(n / 3, seed + 2);
  out.insert(out.end(), more.begin(), more.end());
  more = Bytes(n - out.size(), 'x');
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

uint64_t Sum(const uint64_t* counts, size_t from, size_t to) {
  uint64_t sum = 0;
  for (size_t i = from; i < to; i++) sum += counts[i];
  return sum;
}

// ---------------------------------------------------------------------------
// Round trips

TEST(LzDecoder, RoundTripsEveryKindOfDataAndEncoderMode) {
  typedef LzEncoderOptions Options;
  struct Case {
    const char* name;
    Bytes data;
    std::function<void(Options&)> setup;
    std::function<bool(const LzEncoderStats&)> reached;   // the mode's form appeared
  };
  auto always = [](const LzEncoderStats&) { return true; };
  auto none = [](Options&) {};
  std::vector<Case> cases = {
      {"empty", {}, none, always},
      {"one byte", {0x42}, none, always},
      {"three bytes", {1, 2, 1}, none, always},
      {"text", TextBytes(300000, 1), none,
       [](const LzEncoderStats& s) {
         return Sum(s.MainSymbols, 263, 271) > 0 && Sum(s.MainSymbols, 271, 299) > 0;
       }},
      {"records", RecordBytes(300000, 2), none, always},
      {"random", RandomBytes(100000, 3), none, always},
      {"one byte repeated", Bytes(200000, 'z'), none, always},
      {"mixed", Mixed(400000, 4), none, always},
      {"every recent distance", RecordBytes(200000, 5),
       [](Options& o) { o.ForceRecentDistances = true; },
       [](const LzEncoderStats& s) {
         return s.MainSymbols[259] && s.MainSymbols[260] && s.MainSymbols[261] &&
                s.MainSymbols[262];
       }},
      {"last match repeated", EditedCopies(200000, 6), [](Options& o) { o.ForceRepeatLast = true; },
       [](const LzEncoderStats& s) { return s.MainSymbols[258] > 100; }},
      {"low-distance runs", RecordBytes(300000, 7), none,
       [](const LzEncoderStats& s) { return s.LowDistanceSymbols[16] > 10; }},
      {"delta tables", Mixed(300000, 8),
       [](Options& o) {
         o.Tables = Options::TableForm::Delta;
         o.BlockItems = 3000;
       },
       [](const LzEncoderStats& s) {
         return s.TableBlocks > 5 && s.DeltaTableBlocks == s.TableBlocks;
       }},
      {"absolute tables", Mixed(300000, 9),
       [](Options& o) {
         o.Tables = Options::TableForm::Absolute;
         o.BlockItems = 3000;
       },
       [](const LzEncoderStats& s) { return s.TableBlocks > 5 && s.DeltaTableBlocks == 0; }},
      {"all four length runs", Mixed(300000, 10), [](Options& o) { o.BlockItems = 5000; },
       [](const LzEncoderStats& s) {
         return s.CodeLengthSymbols[16] && s.CodeLengthSymbols[17] && s.CodeLengthSymbols[18] &&
                s.CodeLengthSymbols[19];
       }},
      {"no length runs", Mixed(200000, 11), [](Options& o) { o.LengthRuns = false; },
       [](const LzEncoderStats& s) { return Sum(s.CodeLengthSymbols, 16, 20) == 0; }},
      {"zero-length tables", TextBytes(50000, 12),
       [](Options& o) { o.ForceZeroLengthTables = true; },
       [](const LzEncoderStats& s) { return s.ZeroLengthTables >= 3; }},
      {"tables by statistics", Mixed(600000, 13), none,
       [](const LzEncoderStats& s) { return s.TableBlocks >= 2; }},
      {"far matches preferred", Mixed(300000, 14), [](Options& o) { o.PreferFarMatches = true; },
       always},
      {"greedy, shallow search", TextBytes(200000, 15),
       [](Options& o) {
         o.Lazy = false;
         o.ChainDepth = 1;
       },
       always},
      {"no low-distance runs", RecordBytes(100000, 16),
       [](Options& o) { o.LowDistanceRuns = false; },
       [](const LzEncoderStats& s) { return s.LowDistanceSymbols[16] == 0; }},
  };
  for (const Case& c : cases) {
    Options options;
    c.setup(options);
    LzEncoderStats stats;
    Bytes out = RoundTrip(c.data, options, &stats);
    EXPECT_TRUE(out == c.data) << c.name << ": " << out.size() << " of " << c.data.size();
    EXPECT_TRUE(c.reached(stats)) << c.name << ": the forced form did not appear";
  }
}

TEST(LzDecoder, InputInAnyPieceSizeDecodesTheSame) {
  Bytes data = Mixed(120000, 20);
  LzEncoderOptions options;
  options.BlockItems = 4000;   // many table blocks, each crossing refills
  for (size_t piece : {1, 7, 16, 100, 4096}) {
    EXPECT_TRUE(RoundTrip(data, options, nullptr, piece) == data) << "pieces of " << piece;
  }
}

TEST(LzDecoder, EntriesLargerThanTheWindowWrapCorrectly) {
  // Past 4 MiB every copy near the window's end wraps at the destination or
  // the source; one entry crosses the end twice.
  // A random block across the first end, repeated after it, wraps a
  // source; a run of one byte across the second end wraps a destination.
  Bytes data = TextBytes(kWindowSize - 150, 21);
  Bytes block = RandomBytes(300, 22);
  for (const Bytes& more : {block, TextBytes(20000, 23), block,
                            RecordBytes(kWindowSize - 20000 - 1000, 24), Bytes(2000, 'x'),
                            TextBytes(100000, 25)}) {
    data.insert(data.end(), more.begin(), more.end());
  }
  // Hash chains and the bucket search of the fast levels: both drop a
  // window's worth of history when the buffer slides.
  LzEncoderOptions chains;
  chains.ChainDepth = 16;
  for (LzEncoderOptions options : {chains, LzEncoderOptions::ForLevel(3)}) {
    options.ForceWindowWrap = true;
    LzEncoderStats stats;
    Bytes out = RoundTrip(data, options, &stats);
    EXPECT_EQ(out.size(), data.size()) << "buckets " << options.BucketWays;
    EXPECT_TRUE(out == data) << "buckets " << options.BucketWays;
    EXPECT_GT(stats.MatchesWrappingDestination, 0u);
    EXPECT_GT(stats.MatchesWrappingSource, 0u);
  }
}

TEST(LzDecoder, EveryLevelRoundTripsAndDeeperLevelsPackTighter) {
  Bytes data = Mixed(600000, 26);
  Bytes records = RecordBytes(300000, 27);
  data.insert(data.end(), records.begin(), records.end());
  size_t sizes[LzEncoderOptions::kMaxLevel + 1] = {};
  for (int level = LzEncoderOptions::kMinLevel; level <= LzEncoderOptions::kMaxLevel; level++) {
    LzEncoderOptions options = LzEncoderOptions::ForLevel(level);
    LzEncoder encoder(options);
    sizes[level] = encoder.Compress(data.data(), data.size(), false).size();
    EXPECT_TRUE(RoundTrip(data, options) == data) << "level " << level;
  }
  EXPECT_LE(sizes[5], sizes[4]);
  // The default level gives up at most 1 % against level 4 (it may even
  // win: its buckets find other matches than the chains).
  EXPECT_LE(sizes[3], sizes[4] + sizes[4] / 100);
  EXPECT_LT(sizes[3], sizes[1]);
  // Level 4 is what an encoder built with the default options does.
  LzEncoder plain;
  EXPECT_EQ(plain.Compress(data.data(), data.size(), false).size(), sizes[4]);
}

// The fast levels search a long run of literals only here and there and
// extend a match found late back over the literals it covers. A copy that
// follows a long stretch of noise must still be found, within the entry and
// from the previous solid entry, and come back exact.
TEST(LzDecoder, FastLevelsFindCopiesAfterLongLiteralRuns) {
  const Bytes block = RandomBytes(3000, 40);
  const Bytes noise = RandomBytes(50000, 41);
  Bytes first = block;   // the block, noise, the block again
  first.insert(first.end(), noise.begin(), noise.end());
  first.insert(first.end(), block.begin(), block.end());
  Bytes second = RandomBytes(20000, 42);   // other noise, then the block from the first entry
  second.insert(second.end(), block.begin(), block.end());
  const Bytes* entries[] = {&first, &second};
  // What the noise (and the first block) cost, with room for tables; a copy
  // missed would add its 3000 bytes.
  const size_t bound[] = {block.size() + noise.size() + 1000, 20000 + 1000};
  for (int level = 1; level <= 3; level++) {
    LzEncoder encoder(LzEncoderOptions::ForLevel(level));
    DecoderRig rig;
    for (size_t i = 0; i < 2; i++) {
      const Bytes& entry = *entries[i];
      Bytes packed = encoder.Compress(entry.data(), entry.size(), i != 0);
      EXPECT_LT(packed.size(), bound[i]) << "level " << level << ", entry " << i;
      ASSERT_TRUE(rig.Decode(packed, int64_t(entry.size()), i != 0) == entry)
          << "level " << level << ", entry " << i;
    }
  }
}

// Level 4 is the encoder archives were packed with before the levels came:
// it must keep writing the same bytes, so that packing the same files gives
// the same archive. Sizes and checksums were taken from that encoder.
TEST(LzDecoder, LevelFourWritesTheSameBytesAsBefore) {
  Bytes mixed = Mixed(600000, 26);
  Bytes records = RecordBytes(300000, 27);
  mixed.insert(mixed.end(), records.begin(), records.end());
  struct Case {
    const char* name;
    std::vector<Bytes> entries;   // packed one after another, solid after the first
    size_t size;
    uint32_t crc;
  } cases[] = {
      {"one entry of mixed data", {mixed}, 180004, 0x6EEF8E88},
      {"solid entries", {TextBytes(200000, 5), RecordBytes(150000, 6), TextBytes(100000, 7)}, 80788,
       0x2406A65A},
  };
  for (const Case& c : cases) {
    LzEncoder encoder(LzEncoderOptions::ForLevel(4));
    Bytes packed;
    for (size_t i = 0; i < c.entries.size(); i++) {
      Bytes p = encoder.Compress(c.entries[i].data(), c.entries[i].size(), i > 0);
      packed.insert(packed.end(), p.begin(), p.end());
    }
    EXPECT_EQ(packed.size(), c.size) << c.name;
    EXPECT_EQ(~Crc32Update(0xFFFFFFFF, packed.data(), packed.size()), c.crc) << c.name;
  }
}

TEST(LzDecoder, MatchesReachBackAlmostTheWholeWindow) {
  // A block repeated 3.9 MiB later: the far distance slots, up to slot 59.
  Bytes block = RandomBytes(200000, 24);
  Bytes data = block;
  Bytes filler = TextBytes(kWindowSize - 300000, 25);
  data.insert(data.end(), filler.begin(), filler.end());
  data.insert(data.end(), block.begin(), block.end());
  LzEncoderOptions options;
  options.PreferFarMatches = true;
  options.ChainDepth = 8;
  LzEncoderStats stats;
  EXPECT_TRUE(RoundTrip(data, options, &stats) == data);
  EXPECT_GT(stats.LongestDistance, 0x3C0000u);
}

TEST(LzDecoder, SolidEntriesShareWindowTablesAndDistances) {
  // Many small files of one kind: later entries copy from earlier ones.
  std::vector<Bytes> files;
  for (uint32_t i = 0; i < 120; i++) {
    size_t size = (i * 7919) % 9000;
    files.push_back(i % 3 == 2 ? RecordBytes(size, 30 + i) : TextBytes(size, 30 + i % 5));
  }
  typedef LzEncoderOptions::KeepTables Keep;
  struct Case {
    const char* name;
    Keep keep;
    bool endWithNewTables;
    bool keeps;   // some entry must begin with the previous tables
  } cases[] = {
      {"keep when cheaper", Keep::WhenCheaper, false, false},
      {"always keep", Keep::Always, false, true},
      {"never keep", Keep::Never, false, false},
      {"end asking for new tables", Keep::Always, true, false},
  };
  for (const Case& c : cases) {
    LzEncoderOptions options;
    options.Keep = c.keep;
    options.EndWithNewTables = c.endWithNewTables;
    LzEncoder encoder(options);
    DecoderRig rig;
    size_t packedTotal = 0, plainTotal = 0;
    for (size_t i = 0; i < files.size(); i++) {
      const Bytes& f = files[i];
      Bytes packed = encoder.Compress(f.data(), f.size(), i != 0);
      packedTotal += packed.size();
      plainTotal += f.size();
      Bytes out = rig.Decode(packed, int64_t(f.size()), i != 0);
      ASSERT_TRUE(out == f) << c.name << ": entry " << i;
    }
    EXPECT_EQ(rig.Decoder.TablesValid, !c.endWithNewTables) << c.name;
    if (c.keeps) {
      EXPECT_GT(encoder.Stats().EntriesKeepingTables, 0u) << c.name;
    }
    if (c.endWithNewTables || c.keep == Keep::Never) {
      EXPECT_EQ(encoder.Stats().EntriesKeepingTables, 0u) << c.name;
    }
    EXPECT_LT(packedTotal * 3, plainTotal) << c.name;
  }
}

TEST(LzDecoder, NonSolidEntryInASolidRunStartsAfresh) {
  Bytes a = TextBytes(50000, 40), b = TextBytes(50000, 41), c = TextBytes(50000, 42);
  LzEncoder encoder;
  DecoderRig rig;
  EXPECT_TRUE(rig.Decode(encoder.Compress(a.data(), a.size(), false), 50000, false) == a);
  EXPECT_TRUE(rig.Decode(encoder.Compress(b.data(), b.size(), true), 50000, true) == b);
  EXPECT_TRUE(rig.Decode(encoder.Compress(c.data(), c.size(), false), 50000, false) == c);
  EXPECT_EQ(rig.Decoder.WinPos, 50000u);
}

// ---------------------------------------------------------------------------
// Hand-made streams

struct TokenCase {
  const char* name;
  std::vector<LzToken> tokens;
};

Bytes WriteAndDecode(const std::vector<LzToken>& tokens, DecoderRig& rig, LzStreamWriter& writer,
                     int64_t size) {
  return rig.Decode(writer.WriteEntry(tokens, false), size, false);
}

TEST(LzDecoder, HandMadeTokenStreams) {
  Bytes history = RandomBytes(0x40010, 50);
  std::vector<LzToken> far = Literals(history);
  far.push_back(LzToken::Long(4, 0x2000));    // slot 0 at 0x2000: one byte longer
  far.push_back(LzToken::Long(5, 0x40000));   // and at 0x40000: two
  far.push_back(LzToken::Long(260, 0x40000 + 9));

  std::vector<LzToken> distances = Literals(RandomBytes(40, 51));
  for (uint32_t d : {5u, 7u, 11u, 13u}) distances.push_back(LzToken::Long(3, d));
  distances.push_back(LzToken::Recent(0, 4));     // 13, order unchanged
  distances.push_back(LzToken::Recent(3, 5));     // 5 to the front
  distances.push_back(LzToken::Recent(2, 257));   // 11
  distances.push_back(LzToken::RepeatLast());     // 257 at 11 again
  distances.push_back(LzToken::Short(1));
  distances.push_back(LzToken::Short(256));
  distances.push_back(LzToken::Recent(1, 2));

  std::vector<TokenCase> cases = {
      {"distance 1 repeats the previous byte",
       {LzToken::Literal('a'), LzToken::Literal('b'), LzToken::Long(10, 1)}},
      {"symbol 258 before any match", {LzToken::Literal('a'), LzToken::RepeatLast(),
                                       LzToken::Literal('b')}},
      {"far slot 0 and the longest match", far},
      {"recent distances", distances},
      {"block ends in the middle",
       {LzToken::Literal('x'), LzToken::NewTables(), LzToken::Literal('y'), LzToken::Long(9, 2),
        LzToken::NewTables(), LzToken::NewTables(), LzToken::RepeatLast()}},
  };
  for (const TokenCase& c : cases) {
    LzStreamWriter writer;
    DecoderRig rig;
    TokenModel model;
    Bytes want = model.Run(c.tokens);
    Bytes out = WriteAndDecode(c.tokens, rig, writer, int64_t(want.size()));
    EXPECT_TRUE(out == want) << c.name << ": " << out.size() << " bytes of " << want.size();
    for (size_t i = 0; i < std::min(out.size(), want.size()); i++) {
      if (out[i] != want[i]) {
        ADD_FAILURE() << c.name << ": first difference at " << i;
        break;
      }
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(rig.Decoder.RecentDistances[i], model.Recent[i]) << c.name;
  }

  // The far case really used slot 0 twice, and the recent case each form.
  LzStreamWriter writer;
  writer.WriteEntry(far, false);
  EXPECT_EQ(writer.Stats().MainSymbols[271], 2u);
  EXPECT_EQ(writer.Stats().MainSymbols[298], 1u);
  TokenModel model;
  model.Run(distances);
  EXPECT_EQ(model.Recent[0], 1u);
  EXPECT_EQ(model.Recent[1], 256u);
  EXPECT_EQ(model.Recent[2], 11u);
  EXPECT_EQ(model.Recent[3], 5u);
}

TEST(LzDecoder, LowDistanceRunCoversSixteenMatches) {
  // Far matches (slot above 9) whose distance - 1 ends in the low bits 5:
  // the first sends 5, the next sixteen one run code.
  Bytes history = RandomBytes(60000, 52);
  for (uint32_t matches : {17u, 16u, 40u}) {
    std::vector<LzToken> tokens = Literals(history);
    for (uint32_t k = 0; k < matches; k++) {
      tokens.push_back(LzToken::Long(5 + k % 5, 16 * (3 + k * 211 % 3000) + 6));
      tokens.push_back(LzToken::Literal(uint8_t(k)));
    }
    LzStreamWriter writer;
    DecoderRig rig;
    TokenModel model;
    Bytes want = model.Run(tokens);
    Bytes out = WriteAndDecode(tokens, rig, writer, int64_t(want.size()));
    EXPECT_TRUE(out == want) << matches;
    EXPECT_EQ(writer.Stats().LowDistanceSymbols[16], (matches - 1) / 16) << matches;
    EXPECT_EQ(writer.Stats().LowDistanceSymbols[5], 1 + (matches - 1) % 16) << matches;
    EXPECT_EQ(rig.Decoder.LowBitsPrev, 5u);
    EXPECT_EQ(rig.Decoder.LowBitsRun, 0u);
  }
}

TEST(LzDecoder, CodeLengthEscapesAndRuns) {
  // Code-length code: symbol 0 is 15 (escape, count 0), symbols 1..3 are
  // zero (escape, count 1), 4..18 zero (escape, count 13), 19 is 1 bit.
  // Then three "19 with 127": 414 zero lengths, cut at 404.
  std::string bits = "00" "1111 0000" "1111 0001" "1111 1101" "0001";
  for (int i = 0; i < 3; i++) bits += "0 1111111";
  DecoderRig rig;
  rig.In.Restart(FromBits(bits, 64));
  ASSERT_TRUE(rig.Decoder.RefillInput());
  ASSERT_TRUE(rig.Decoder.ReadCodeTables());
  uint8_t want[20] = {15};
  want[19] = 1;
  HuffTable expected;
  BuildTable(want, 20, expected);
  EXPECT_EQ(std::memcmp(rig.Decoder.CodeLengthTable.Limit, expected.Limit, sizeof expected.Limit), 0);
  EXPECT_EQ(std::memcmp(rig.Decoder.CodeLengthTable.Symbols, expected.Symbols, 20 * 2), 0);
  for (uint8_t l : rig.Decoder.PrevLengths) ASSERT_EQ(l, 0);
  EXPECT_TRUE(rig.Decoder.TablesValid);
  EXPECT_EQ(rig.Decoder.Input.BytePos * 8 + rig.Decoder.Input.BitPos,
            std::count(bits.begin(), bits.end(), '0') + std::count(bits.begin(), bits.end(), '1'));

  // A repeat (16) as the very first code has nothing to repeat: zeros.
  // Code: 16 and 19 with one bit each; "16 +7" writes 10 lengths, then zeros.
  bits = "00" "1111 1110" "0001" "0000" "0000" "0001";
  bits += "0 111";   // 16: ten times the previous (none)
  for (int i = 0; i < 3; i++) bits += "1 1111111";
  rig.In.Restart(FromBits(bits, 64));
  rig.Decoder.ResetState(false);
  ASSERT_TRUE(rig.Decoder.RefillInput());
  ASSERT_TRUE(rig.Decoder.ReadCodeTables());
  for (uint8_t l : rig.Decoder.PrevLengths) ASSERT_EQ(l, 0);
}

TEST(LzDecoder, DeltaLengthsAddToThePreviousTablesModulo16) {
  // Delta tables keep working across many blocks of changing statistics,
  // including deltas that wrap below zero.
  std::vector<LzToken> tokens;
  for (int block = 0; block < 12; block++) {
    Bytes part = block % 2 ? RandomBytes(3000, 60 + block) : TextBytes(3000, 60 + block);
    Append(tokens, Literals(part));
    tokens.push_back(LzToken::Long(20, 1000 + block));
    tokens.push_back(LzToken::NewTables());
  }
  LzEncoderOptions options;
  options.Tables = LzEncoderOptions::TableForm::Delta;
  LzStreamWriter writer(options);
  DecoderRig rig;
  TokenModel model;
  Bytes want = model.Run(tokens);
  EXPECT_TRUE(WriteAndDecode(tokens, rig, writer, int64_t(want.size())) == want);
  EXPECT_EQ(writer.Stats().DeltaTableBlocks, 13u);
}

TEST(LzDecoder, EntrySizeLimitsWhatReachesTheOutput) {
  Bytes data = TextBytes(300, 70);
  LzStreamWriter writer;
  DecoderRig rig;
  Bytes out = rig.Decode(writer.WriteEntry(Literals(data), false), 100, false);
  EXPECT_TRUE(out == Bytes(data.begin(), data.begin() + 100));
  EXPECT_EQ(rig.Decoder.Delivered, 300);
}

TEST(LzDecoder, CommandsWithoutTheirDecodersEndTheEntryCleanly) {
  DecoderRig rig;
  LzStreamWriter writer;
  // A filter record: what was decoded before it is flushed, nothing after.
  std::vector<LzToken> tokens = Literals({'a', 'b', 'c'});
  tokens.push_back(LzToken::Filter(0x00, 1));
  Append(tokens, Literals({'d', 'e', 'f'}));
  EXPECT_TRUE(rig.Decode(writer.WriteEntry(tokens, false), 6, false) == Bytes({'a', 'b', 'c'}));

  // A PPM block header without a model: nothing at all.
  EXPECT_TRUE(rig.Decode(Bytes(64, 0x80), 10, false).empty());
  EXPECT_TRUE(rig.Out.Writes.empty());

  // Versions other than 29 and 36 do not even read.
  Bytes packed = writer.WriteEntry(Literals({'q'}), false);
  for (uint8_t version : {20, 26, 30, 50}) {
    rig.In.Requests.clear();
    EXPECT_TRUE(rig.Decode(packed, 1, false, version).empty()) << int(version);
    EXPECT_TRUE(rig.In.Requests.empty()) << int(version);
  }
  EXPECT_TRUE(rig.Decode(packed, 1, false, 36) == Bytes({'q'}));
}

// ---------------------------------------------------------------------------
// Window flushing

// Literals from four values, so 4 MiB of them stay small once packed.
std::vector<LzToken> FillerLiterals(size_t n) {
  std::vector<LzToken> tokens;
  tokens.reserve(n + 300);
  for (size_t i = 0; i < n; i++) tokens.push_back(LzToken::Literal(uint8_t('a' + (i * 7 / 3) % 4)));
  return tokens;
}

TEST(LzDecoder, WindowFlushTiming) {
  const uint32_t kNearEnd = kWindowSize - 260;   // exactly 260 bytes free
  struct Case {
    const char* name;
    uint32_t literalsBefore;
    uint32_t matchLength;   // 0: none
    uint32_t literalsAfter;
    std::vector<uint32_t> writes;
  } cases[] = {
      // The flush comes when fewer than 260 bytes are free.
      {"literals only", kWindowSize + 1000, 0, 0, {kWindowSize - 259, 259, 1000}},
      // 259 bytes fit into 260; the flush comes before the next item.
      {"259 bytes into 260", kNearEnd, 259, 10, {kWindowSize - 1, 1, 9}},
      // 260 bytes into 260 would leave WinPos on FlushPos, and the next
      // flush would see an empty window: flush before the copy.
      {"260 bytes into 260", kNearEnd, 260, 10, {kNearEnd, 260, 10}},
      {"260 bytes into 261", kNearEnd - 1, 260, 10, {kWindowSize - 1, 1, 9}},
  };
  for (const Case& c : cases) {
    std::vector<LzToken> tokens = FillerLiterals(c.literalsBefore);
    if (c.matchLength != 0) tokens.push_back(LzToken::Long(c.matchLength, 0x40000 + 3));
    Append(tokens, Literals(RandomBytes(c.literalsAfter, 80)));
    TokenModel model;
    Bytes want = model.Run(tokens);
    LzStreamWriter writer;
    DecoderRig rig;
    Bytes out = WriteAndDecode(tokens, rig, writer, int64_t(want.size()));
    EXPECT_EQ(out.size(), want.size()) << c.name;
    EXPECT_TRUE(out == want) << c.name;
    EXPECT_EQ(rig.Out.Writes, c.writes) << c.name;
  }
}

TEST(LzDecoder, LongCopiesMakeRoomBeforeOverwritingUnflushedBytes) {
  // The PPM long-match command copies up to 287 bytes: with 270 free it must
  // flush first, with 288 free it need not.
  DecoderRig rig;
  LzDecoder& d = rig.Decoder;
  d.EntrySize = INT64_MAX;
  for (uint32_t i = 0; i < kWindowSize; i++) d.Window[i] = uint8_t(i * 13 + (i >> 9));
  struct Case {
    uint32_t free, length;
    bool flushes;
  } cases[] = {{270, 287, true}, {287, 287, true}, {288, 287, false}, {260, 260, true},
               {261, 260, false}, {2, 1, false}, {1, 1, true}};
  for (const Case& c : cases) {
    d.FlushPos = 1000;
    d.WinPos = (1000 - c.free) & LzFormat::kWindowMask;
    rig.Out.Writes.clear();
    EXPECT_TRUE(d.MakeRoom(c.length));
    EXPECT_EQ(!rig.Out.Writes.empty(), c.flushes) << c.free << "/" << c.length;
    if (c.flushes) {
      EXPECT_EQ(d.FlushPos, d.WinPos);
    }
  }
  // After the flush the entry is complete: decoding must stop.
  d.FlushPos = 1000;
  d.WinPos = 500;
  d.EntrySize = 10;
  d.Delivered = 0;
  EXPECT_FALSE(d.MakeRoom(600));
}

TEST(LzDecoder, CopyMatchActsByteByByteEverywhereInTheWindow) {
  DecoderRig rig;
  LzDecoder& d = rig.Decoder;
  for (uint32_t i = 0; i < kWindowSize; i++) d.Window[i] = uint8_t(i * 31 + (i >> 11));
  struct Case {
    uint32_t to, length, distance;
  } cases[] = {
      {1000, 10, 1},         {1000, 260, 3},          {1000, 260, 8},
      {1000, 260, 9},        {1000, 7, 100},          {1000, 287, 287},
      {1000, 100, 0},        {1000, 100, kWindowSize}, {1000, 200, kWindowSize - 3},
      {1000, 200, kWindowSize - 100}, {1000, 200, kWindowSize - 300},
      {kWindowSize - 100, 260, 5},    {kWindowSize - 100, 287, 40},
      {kWindowSize - 100, 30, 200},   {20, 260, 100},  {20, 100, 21},
      {kWindowSize - 260, 260, 16},   {0x3FFEFB, 260, 1}, {5, 287, (1u << 24) + 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> want(d.Window, d.Window + kWindowSize);
    uint32_t from = (c.to - c.distance) & LzFormat::kWindowMask;
    for (uint32_t i = 0; i < c.length; i++) {
      want[(c.to + i) & LzFormat::kWindowMask] = want[(from + i) & LzFormat::kWindowMask];
    }
    d.WinPos = c.to;
    d.CopyMatch(c.length, c.distance);
    EXPECT_EQ(d.WinPos, (c.to + c.length) & LzFormat::kWindowMask);
    EXPECT_EQ(std::memcmp(d.Window, want.data(), kWindowSize), 0)
        << "to " << c.to << " length " << c.length << " distance " << c.distance;
  }
}

// ---------------------------------------------------------------------------
// Input handling and damage

TEST(LzDecoder, RefillMovesUnreadBytesOnlyPastHalfTheBuffer) {
  DecoderRig rig;
  LzDecoder& d = rig.Decoder;
  Bytes source = RandomBytes(40000, 90);
  struct Case {
    int32_t bytePos, dataEnd;
    int32_t wantRequest, wantBytePos, wantDataEnd;
  } cases[] = {
      {20000, 32768, 20000, 0, 32768},   // 12,768 unread bytes move to the front
      {10000, 32768, 0, 10000, 32768},   // nothing moves, nothing fits
      {16385, 20000, 29152, 0, 32767},   // 3,615 move; 29,153 free, asked in whole 16s
      {100, 100, 32656, 100, 32756},
  };
  for (const Case& c : cases) {
    std::memcpy(d.Input.InBuffer, source.data(), size_t(c.dataEnd));
    d.Input.BytePos = c.bytePos;
    d.Input.BitPos = 0;
    d.DataEnd = c.dataEnd;
    rig.In.Restart(source);
    rig.In.Requests.clear();
    ASSERT_TRUE(d.RefillInput());
    EXPECT_EQ(rig.In.Requests, std::vector<int32_t>{c.wantRequest}) << c.bytePos;
    EXPECT_EQ(d.Input.BytePos, c.wantBytePos) << c.bytePos;
    EXPECT_EQ(d.DataEnd, std::min(c.wantDataEnd, c.dataEnd - (c.bytePos - c.wantBytePos) +
                                                     c.wantRequest));
    EXPECT_EQ(d.RefillMark, d.DataEnd - 30);
    // The unread byte is where the cursor now points.
    if (c.bytePos < c.dataEnd) {
      EXPECT_EQ(d.Input.InBuffer[d.Input.BytePos], source[size_t(c.bytePos)]) << c.bytePos;
    }
  }
  // Past the data: no read at all.
  d.Input.BytePos = 101;
  d.DataEnd = 100;
  rig.In.Requests.clear();
  EXPECT_FALSE(d.RefillInput());
  EXPECT_TRUE(rig.In.Requests.empty());
  // The end of the data is not a failure; a read error is.
  d.Input.BytePos = 50;
  rig.In.Restart({});
  EXPECT_TRUE(d.RefillInput());
  rig.In.FailAfter = 0;
  EXPECT_FALSE(d.RefillInput());
}

TEST(LzDecoder, ReadFailureKeepsWhatWasDecoded) {
  Bytes data = Mixed(200000, 91);
  LzEncoder encoder;
  Bytes packed = encoder.Compress(data.data(), data.size(), false);
  for (size_t failAfter : {size_t(0), size_t(16), packed.size() / 3, packed.size() - 1}) {
    DecoderRig rig;
    rig.In.Piece = 4096;
    rig.In.FailAfter = failAfter;
    Bytes out = rig.Decode(packed, int64_t(data.size()), false);
    EXPECT_LE(out.size(), data.size()) << failAfter;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << failAfter;
  }
}

TEST(LzDecoder, DamagedInputStopsCleanly) {
  // Truncated and bit-flipped streams, and byte strings that were never
  // streams: decoding ends, no more than the entry's size reaches the
  // output, and (under the sanitizers) nothing is read or written outside
  // the buffers.
  std::vector<Bytes> streams;
  LzEncoderOptions small;
  small.BlockItems = 500;
  for (const Bytes& data : {Mixed(30000, 100), RecordBytes(20000, 101), TextBytes(20000, 102)}) {
    LzEncoder encoder(small);
    streams.push_back(encoder.Compress(data.data(), data.size(), false));
  }
  std::mt19937 rng(103);
  DecoderRig rig;
  const int64_t kSize = 40000;
  auto check = [&](const Bytes& packed, bool solid) {
    Bytes out = rig.Decode(packed, kSize, solid);
    ASSERT_LE(int64_t(out.size()), kSize);
  };
  for (const Bytes& s : streams) {
    for (size_t cut = 0; cut < s.size(); cut += 1 + cut / 8) check(Bytes(s.begin(), s.begin() + long(cut)), false);
    for (int k = 0; k < 300; k++) {
      Bytes damaged = s;
      int flips = 1 + int(rng() % 4);
      for (int f = 0; f < flips; f++) damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
      check(damaged, k % 3 == 0);
    }
  }
  for (int k = 0; k < 300; k++) {
    Bytes junk = RandomBytes(1 + rng() % 3000, 200 + uint32_t(k));
    if (k % 10 == 0) junk[0] &= 0x3F;   // an LZ table block header
    check(junk, k % 2 == 0);
  }
  check(Bytes(5000, 0x00), false);
  check(Bytes(5000, 0x3F), false);
  check(Bytes(5000, 0xFF), false);
}

TEST(LzDecoder, DamagedInputDecodesTheSameWhateverCameBefore) {
  // Reading past the data finds zeros, not what an earlier entry left in
  // the input buffer.
  LzEncoder encoder;
  Bytes text = TextBytes(100000, 104);
  Bytes packed = encoder.Compress(text.data(), text.size(), false);
  Bytes other = encoder.Compress(text.data() + 1000, 50000, false);
  DecoderRig rig;
  for (size_t cut : {size_t(40), size_t(500), packed.size() / 2}) {
    Bytes truncated(packed.begin(), packed.begin() + long(cut));
    Bytes fresh = DecoderRig().Decode(truncated, 100000, false);
    rig.Decode(other, 50000, false);
    // The window is the same again; only the input buffer remembers.
    std::memset(rig.Decoder.Window, 0, kWindowSize);
    EXPECT_TRUE(rig.Decode(truncated, 100000, false) == fresh) << cut;
  }
}

}  // namespace
