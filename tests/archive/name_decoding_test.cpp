// The two Unicode name forms: UTF-8 and the compact encoding against the
// narrow name.
#include "archive/name_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/zorpack/name_encoding.h"

namespace {

// Gives the decoder capacity units but allocates one more, filled with 0x7777, so out[capacity]
// acts as a guard that must stay untouched. The checks also require the terminator at out[n] and n
// below capacity, meaning one unit is always kept for the terminator.
std::u16string Decode8(const std::string& utf8, size_t capacity = 1024) {
  std::vector<WChar> out(capacity + 1, 0x7777);
  size_t n = Utf8ToUtf16(utf8.c_str(), out.data(), capacity);
  EXPECT_EQ(out[n], 0) << "terminated";
  EXPECT_LT(n, capacity);
  EXPECT_EQ(out[capacity], 0x7777) << "nothing written past the capacity";
  return std::u16string(out.data(), n);
}

// Each bad sequence ends decoding and keeps what came before it, rather than skipping the bytes.
// The overlong C0 AF is still accepted and decodes to '/'.
TEST(Utf8ToUtf16Test, DecodesAndStopsAtTheFirstBadSequence) {
  struct Case {
    const char* what;
    std::string in;
    std::u16string out;
  } cases[] = {
      {"ascii", "abc", u"abc"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"four bytes give a surrogate pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
      {"overlong forms are taken", "\xC0\xAF", u"/"},
      {"bad lead byte ends", "ab\xFF" "cd", u"ab"},
      {"continuation as lead ends", "ab\x80" "cd", u"ab"},
      {"missing continuation ends", "ab\xC3(cd", u"ab"},
      {"cut at the terminator ends", "ab\xE2\x82", u"ab"},
      {"above U+10FFFF ends", "a\xF7\xBF\xBF\xBF", u"a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode8(c.in), c.out) << c.what;
}

// With capacity 4, at most three units are decoded before the terminator, so "abcdef" yields
// "abc".
TEST(Utf8ToUtf16Test, KeepsOneUnitForTheTerminator) {
  EXPECT_EQ(Decode8("abcdef", 4), u"abc");
  // A pair that would not fit whole is left out.
  EXPECT_EQ(Decode8("ab\xF0\x9F\x98\x80", 4), u"ab");
  // Here 'a' plus the two-unit pair makes exactly three units, so the pair fits alongside the
  // terminator.
  EXPECT_EQ(Decode8("a\xF0\x9F\x98\x80", 4), u"a\U0001F600");
}

// The narrow name is copied into a zero-filled buffer of max(capacity, narrow size) + 16 bytes.
// Runs that reach past the narrow name therefore read zeros from memory the test owns.
std::u16string DecodeCompact(const std::string& narrow, const std::vector<uint8_t>& encoded,
                             size_t capacity = 1024) {
  std::vector<uint8_t> padded(std::max(capacity, narrow.size()) + 16, 0);
  std::copy(narrow.begin(), narrow.end(), padded.begin());
  std::vector<WChar> out(capacity + 1, 0x7777);
  size_t n = CompactNameDecoder::Decode(padded.data(), encoded.data(), encoded.size(), out.data(), capacity);
  EXPECT_EQ(out[n], 0);
  EXPECT_EQ(out[capacity], 0x7777);
  return std::u16string(out.data(), n);
}

// The first encoded byte is the high byte, and each flag byte holds four 2-bit item types, read
// from the top bits down. For example, 0x50 is 01 01, two type-1 bytes under high byte 0x04, so
// 0x10 gives U+0410. In the correction case, 0x81 has its top bit set, so the run length is 1 + 2
// = 3 and 0xCF is added to each narrow byte: 'A' is 0x41, and 0x41 + 0xCF = 0x110, whose low byte
// 0x10 under 0x04 gives U+0410.
TEST(CompactNameDecoderTest, DecodesEachItemType) {
  struct Case {
    const char* what;
    std::string narrow;
    std::vector<uint8_t> encoded;
    std::u16string out;
  } cases[] = {
      {"plain bytes", "abcd", {0x00, 0x00, 'a', 'b', 'c', 'd'}, u"abcd"},
      {"bytes under the high byte", "??", {0x04, 0x50, 0x10, 0x11}, u"\u0410\u0411"},
      {"full units", "??", {0x00, 0xA0, 0xAC, 0x20, 0x16, 0x04}, u"\u20AC\u0416"},
      {"run copied from the narrow name", "hello.txt", {0x00, 0xC0, 0x07}, u"hello.txt"},
      {"run with a correction", "ABC", {0x04, 0xC0, 0x81, 0xCF}, u"\u0410\u0411\u0412"},
      {"runs past the narrow name read zeros", "ab", {0x00, 0xC0, 0x01}, std::u16string(u"ab\0", 3)},
      {"flag byte every four items", "abcdef", {0x00, 0x00, 'a', 'b', 'c', 'd', 0x00, 'e', 'f'}, u"abcdef"},
      {"empty", "abc", {}, u""},
      {"high byte only", "abc", {0x04}, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCompact(c.narrow, c.encoded), c.out) << c.what;
}

// Flags 0x80 is type 2, but only the low byte 0x41 is present, so the result is U+0041. Length
// byte 0x7F asks for 129 units, but capacity 64 allows only 63 units plus the terminator.
TEST(CompactNameDecoderTest, BytesPastTheEndReadAsZero) {
  // A full unit cut after its low byte takes a zero high byte; the run of
  // 0x7F + 2 units stops at the capacity.
  EXPECT_EQ(DecodeCompact("x", {0x00, 0x80, 0x41}), u"A");
  std::u16string run = DecodeCompact(std::string(200, 'q'), {0x00, 0xC0, 0x7F}, 64);
  EXPECT_EQ(run, std::u16string(63, u'q'));
}

// The writer's encoder against the module's decoder, on a name that needs
// all four item types.
TEST(CompactNameDecoderTest, ReadsWhatTheWriterEncodes) {
  std::string narrow = "ab?ABC??.t";
  std::u16string wide = u"ab\u0416\u0410\u0411\u0412\u20AC\u00E9.t";
  std::vector<uint8_t> encoded = zorpack::EncodeCompactName(narrow, wide);

  // Walk the items to see that every type was used.
  bool used[4] = {false, false, false, false};
  // Starts at 1 to step over the high byte that leads the encoding.
  size_t i = 1;
  while (i < encoded.size()) {
    uint8_t flags = encoded[i++];
    for (int k = 0; k < 4 && i < encoded.size(); k++) {
      unsigned type = (flags >> (6 - 2 * k)) & 3;
      used[type] = true;
      // Type 0, 1 and 2 items take 1, 1 and 2 bytes, as in the table above. A run takes a second
      // byte only when its length byte has the top bit set, since a correction byte then follows.
      i += type == 0 || type == 1 ? 1 : type == 2 ? 2 : (encoded[i] & 0x80) ? 2 : 1;
    }
  }
  for (int t = 0; t < 4; t++) EXPECT_TRUE(used[t]) << "item type " << t;
  EXPECT_EQ(DecodeCompact(narrow, encoded), wide);

  // Builds 300 units cycling through U+0400..U+0431, which is longer than the 0x7F + 2 units one
  // run can cover, so the round trip must span several runs and flag bytes.
  std::u16string longName;
  for (int k = 0; k < 300; k++) longName += static_cast<char16_t>(0x400 + k % 50);
  EXPECT_EQ(DecodeCompact(zorpack::NarrowStandIn(longName), zorpack::EncodeCompactName(zorpack::NarrowStandIn(longName), longName)),
            longName);
}

}  // namespace
