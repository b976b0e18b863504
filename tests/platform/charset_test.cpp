// Code pages (OEM 437 and ANSI 1252 in the test environment), UTF-16 and
// UTF-8 conversions, and double-byte scanning.
#include "platform/charset.h"
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(OemAnsi, AccentedLettersRoundTrip) {
  struct Case {
    unsigned char oem, ansi;
    const char* what;
  };
  const Case cases[] = {
      {0x82, 0xE9, "e acute"},  {0x90, 0xC9, "E acute"},  {0x81, 0xFC, "u diaeresis"},
      {0x9A, 0xDC, "U diaeresis"}, {0xE1, 0xDF, "sharp s"}, {0xA4, 0xF1, "n tilde"},
      {0x87, 0xE7, "c cedilla"}, {0x9C, 0xA3, "pound"},     {0x41, 0x41, "A"},
  };
  for (const Case& c : cases) {
    char text[2] = {static_cast<char>(c.oem), 0};
    char ansi[2];
    OemToAnsi(text, ansi);
    EXPECT_EQ(static_cast<unsigned char>(ansi[0]), c.ansi) << c.what;
    char back[2];
    AnsiToOem(ansi, back);
    EXPECT_EQ(static_cast<unsigned char>(back[0]), c.oem) << c.what;
  }
}

TEST(OemAnsi, CharactersMissingOnOneSideGetALikeness) {
  struct Case {
    bool fromOem;
    unsigned char in, out;
  };
  const Case cases[] = {
      {true, 0xC4, '-'},    // box drawing horizontal line
      {true, 0xDA, '+'},    // box drawing corner
      {false, 0xC0, 'A'},   // A grave: OEM 437 has only the small letter
      {false, 0x80, '?'},   // the euro sign has no likeness
  };
  for (const Case& c : cases) {
    char text[2] = {static_cast<char>(c.in), 0};
    if (c.fromOem) OemToAnsi(text, text);   // in place
    else AnsiToOem(text, text);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), c.out) << std::hex << int(c.in);
  }
}

TEST(OemAnsi, SharedBufferIsCutToAPath) {
  std::string name(3000, '\x82');
  const char* converted = OemToAnsiShared(name.c_str());
  EXPECT_EQ(std::string(converted), std::string(1023, '\xE9'));
  EXPECT_STREQ(OemToAnsiShared("CAF\x90"), "CAF\xC9");
  EXPECT_EQ(OemToAnsiShared("x"), converted);   // one buffer, overwritten
}

TEST(UpperOemChar, UpperCasesThroughTheAnsiLocale) {
  struct Case {
    unsigned char in, out;
  };
  const Case cases[] = {
      {'i', 'I'},  {'a', 'A'},   {'Z', 'Z'},   {'1', '1'},
      {0x82, 0x90},   // e acute -> E acute
      {0x81, 0x9A},   // u diaeresis
      {0x87, 0x80},   // c cedilla
      {0x84, 0x8E},   // a diaeresis
      {0xE1, 0xE1},   // sharp s has no capital
      {'.', '.'},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperOemChar(c.in), c.out) << std::hex << int(c.in);
}

TEST(AnsiWide, ConvertsAndReportsTooSmallBuffers) {
  WChar wide[8];
  ASSERT_TRUE(AnsiToWide("Caf\xE9 \x80", wide, 8));
  EXPECT_EQ(std::u16string(wide), u"Caf\u00E9 \u20AC");

  char narrow[8];
  ASSERT_TRUE(WideToAnsi(u"\u00C9t\u00E9\u20AC", narrow, sizeof(narrow)));
  EXPECT_STREQ(narrow, "\xC9t\xE9\x80");
  ASSERT_TRUE(WideToAnsi(u"a\u3042b", narrow, sizeof(narrow)));
  EXPECT_STREQ(narrow, "a?b");   // not in the code page

  // The terminator needs room too; a failed conversion leaves an empty string.
  WChar small[5];
  for (WChar& u : small) u = u'#';
  EXPECT_FALSE(AnsiToWide("abcd", small, 4));
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[4], u'#');
  char tiny[5];
  memset(tiny, '#', sizeof(tiny));
  EXPECT_FALSE(WideToAnsi(u"abcd", tiny, 4));
  EXPECT_EQ(tiny[0], 0);
  EXPECT_EQ(tiny[4], '#');
  EXPECT_TRUE(WideToAnsi(u"abc", tiny, 4));
  EXPECT_FALSE(AnsiToWide("", small, 0));
}

