// Entry selection by the option's mask lists.
#include "extract/selection.h"

#include "platform/charset.h"

#include <gtest/gtest.h>

namespace {

TEST(SelectionTest, IncludeExcludeAndRequire) {
  struct Case {
    const char* include;
    const char* exclude;
    const char* require;
    const char* name;
    uint32_t index;
    bool exact;
  } cases[] = {
      {"*", nullptr, nullptr, "a\\b.txt", 1, false},
      {"*", nullptr, nullptr, "*", 1, true},
      {"dir", nullptr, nullptr, "dir\\x.txt", 1, false},       // a folder selects its contents
      {"DIR\\X.TXT", nullptr, nullptr, "dir\\x.txt", 1, true},  // case is ignored
      {"*.txt", nullptr, nullptr, "dir\\x.bin", 0, false},
      {"*", "*.tmp", nullptr, "a.tmp", 0, false},
      {"*", "..\\*.tmp", nullptr, "a.tmp", 0, false},           // masks are compared in safe form
      {"*", nullptr, "keep\\*", "other\\a", 0, false},
      {"*", nullptr, "keep\\*", "keep\\a", 1, false},
      {"*", nullptr, nullptr, "dir\\__zor_hidden", 0, false},  // never selected
  };
  for (const Case& c : cases) {
    ExtractOptions options;
    options.IncludeMasks.Add(c.include);
    if (c.exclude) options.ExcludeMasks.Add(c.exclude);
    if (c.require) options.RequireMasks.Add(c.require);
    bool exact = !c.exact;
    EXPECT_EQ(MatchEntry(options, c.name, &exact), c.index) << c.include << " / " << c.name;
    if (c.index != 0) {
      EXPECT_EQ(exact, c.exact) << c.name;
    }
  }
}

TEST(SelectionTest, FirstMatchingMaskGivesTheIndex) {
  ExtractOptions options;
  options.IncludeMasks.Add("*.doc");
  options.IncludeMasks.Add("b.txt");
  options.IncludeMasks.Add("*");
  bool exact = false;
  EXPECT_EQ(MatchEntry(options, "b.txt", &exact), 2u);
  EXPECT_TRUE(exact);
  EXPECT_EQ(MatchEntry(options, "c.bin", nullptr), 3u);
  ExtractOptions none;
  EXPECT_EQ(MatchEntry(none, "a", nullptr), 0u);
}

TEST(SelectionTest, ReservedNamesAreNeverSelected) {
  struct MatchCase {
    const char* mask;
    const char* name;
    bool match;
  };
  const MatchCase cases[] = {
      {"*", "__zor_data", false},
      {"*", "__ZOR_Data.bin", false},
      {"*.*", "docs\\__Zor_x", false},
      {"docs", "docs\\__zor_x", false},     // not even through its folder
      {"__zor_x", "__zor_x", false},        // nor by its own name
      {"__zor_*", "__zor_x", false},
      // Only the last part counts, and only as a prefix.
      {"*", "__zor_\\file", true},
      {"*", "_zor_x", true},
      {"*", "x__zor_", true},
      {"*", "__zo", true},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(MatchName(c.mask, c.name), c.match) << c.mask << " / " << c.name;
}

TEST(SelectionTest, ReservedPrefixIsFoundAfterDoubleByteCharacters) {
  SetLeadByteRangeForTesting(0x81, 0x9F);
  // 0x81 '\' is one character: the name has no folder, so its last part
  // does not start with "__zor_".
  EXPECT_TRUE(MatchName("*", "\x81\\__zor_"));
  EXPECT_FALSE(MatchName("*", "\x95x\\__zor_"));
  BuildLeadByteTable();
}

}  // namespace
