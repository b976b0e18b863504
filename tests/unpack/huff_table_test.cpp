// HuffTable: the canonical code built from lengths, and the lookup that
// replaces the search over the limits. The lookup must give the symbol and
// bit count of the search for every 16-bit pattern, for complete codes and
// for the incomplete and over-subscribed ones a damaged stream can send, and
// must answer every prefix that the search would answer alike.
#include "unpack/huff_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lz_test_support.h"

namespace {

using lztest::Bytes;

// The table and the decoding rule written out plainly: count the lengths,
// compute each limit, search the lengths one by one.
struct Reference {
  uint32_t Limit[17] = {};
  uint32_t FirstPos[16] = {};
  std::vector<uint32_t> Symbols;

  explicit Reference(const std::vector<uint8_t>& lengths) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths) count[l & 15]++;
    count[0] = 0;
    Symbols.assign(lengths.size(), 0);
    uint32_t code = 0;
    for (uint32_t l = 1; l <= 15; l++) {
      code = (code + count[l]) * 2;
      Limit[l + 1] = std::min<uint32_t>(code << (15 - l), 0xFFFF);
      FirstPos[l] = FirstPos[l - 1] + count[l - 1];
    }
    std::vector<uint32_t> next(FirstPos, FirstPos + 16);
    for (uint32_t s = 0; s < lengths.size(); s++) {
      if (lengths[s] & 15) Symbols[next[lengths[s] & 15]++] = s;
    }
  }
  // Symbol and bits consumed for the 16-bit pattern v.
  std::pair<uint32_t, uint32_t> Decode(uint32_t v) const {
    v &= 0xFFFE;
    uint32_t l = 1;
    while (l < 15 && v >= Limit[l + 1]) l++;
    uint32_t pos = FirstPos[l] + ((v - Limit[l]) >> (16 - l));
    if (pos >= Symbols.size()) pos = 0;
    return {Symbols[pos], l};
  }
};

// Decodes the pattern v through a BitReader and reports symbol and bits.
std::pair<uint32_t, uint32_t> DecodePattern(const HuffTable& table, BitReader& in, uint32_t v,
                                            int32_t bitPos) {
  // Bit offset bitPos: the pattern starts after bitPos ones.
  uint32_t bits = bitPos == 0 ? 0 : 0xFFFFFFFFu << (32 - bitPos);
  bits |= v << (16 - bitPos);
  in.InBuffer[0] = uint8_t(bits >> 24);
  in.InBuffer[1] = uint8_t(bits >> 16);
  in.InBuffer[2] = uint8_t(bits >> 8);
  in.InBuffer[3] = uint8_t(bits);
  in.BytePos = 0;
  in.BitPos = bitPos;
  uint32_t symbol = DecodeSymbol(in, table);
  return {symbol, uint32_t(in.BytePos * 8 + in.BitPos - bitPos)};
}

void ExpectSameAsReference(const std::vector<uint8_t>& lengths, const std::string& name) {
  HuffTable table;
  BuildTable(lengths.data(), uint32_t(lengths.size()), table);
  Reference ref(lengths);
  for (uint32_t l = 1; l <= 16; l++) ASSERT_EQ(table.Limit[l], ref.Limit[l]) << name << " L" << l;
  // The lookup answers a prefix exactly when every pattern behind it
  // decodes to one symbol with one code length of at most 10 bits.
  int wrongEntries = 0;
  for (uint32_t p = 0; p < 1024 && wrongEntries < 5; p++) {
    auto first = ref.Decode(p << 6);
    bool same = first.second <= 10;
    for (uint32_t low = 0; low < 64; low++) same = same && ref.Decode(p << 6 | low) == first;
    uint32_t want = same ? first.first << 4 | first.second : 0;
    if (table.Quick[p] != want) {
      wrongEntries++;
      ADD_FAILURE() << name << ": lookup entry " << p << " is " << table.Quick[p] << ", want " << want;
    }
  }
  BitReader in;
  int mismatches = 0;
  for (uint32_t v = 0; v < 0x10000 && mismatches < 5; v++) {
    auto got = DecodePattern(table, in, v, int32_t(v % 8));
    auto want = ref.Decode(v);
    if (got != want) {
      mismatches++;
      ADD_FAILURE() << name << ": pattern " << std::hex << v << " gives symbol " << std::dec
                    << got.first << "/" << got.second << " bits, want " << want.first << "/"
                    << want.second;
    }
  }
}

