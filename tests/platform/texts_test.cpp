// The string table through LoadText's rotating buffers.
#include "platform/texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LoadText, KnownTextsComeFromTheTable) {
  EXPECT_STREQ(LoadText(101), "Extracting %s");
  EXPECT_STREQ(LoadText(104), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadText(127),
               "Errors encountered while performing the operation\n"
               "Look at the information window for more details");
  EXPECT_STREQ(LoadText(155), "created automatically before extraction.</lI></ul>");
}

TEST(LoadText, AbsentIdsAreEmpty) {
  for (TextId id : {0u, 99u, 122u, 134u, 516u, 523u, 835u, 996u, 1030u, 1110u, 1135u, 1136u, 1137u}) {
    EXPECT_STREQ(LoadText(id), "") << id;
  }
}

// LoadText returns pointers into eight rotating buffers: ids 100 to 107 fill them, so loading 125
// wraps round to the buffer first returned and overwrites its text.
TEST(LoadText, NinthLoadReusesTheFirstBuffer) {
  const char* first = LoadText(100);
  std::string firstCopy = first;
  const char* texts[7];
  for (int i = 0; i < 7; i++) texts[i] = LoadText(101 + i);
  EXPECT_STREQ(first, firstCopy.c_str());   // eight texts live at once
  for (int i = 0; i < 7; i++) EXPECT_NE(texts[i], first);
  const char* ninth = LoadText(125);
  EXPECT_EQ(ninth, first);
  EXPECT_STREQ(first, "Close");
}

// Upper-cases ASCII letters in place and ignores the size, as a translator is handed the loaded
// text to rewrite.
void Shout(char* text, size_t /*size*/) {
  for (char* p = text; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
}

TEST(LoadText, TranslatorRewritesInPlace) {
  SetTextTranslator(Shout);
  EXPECT_STREQ(LoadText(125), "CLOSE");
  // The translator stays set across calls, so it is reset to nullptr to give later loads the
  // table's own text.
  SetTextTranslator(nullptr);
  EXPECT_STREQ(LoadText(125), "Close");
}

}  // namespace
