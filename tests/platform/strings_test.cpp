// Narrow and UTF-16 string helpers, the formatter, the locale comparison and
// full path names. Buffers carry guard bytes where an overflow is the fault.
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kGuard = '\x5A';

// A kPathSize buffer followed by guard bytes that must survive.
struct GuardedPath {
  char Text[kPathSize + 16];
  GuardedPath() { memset(Text, kGuard, sizeof(Text)); }
  bool GuardIntact() const {
    for (size_t i = kPathSize; i < sizeof(Text); i++)
      if (Text[i] != kGuard) return false;
    return true;
  }
};

TEST(StrCopyN, StopsAfterTheTerminatorOrAtN) {
  struct Case {
    const char* src;
    size_t n;
    const char* expected;   // the 6 bytes of the buffer afterwards ('#' = untouched)
  };
  const Case cases[] = {
      {"abc", 3, "abc###"},   // n equal to the length: no terminator
      {"abc", 4, "abc\0##"},  // room for the terminator
      {"abc", 6, "abc\0##"},  // stops after the terminator
      {"abcdef", 2, "ab####"},
      {"", 3, "\0#####"},
      {"abc", 0, "######"},
  };
  for (const Case& c : cases) {
    char buffer[6];
    memset(buffer, '#', sizeof(buffer));
    StrCopyN(buffer, c.src, c.n);
    EXPECT_EQ(std::string(buffer, 6), std::string(c.expected, 6)) << c.src << " " << c.n;
  }
}

TEST(StrLengthBounded, StopsAtTheTerminatorOrTheLimit) {
  // The byte after "ab" is never read when the limit is 2: no terminator there.
  const char unterminated[2] = {'a', 'b'};
  EXPECT_EQ(StrLengthBounded(unterminated, 2), 2u);
  EXPECT_EQ(StrLengthBounded("abc", 10), 3u);
  EXPECT_EQ(StrLengthBounded("abc", 3), 3u);
  EXPECT_EQ(StrLengthBounded("abc", 0), 0u);
  EXPECT_EQ(StrLengthBounded("", 5), 0u);
}

TEST(StrCopyBounded, AlwaysTerminatesInsideTheBuffer) {
  struct Case {
    const char* src;
    size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {"abc", 1, ""},
      {"abc", 3, "ab"},
      {"abc", 4, "abc"},
      {"abc", 10, "abc"},
  };
  for (const Case& c : cases) {
    char buffer[12];
    memset(buffer, '#', sizeof(buffer));
    StrCopyBounded(buffer, c.src, c.size);
    EXPECT_STREQ(buffer, c.expected) << c.size;
    for (size_t i = c.size; i < sizeof(buffer); i++) EXPECT_EQ(buffer[i], '#') << "wrote past size " << c.size;
  }
  char untouched[2] = {'#', '#'};
  StrCopyBounded(untouched, "abc", 0);
  EXPECT_EQ(untouched[0], '#');
}

TEST(StrEqual, ByteIdentityWithoutOrdering) {
  EXPECT_TRUE(StrEqual("abc", "abc"));
  EXPECT_FALSE(StrEqual("abc", "ABC"));
  EXPECT_FALSE(StrEqual("abd", "abc"));   // unequal whichever is larger
  EXPECT_FALSE(StrEqual("ab", "abc"));
  EXPECT_TRUE(StrEqualN("abcX", "abcY", 3));
  EXPECT_FALSE(StrEqualN("abcX", "abcY", 4));
  EXPECT_TRUE(StrEqualN("ab", "ab", 100));   // a common terminator ends the comparison
  EXPECT_FALSE(StrEqualN("ab", "abc", 100));
}

TEST(StrFind, FirstLastAndAny) {
  const char* s = "a\\b/c\\d";
  EXPECT_EQ(StrFindChar(s, '\\'), s + 1);
  EXPECT_EQ(StrFindLastChar(s, '\\'), s + 5);
  EXPECT_EQ(StrFindAny(s, "/\\"), s + 1);
  EXPECT_EQ(StrFindAny(s, "xyz"), nullptr);
  EXPECT_EQ(StrFindChar(s, 'x'), nullptr);
  EXPECT_EQ(StrFindLastChar(s, 'x'), nullptr);
  const char* high = "a\xE9z";
  EXPECT_EQ(StrFindChar(high, static_cast<unsigned char>('\xE9')), high + 1);   // as int 0xE9
  EXPECT_EQ(StrFindChar(high, '\xE9'), high + 1);                                // as a negative char
}

