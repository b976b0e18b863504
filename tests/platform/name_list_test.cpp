// NameList: order, pairing of UTF-16 forms, rewind, and bounded copies.
#include "platform/name_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One name as read back. hasWide tells a missing UTF-16 form apart from one that would read as
// empty.
struct Entry {
  std::string narrow;
  bool hasWide;
  std::u16string wide;
};

// Reads from the current position until Next returns false, so calling this again needs a Rewind
// first.
std::vector<Entry> ReadAll(NameList& list) {
  std::vector<Entry> entries;
  const char* narrow;
  const WChar* wide;
  while (list.Next(&narrow, &wide))
    entries.push_back({narrow, wide != nullptr, wide != nullptr ? std::u16string(wide) : std::u16string()});
  return entries;
}

// Lets EXPECT_EQ and std::equal compare entries field by field.
bool operator==(const Entry& a, const Entry& b) {
  return a.narrow == b.narrow && a.hasWide == b.hasWide && a.wide == b.wide;
}

TEST(NameList, ReturnsNamesInOrderWithTheirOwnUtf16Forms) {
  NameList list;
  // Add returns where the narrow name starts, counting each earlier name plus its terminator.
  // "first" takes 6, so "second" starts at 6 and "third" at 13. The empty name at 19 takes 1,
  // putting "fifth" at 20.
  EXPECT_EQ(list.Add("first", u"First\u00E9"), 0u);
  EXPECT_EQ(list.Add("second"), 6u);
  EXPECT_EQ(list.Add("third", u""), 13u);   // an empty UTF-16 form counts as none
  EXPECT_EQ(list.Add("", u"empty narrow"), 19u);
  EXPECT_EQ(list.Add("fifth", u"Fifth"), 20u);
  EXPECT_EQ(list.Count(), 5u);

  const std::vector<Entry> expected = {
      {"first", true, u"First\u00E9"}, {"second", false, u""}, {"third", false, u""},
      {"", true, u"empty narrow"},     {"fifth", true, u"Fifth"},
  };
  EXPECT_EQ(ReadAll(list), expected);
  // At the end, Next stores null in the narrow pointer, and a null UTF-16 pointer argument is
  // accepted.
  const char* narrow = "unchanged";
  EXPECT_FALSE(list.Next(&narrow, nullptr));
  EXPECT_EQ(narrow, nullptr);

  // Rewind reads from the first name again, with the same pairing.
  list.Rewind();
  EXPECT_EQ(ReadAll(list), expected);
}

// Only every third name has a UTF-16 form, so reading must skip the missing ones to keep each form
// with its own name. 500 names also make the storage grow.
TEST(NameList, PairingSurvivesSkippedUtf16FormsAndGrowth) {
  NameList list;
  std::vector<Entry> expected;
  for (int i = 0; i < 500; i++) {
    std::string name = "name" + std::to_string(i);
    if (i % 3 == 0) {
      std::u16string wide = u"wide" + std::u16string(name.begin(), name.end());
      list.Add(name.c_str(), wide.c_str());
      expected.push_back({name, true, wide});
    } else {
      list.Add(name.c_str());
      expected.push_back({name, false, u""});
    }
  }
  // Reading only the narrow names still keeps the UTF-16 forms in step.
  for (int i = 0; i < 10; i++) EXPECT_EQ(std::string(list.NextNarrow()), expected[i].narrow);
  std::vector<Entry> rest = ReadAll(list);
  // 500 names minus the 10 read through NextNarrow.
  ASSERT_EQ(rest.size(), 490u);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + 10));
  EXPECT_EQ(list.NextNarrow(), nullptr);
}

// NextCopy writes at most size minus one characters plus a terminator into each buffer.
TEST(NameList, NextCopyCutsLongNamesToTheBuffer) {
  NameList list;
  list.Add("abcdef", u"uvwxyz");
  list.Add("plain");
  list.Add("ok", u"OK");

  char narrow[8];
  WChar wide[8];
  memset(narrow, '#', sizeof(narrow));
  for (WChar& u : wide) u = u'#';
  // Size 4 holds three characters and the terminator: "abc" and "uvw".
  ASSERT_TRUE(list.NextCopy(narrow, wide, 4));
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(std::u16string(wide), u"uvw");
  EXPECT_EQ(narrow[4], '#');   // nothing beyond the given size
  EXPECT_EQ(wide[4], u'#');

  ASSERT_TRUE(list.NextCopy(narrow, wide, 8));
  EXPECT_STREQ(narrow, "plain");
  EXPECT_EQ(wide[0], 0);   // no UTF-16 form: an empty string

  // A null narrow buffer makes NextCopy fail without moving on. A null UTF-16 buffer is accepted.
  EXPECT_FALSE(list.NextCopy(nullptr, wide, 8));   // no narrow buffer: nothing read...
  ASSERT_TRUE(list.NextCopy(narrow, nullptr, 8));  // ...so "ok" is still next
  EXPECT_STREQ(narrow, "ok");
  EXPECT_FALSE(list.NextCopy(narrow, wide, 8));
}

TEST(NameList, OverlongNamesNeverOverflowAPathBuffer) {
  NameList list;
  std::string longName(5000, 'n');
  std::u16string longWide(5000, u'w');
  list.Add(longName.c_str(), longWide.c_str());
  // Guard arrays right after each kPathSize buffer catch any write past it.
  struct {
    char narrow[kPathSize];
    char guard[8];
  } narrow;
  struct {
    WChar wide[kPathSize];
    WChar guard[8];
  } wide;
  memset(narrow.guard, 'G', sizeof(narrow.guard));
  for (WChar& u : wide.guard) u = u'G';
  ASSERT_TRUE(list.NextCopy(narrow.narrow, wide.wide, kPathSize));
  // The 5000-character names come back cut to kPathSize minus one characters.
  EXPECT_EQ(std::string(narrow.narrow), std::string(kPathSize - 1, 'n'));
  EXPECT_EQ(std::u16string(wide.wide), std::u16string(kPathSize - 1, u'w'));
  for (char c : narrow.guard) EXPECT_EQ(c, 'G');
  for (WChar u : wide.guard) EXPECT_EQ(u, u'G');
}

TEST(NameList, ClearEmptiesTheList) {
  NameList list;
  list.Add("a", u"A");
  list.Add("b");
  // Reading one name first shows that Clear also resets the read position.
  list.NextNarrow();
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.NextNarrow(), nullptr);
  // Offsets start again from 0 after Clear.
  EXPECT_EQ(list.Add("c", u"C"), 0u);
  EXPECT_EQ(ReadAll(list), (std::vector<Entry>{{"c", true, u"C"}}));
}

}  // namespace
