// Dialog scaling: reading the catalogue's percentages and the arithmetic on
// rectangles, including values that would collapse or overflow a window.
#include "shell/dialog_scaling.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/message_catalogue.h"

namespace {

struct ScaleCase {
  const char* value;
  int32_t horizontal, vertical;
  bool on;
};

TEST(DialogScale, ParsesPercentages) {
  const ScaleCase cases[] = {
      {"120*110", 120, 110, true},
      {"100*100", 100, 100, false},
      {"100*90", 100, 90, true},
      {"150", 100, 100, false},          // no '*': unscaled
      {"", 100, 100, false},
      {"0*0", 10, 10, true},             // would make a window of no size
      {"*", 10, 10, true},
      {"99999999999999999999*5", 1000, 10, true},   // would wrap round
      {"4294967396*100", 1000, 100, true},           // 2^32 + 100
      {"120x*110", 120, 110, true},      // digits end at the first non-digit
  };
  for (const ScaleCase& c : cases) {
    DialogScale s = ParseDialogScale(c.value);
    EXPECT_EQ(s.Horizontal, c.horizontal) << c.value;
    EXPECT_EQ(s.Vertical, c.vertical) << c.value;
    EXPECT_EQ(s.On, c.on) << c.value;
  }
}

TEST(DialogScale, ComesFromTheTemplatesEntry) {
  std::string block = std::string("**") + "*messages***\n3478d231=\"120*110\"\n";
  ASSERT_TRUE(LoadCatalogueBlock(block.data(), block.size()));
  DialogScale start = DialogScaleFor("STARTDLG");
  DialogScale license = DialogScaleFor("LICENSEDLG");
  ForgetCatalogue();
  EXPECT_TRUE(start.On);
  EXPECT_EQ(start.Horizontal, 120);
  EXPECT_EQ(start.Vertical, 110);
  EXPECT_FALSE(license.On);
  EXPECT_FALSE(DialogScaleFor("STARTDLG").On);
}

TEST(DialogScale, Arithmetic) {
  EXPECT_EQ(ScalePosition(200, 120), 240);
  EXPECT_EQ(ScalePosition(-7, 150), -10);       // toward zero
  EXPECT_EQ(ScalePosition(9, 110), 9);
  EXPECT_EQ(ScalePosition(INT32_MAX, 1000), INT32_MAX);
  EXPECT_EQ(ScalePosition(INT32_MIN, 1000), INT32_MIN);
  EXPECT_EQ(ScaleSize(5, 10), 1);               // never a window of no size
  EXPECT_EQ(ScaleSize(0, 120), 1);
  EXPECT_EQ(ScaleSize(60, 120), 72);
}

}  // namespace