TEST(StrAppend, AppendsAtTheEnd) {
  char buffer[16] = "dir";
  StrAppend(StrAppend(buffer, "\\"), "file");
  EXPECT_STREQ(buffer, "dir\\file");
}

TEST(ParseDecimal, LeadingDigitsOnly) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {{"0", 0}, {"42", 42}, {"007x", 7}, {"x7", 0}, {"", 0}, {"-5", 0}, {"4294967295", 4294967295u}};
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
  EXPECT_EQ(WParseDecimal(u"1234abc"), 1234u);
  EXPECT_EQ(WParseDecimal(u"\xFF11"), 0u);   // full-width digits are not digits
  EXPECT_TRUE(IsDecimalDigit('0'));
  EXPECT_TRUE(IsDecimalDigit('9'));
  EXPECT_FALSE(IsDecimalDigit('a'));
  EXPECT_FALSE(IsDecimalDigit('/'));
}

TEST(WideStrings, BehaveLikeTheirNarrowTwins) {
  WChar buffer[16];
  WStrCopy(buffer, u"dir");
  WStrAppend(buffer, u"\\a\\b");
  EXPECT_EQ(std::u16string(buffer), u"dir\\a\\b");
  EXPECT_EQ(WStrLength(buffer), 7u);
  EXPECT_EQ(WStrFindChar(buffer, u'\\'), buffer + 3);
  EXPECT_EQ(WStrFindLastChar(buffer, u'\\'), buffer + 5);
  EXPECT_EQ(WStrFindAny(buffer, u"ba"), buffer + 4);
  EXPECT_EQ(WStrFindChar(buffer, u'x'), nullptr);
  EXPECT_EQ(*WNullToEmpty(nullptr), 0);
  EXPECT_EQ(WNullToEmpty(buffer), buffer);

  WChar copy[6];
  for (WChar& u : copy) u = u'#';
  WStrCopyN(copy, u"abcdef", 3);   // n reached: no terminator
  EXPECT_EQ(std::u16string(copy, 6), u"abc###");
  WStrCopyN(copy, u"xy", 5);       // stops after the terminator
  EXPECT_EQ(std::u16string(copy, 6), std::u16string(u"xy\0###", 6));
}

