// Wildcard matching and entry selection by mask.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/strings.h"

namespace {

struct MatchCase {
  const char* mask;
  const char* name;
  bool match;
};

TEST(WildcardMatch, MasksAgainstNames) {
  const MatchCase cases[] = {
      // A lone star and "*.*" match everything, also names without a dot.
      {"*", "readme", true},
      {"*", "", true},
      {"*.*", "readme", true},
      {"*.*", "setup.exe", true},
      {"*.*", "", true},
      // "*." means "no extension".
      {"*.", "readme", true},
      {"*.", "readme.", true},
      {"*.", "readme.txt", false},
      // A trailing ".*" or "." accepts the name without extension.
      {"abc.*", "abc", true},
      {"abc.*", "abc.txt", true},
      {"abc.*", "abcd", false},
      {"abc.", "abc", true},
      {"abc.", "abc.", true},
      {"abc.", "abcx", false},
      // "?" is exactly one character.
      {"?", "", false},
      {"a?", "a", false},
      {"a?c", "abc", true},
      {"???", "ab", false},
      {"???", "abc", true},
      // "*.ext" compares extensions; with more dots the last one decides.
      {"*.txt", "a.txt", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "atxt", false},
      {"*.txt", "a.tx", false},
      {"*.tx?", "a.b.txt", true},
      // General searches.
      {"a*", "a", true},
      {"a*c", "ac", true},
      {"a*c", "abbbc", true},
      {"a*c", "abbbcd", false},
      {"*a*b", "xaxb", true},
      {"*a*b", "xbxa", false},
      {"set*.e?e", "setup.exe", true},
      {"set*.e?e", "set.exe", true},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      // Case is ignored per byte, accented letters included.
      {"SETUP.EXE", "setup.exe", true},
      {"\xC9T\xC9*", "\xE9t\xE9.txt", true},
      {"e*", "\xE9t\xE9", false},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match) << c.mask << " / " << c.name;
}

TEST(WildcardMatch, ManyStarsStayFast) {
  // Each star would multiply the positions to try without the record of
  // failed positions; these masks finish at once with it.
  std::string name(300, 'a');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str()));
  EXPECT_TRUE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", name.c_str()));
  EXPECT_FALSE(WildcardMatch("*?*?*?*?*?*?*?*?*?*?*?*?*?*?*.b", (name + ".a").c_str()));
  // A mask of thousands of stars needs no deep recursion.
  std::string stars(3000, '*');
  EXPECT_FALSE(WildcardMatch((stars + "b").c_str(), std::string(1000, 'a').c_str()));
  EXPECT_TRUE(WildcardMatch((stars + "b").c_str(), (std::string(3000, 'a') + "b").c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MatchPathMask, SelectsEntriesByMask) {
  const MatchCase cases[] = {
      // The mask names a folder: everything below it.
      {"docs", "docs\\readme.txt", true},
      {"DOCS", "docs/sub/readme.txt", true},
      {"docs", "docs", true},
      {"docs", "docsx\\readme.txt", false},
      {"docs\\", "docs\\readme.txt", true},
      // Without wildcards the folder must be the same.
      {"docs\\readme.txt", "docs\\README.TXT", true},
      {"readme.txt", "readme.txt", true},
      {"readme.txt", "docs\\readme.txt", false},
      {"docs\\readme.txt", "other\\readme.txt", false},
      // A wildcard in the last part: that folder and all folders below it.
      {"*.txt", "a.txt", true},
      {"*.txt", "docs\\deep\\a.txt", true},
      {"docs\\*.txt", "docs\\a.txt", true},
      {"docs\\*.txt", "docs\\sub\\a.txt", true},
      {"docs\\*.txt", "other\\a.txt", false},
      {"docs\\*.txt", "docs\\a.doc", false},
      {"C:*.txt", "c:a.txt", true},
      // A wildcard in the folder part: the whole name against the whole mask.
      {"d?cs\\*.txt", "docs\\a.txt", true},
      {"d?cs\\*.txt", "docs\\sub\\a.txt", true},
      {"*\\a.txt", "docs\\a.txt", true},
      {"*\\a.txt", "a.txt", false},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(MatchPathMask(c.mask, c.name), c.match) << c.mask << " / " << c.name;
}

TEST(MatchPathMask, MaskLongerThanTheNameIsNotReadPastTheName) {
  // The soft hyphen is ignored by the locale comparison, so the first two
  // bytes of both compare equal; the byte after the mask's length must not be
  // read from the shorter name. A heap copy lets the sanitizer see it.
  char* name = new char[3];
  memcpy(name, "ab", 3);
  EXPECT_FALSE(MatchPathMask("ab\xAD", name));
  delete[] name;
}

TEST(MatchPathMask, HostileLengthsAreCutNotOverflowed) {
  std::string deep;
  for (int i = 0; i < 400; i++) deep += "dir\\";
  std::string name = deep + "file.txt";
  EXPECT_TRUE(MatchPathMask("*.txt", name.c_str()));
  EXPECT_TRUE(MatchPathMask(name.c_str(), name.c_str()));
  EXPECT_TRUE(MatchPathMask((deep + "*.txt").c_str(), name.c_str()));
  EXPECT_FALSE(MatchPathMask((deep + "*.doc").c_str(), name.c_str()));
  std::string flat(5000, 'x');
  EXPECT_TRUE(MatchPathMask("x*", flat.c_str()));
  EXPECT_FALSE(MatchPathMask(flat.c_str(), "x"));
}

class MatchPathMaskDoubleByte : public ::testing::Test {
 protected:
  void SetUp() override { SetLeadByteRangeForTesting(0x81, 0x9F); }
  void TearDown() override { BuildLeadByteTable(); }
};

TEST_F(MatchPathMaskDoubleByte, TrailByteBackslashIsNoFolderSeparator) {
  // 0x81 '\' is one character: the name has no folder.
  EXPECT_TRUE(MatchPathMask("*.txt", "\x81\\a.txt"));
  EXPECT_FALSE(MatchPathMask("a.txt", "\x81\\a.txt"));   // not in a folder "\x81"
}

}  // namespace