TEST(Utf8, ConvertsBothWays) {
  struct Case {
    const char* utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},   // a surrogate pair
      {"", u""},
  };
  for (const Case& c : cases) {
    WChar wide[16];
    ASSERT_TRUE(Utf8ToWide(c.utf8, wide, 16)) << c.utf8;
    EXPECT_EQ(std::u16string(wide), c.wide) << c.utf8;
    char utf8[32];
    ASSERT_TRUE(WideToUtf8(wide, utf8, sizeof(utf8)));
    EXPECT_STREQ(utf8, c.utf8);
  }
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
  WChar wide[16];
  ASSERT_TRUE(Utf8ToWide("a\xFF" "b", wide, 16));
  EXPECT_EQ(std::u16string(wide), u"a\uFFFDb");
  ASSERT_TRUE(Utf8ToWide("a\xE2\x82" "b", wide, 16));   // cut short
  EXPECT_EQ(std::u16string(wide), u"a\uFFFDb");

  const WChar lone[] = {'a', 0xD800, 'b', 0};
  char utf8[16];
  ASSERT_TRUE(WideToUtf8(lone, utf8, sizeof(utf8)));
  EXPECT_STREQ(utf8, "a\xEF\xBF\xBD" "b");

  char small[4];
  EXPECT_FALSE(WideToUtf8(u"\u20AC", small, 3));   // three bytes plus the terminator
  EXPECT_EQ(small[0], 0);
  EXPECT_TRUE(WideToUtf8(u"\u20AC", small, 4));
  EXPECT_FALSE(Utf8ToWide("\xF0\x9F\x98\x80", wide, 2));   // a pair plus the terminator
}

TEST(BytesLE, StopsAfterTheTerminatorOrAtTheLimit) {
  uint8_t bytes[10];
  memset(bytes, 0xEE, sizeof(bytes));
  WideToBytesLE(u"\u1234A", bytes, 5);
  const uint8_t expected[10] = {0x34, 0x12, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(bytes, expected, sizeof(bytes)), 0);

  WChar wide[4] = {u'#', u'#', u'#', u'#'};
  const uint8_t input[8] = {0x41, 0x00, 0x34, 0x12, 0x42, 0x00, 0x43, 0x00};
  BytesLEToWide(input, wide, 3);   // limit reached: no terminator added
  EXPECT_EQ(std::u16string(wide, 4), u"A\u1234B#");
}

TEST(IsPlainAscii, PrintableRangeOnly) {
  EXPECT_TRUE(IsPlainAscii("Setup 1.0 ~!"));
  EXPECT_TRUE(IsPlainAscii(""));
  EXPECT_TRUE(IsPlainAscii("\x7F"));
  EXPECT_FALSE(IsPlainAscii("tab\there"));
  EXPECT_FALSE(IsPlainAscii("caf\xE9"));
  EXPECT_TRUE(IsPlainAsciiW(u"plain"));
  EXPECT_FALSE(IsPlainAsciiW(u"caf\u00E9"));
  EXPECT_FALSE(IsPlainAsciiW(u"line\n"));
}

// Double-byte scanning, with lead bytes 0x81..0x9F as in Japanese code pages,
// where the trail byte of many characters is '\'.
class DoubleByteScan : public ::testing::Test {
 protected:
  void SetUp() override { SetLeadByteRangeForTesting(0x81, 0x9F); }
  void TearDown() override { BuildLeadByteTable(); }
};

TEST_F(DoubleByteScan, TrailBytesAreNeverTakenForCharacters) {
  EXPECT_TRUE(CodePageIsMultiByte());
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_FALSE(IsLeadByte(0xA0));
  const char* s = "\x81\\x\\\x95\\y";
  EXPECT_EQ(FindCharDbcs(s, '\\'), s + 3);
  EXPECT_EQ(FindLastCharDbcs(s, '\\'), s + 3);
  EXPECT_EQ(FindCharDbcs(s, 'y'), s + 6);
  EXPECT_EQ(NextChar(s), s + 2);
  EXPECT_EQ(NextChar(s + 2), s + 3);
}

TEST_F(DoubleByteScan, ALeadByteBeforeTheEndStopsTheWalk) {
  // Heap copies, so that a read past the terminator is caught by the sanitizer.
  std::string cut = "ab\x81";
  char* s = new char[cut.size() + 1];
  memcpy(s, cut.c_str(), cut.size() + 1);
  EXPECT_EQ(NextChar(s + 2), s + 3);   // onto the terminator, not past it
  EXPECT_EQ(FindCharDbcs(s, 'z'), nullptr);
  EXPECT_EQ(FindLastCharDbcs(s, 'b'), s + 1);
  delete[] s;
}

TEST(LeadByteTable, SingleByteCodePage) {
  BuildLeadByteTable();
  EXPECT_FALSE(CodePageIsMultiByte());
  for (int c = 0; c < 256; c++) EXPECT_FALSE(IsLeadByte(static_cast<unsigned char>(c))) << c;
  const char* s = "\x81\\x";
  EXPECT_EQ(FindCharDbcs(s, '\\'), s + 1);
  EXPECT_EQ(NextChar(s), s + 1);
}

}  // namespace