TEST(StrFormat, FollowsTheWindowsFormatter) {
  struct Case {
    const char* expected;
    std::string actual;
  };
  char b[kPathSize];
  auto f = [&b](const char* format, auto... args) {
    StrFormat(b, format, args...);
    return std::string(b);
  };
  const Case cases[] = {
      {"-3", f("%d", -3)},
      {"   -3", f("%5d", -3)},
      {"-3   |", f("%-5d|", -3)},
      {"-0003", f("%05d", -3)},
      {"-0003", f("%.5d", -3)},   // the precision counts the sign
      {"4294967295", f("%u", -1)},
      {"ff FF", f("%x %X", 255, 255)},
      {"0xff 0x0", f("%#x %#x", 255, 0)},
      {"0x000000ff", f("%#08x", 255)},
      {"005", f("%.3x", 5)},
      {"abc ab abc", f("%s %.2s %.0s", "abc", "abc", "abc")},   // precision 0: no limit
      {"  abc|abc  |", f("%5s|%-5s|", "abc", "abc")},
      {"(null)", f("%s", static_cast<const char*>(nullptr))},
      {"A  B", f("%c%3c", 'A', 'B')},
      {"wide wide", f("%ls %S", u"wide", u"wide")},
      {"\x80", f("%lc", 0x20AC)},      // wide character converted to the ANSI code page
      {"100% done", f("%d%% done", 100)},
      {"abc", f("abc%")},              // a lone '%' at the end is dropped
      {"f", f("%f", 1)},               // no floating point: the type is shown as itself
      {"-5000000000 4000000000", f("%I64d %lu", -5000000000LL, 4000000000u)},
      {"Extracting dir\\file", f("Extracting %s", "dir\\file")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(StrFormat, OutputIsCutAt1023Characters) {
  std::string big(2000, 'x');
  struct Case {
    const char* format;
    const char* argument;
    int number;
  };
  const Case cases[] = {
      {"%s", big.c_str(), 0},
      {"ab%s%d", big.c_str(), 12345},
      {"%1030d", nullptr, 5},
      {"%-1030s|", "a", 0},
  };
  for (const Case& c : cases) {
    GuardedPath out;
    int length = c.argument != nullptr ? StrFormat(out.Text, c.format, c.argument, c.number)
                                       : StrFormat(out.Text, c.format, c.number);
    EXPECT_EQ(length, 1023) << c.format;
    EXPECT_EQ(strlen(out.Text), 1023u) << c.format;
    EXPECT_TRUE(out.GuardIntact()) << c.format;
  }
  char exact[kPathSize];
  EXPECT_EQ(StrFormat(exact, "%s", std::string(1023, 'y').c_str()), 1023);
  EXPECT_EQ(exact[1022], 'y');
}

TEST(CompareNoCase, LocaleOrderIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"", "", 0},
      {"a", "b", -1},
      {"b", "A", 1},
      {"ab", "abc", -1},
      {"Setup.EXE", "setup.exe", 0},
      {"\xE9t\xE9", "\xC9T\xC9", 0},            // accented letters pair with their capitals
      {"e", "\xE9", -1},                        // an accent counts after the letters...
      {"\xE9" "a", "eb", -1},                   // ...only when the letters are equal
      {"_x", "ax", -1},                         // punctuation sorts before letters
      {"9", "a", -1},                           // digits before letters
      {"a-b", "ab", -1},                        // the hyphen counts (string sort)
      {"Stra\xDF" "e", "STRASSE", 0},           // sharp s sorts as "ss"
      {"\xE6" "sop", "AESOP", 0},               // the ligature as its two letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.result) << c.a << " / " << c.b;
    EXPECT_EQ(CompareNoCase(c.b, c.a), -c.result) << c.b << " / " << c.a;
  }
}

TEST(CompareNoCaseN, ComparesThePrefixesNeverPastTheEnd) {
  EXPECT_EQ(CompareNoCaseN("abcdef", "ABCxyz", 3), 0);
  EXPECT_EQ(CompareNoCaseN("abcdef", "ABCxyz", 4), -1);
  EXPECT_EQ(CompareNoCaseN("ab", "abc", 3), -1);
  EXPECT_EQ(CompareNoCaseN("__ZOR_data", "__zor_", 6), 0);
  EXPECT_EQ(CompareNoCaseN("x", "y", 0), 0);
  // The prefix bound keeps the comparison inside a buffer without terminator.
  char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(CompareNoCaseN(unterminated, "ABC", 3), 0);
}

bool IsAbsolute(const char* path) {
#ifdef ZOR_WIN32
  return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
         path[2] == '\\';
#else
  return path[0] == '/';
#endif
}

std::string WithSeparators(std::string path) {
#ifndef ZOR_WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(FullPathName, MakesRelativeNamesAbsolute) {
  struct Case {
    const char* src;
    const char* tail;
  };
  const Case cases[] = {
      {"file.txt", "\\file.txt"},
      {"sub\\file.txt", "\\sub\\file.txt"},
      {"a\\b\\..\\c", "\\a\\c"},
      {".\\a\\.\\b", "\\a\\b"},
      {"folder\\", "\\folder\\"},
  };
  for (const Case& c : cases) {
    GuardedPath out;
    FullPathName(c.src, out.Text);
    EXPECT_TRUE(IsAbsolute(out.Text)) << out.Text;
    EXPECT_TRUE(EndsWith(out.Text, WithSeparators(c.tail))) << c.src << " -> " << out.Text;
    EXPECT_TRUE(out.GuardIntact());
  }
  char inPlace[kPathSize] = "x\\y";
  FullPathName(inPlace, inPlace);
  EXPECT_TRUE(IsAbsolute(inPlace));
  EXPECT_TRUE(EndsWith(inPlace, WithSeparators("\\x\\y")));
}

TEST(FullPathName, OverlongNamesAreCopiedCutNeverOverflowing) {
  std::string longName(1500, 'n');
  GuardedPath out;
  FullPathName(longName.c_str(), out.Text);
  EXPECT_EQ(std::string(out.Text), std::string(1023, 'n'));
  EXPECT_TRUE(out.GuardIntact());

  // In place, a name that cannot be resolved stays as it was.
  char inPlace[kPathSize];
  memset(inPlace, 'm', kPathSize - 1);
  inPlace[kPathSize - 1] = 0;
  FullPathName(inPlace, inPlace);
  EXPECT_EQ(std::string(inPlace), std::string(1023, 'm'));
}

}  // namespace