TEST(HuffTable, TwoOneBitCodes) {
  std::vector<uint8_t> lengths = {1, 1};
  HuffTable table;
  BuildTable(lengths.data(), 2, table);
  EXPECT_EQ(table.Limit[2], 0xFFFFu);   // 0x10000 capped
  BitReader in;
  EXPECT_EQ(DecodePattern(table, in, 0x0000, 0), std::make_pair(0u, 1u));
  EXPECT_EQ(DecodePattern(table, in, 0x8000, 0), std::make_pair(1u, 1u));
  EXPECT_EQ(DecodePattern(table, in, 0xFFFF, 3), std::make_pair(1u, 1u));
}

TEST(HuffTable, AllZeroLengthsDecodeSymbolZeroIn15Bits) {
  std::vector<uint8_t> lengths(60, 0);
  HuffTable built, cleared;
  BuildTable(lengths.data(), 60, built);
  cleared.Clear();
  BitReader in;
  for (uint32_t v : {0x0000u, 0x1234u, 0x8000u, 0xFFFFu}) {
    EXPECT_EQ(DecodePattern(built, in, v, 0), std::make_pair(0u, 15u)) << v;
    EXPECT_EQ(DecodePattern(cleared, in, v, 0), std::make_pair(0u, 15u)) << v;
  }
}

TEST(HuffTable, CanonicalCodesInLengthThenSymbolOrder) {
  // Lengths {2, 1, 3, 3}: symbol 1 is "0", 0 is "10", 2 is "110", 3 is "111".
  std::vector<uint8_t> lengths = {2, 1, 3, 3};
  HuffTable table;
  BuildTable(lengths.data(), 4, table);
  BitReader in;
  EXPECT_EQ(DecodePattern(table, in, 0x0000, 0), std::make_pair(1u, 1u));
  EXPECT_EQ(DecodePattern(table, in, 0x8000, 0), std::make_pair(0u, 2u));
  EXPECT_EQ(DecodePattern(table, in, 0xC000, 0), std::make_pair(2u, 3u));
  EXPECT_EQ(DecodePattern(table, in, 0xE000, 0), std::make_pair(3u, 3u));
  // Only the low 4 bits of a length count: 0x12 is a length of 2.
  lengths = {0x12, 0x11, 0x23, 0x33};
  HuffTable masked;
  BuildTable(lengths.data(), 4, masked);
  EXPECT_EQ(DecodePattern(masked, in, 0x8000, 0), std::make_pair(0u, 2u));
}

TEST(HuffTable, LookupAgreesWithSearchForEveryPattern) {
  std::mt19937 rng(7);
  struct Case {
    std::string name;
    std::vector<uint8_t> lengths;
  };
  std::vector<Case> cases;
  cases.push_back({"single symbol", std::vector<uint8_t>(20, 0)});
  cases.back().lengths[7] = 1;
  cases.push_back({"all fifteen", std::vector<uint8_t>(299, 15)});
  cases.push_back({"flat 8-bit literals", std::vector<uint8_t>(256, 8)});
  std::vector<uint8_t> deep(28, 0);
  for (uint32_t s = 0; s < 15; s++) deep[s] = uint8_t(s + 1);   // 1, 2, ..., 15: incomplete
  deep[15] = 15;                                               // completes it
  cases.push_back({"deep complete", deep});
  deep[16] = 3;
  cases.push_back({"over-subscribed", deep});
  for (int k = 0; k < 40; k++) {
    // Random lengths, mostly incomplete or over-subscribed, of every alphabet size.
    uint32_t n = std::vector<uint32_t>{299, 60, 17, 28, 20}[k % 5];
    std::vector<uint8_t> lengths(n);
    uint32_t maxLength = 1 + rng() % 15;
    for (auto& l : lengths) l = rng() % 3 == 0 ? 0 : uint8_t(1 + rng() % maxLength);
    cases.push_back({"random " + std::to_string(k), lengths});
  }
  for (int k = 0; k < 10; k++) {
    // Complete codes from real Huffman-like shapes: lengths of a Kraft sum of 1.
    std::vector<uint8_t> lengths(299, 0);
    std::vector<uint32_t> pending = {0};   // depth of open leaves
    std::vector<uint32_t> leaves;
    while (!pending.empty() && leaves.size() + pending.size() < 299) {
      uint32_t d = pending.back();
      pending.pop_back();
      if (d < 15 && (d < 2 || rng() % 3 != 0)) {
        pending.push_back(d + 1);
        pending.push_back(d + 1);
      } else {
        leaves.push_back(d);
      }
    }
    leaves.insert(leaves.end(), pending.begin(), pending.end());
    std::vector<uint32_t> order(299);
    for (uint32_t s = 0; s < 299; s++) order[s] = s;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < leaves.size(); i++) lengths[order[i]] = uint8_t(std::max(1u, leaves[i]));
    cases.push_back({"complete " + std::to_string(k), lengths});
  }
  for (const Case& c : cases) ExpectSameAsReference(c.lengths, c.name);
}

}  // namespace
