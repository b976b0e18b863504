// The names of further volumes, in both schemes, step by step.
#include "archive/volume_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/strings.h"

namespace {

// The name after name, or "(refused)" when the next name does not fit.
std::string Next(const std::string& name, bool oldStyle) {
  // The buffer is filled with '#' rather than zeros, so the routine cannot depend on stray zero
  // bytes past the copied name's terminator.
  char buffer[kPathSize];
  std::memset(buffer, '#', sizeof(buffer));
  std::strcpy(buffer, name.c_str());
  if (!NextVolumeName(buffer, oldStyle)) {
    EXPECT_EQ(std::string(buffer), name) << "a refused name stays as it was";
    return "(refused)";
  }
  return buffer;
}

// In the old scheme, 'z' followed by 99 moves on to '{', the next ASCII character, and an
// all-digit 999 moves on to A00. In the new scheme the extension always becomes zor and the number
// carries into an extra digit when needed, as in 99 to 100. When the file name itself has no
// digit, the last digit anywhere in the path is counted up instead, and with no digit at all the
// first character is advanced, so 'C' becomes 'D'.
TEST(NextVolumeNameTest, FollowsBothSchemes) {
  struct Case {
    const char* what;
    const char* name;
    bool oldStyle;
    const char* next;
  } cases[] = {
      // Old scheme: the number lives in the extension.
      {"the module's own name", "C:\\Setup\\setup.exe", true, "C:\\Setup\\setup.z00"},
      {"counting up", "setup.z00", true, "setup.z01"},
      {"a carry", "setup.z09", true, "setup.z10"},
      {"after z99 the first character moves on", "setup.z99", true, "setup.{00"},
      {"a letter moves on", "setup.r99", true, "setup.s00"},
      {"an all-digit extension: 999 gives A00", "setup.999", true, "setup.A00"},
      {"after 899", "setup.899", true, "setup.900"},
      {"\"sfx\" stands for zor", "setup.SFX", true, "setup.z00"},
      {"an empty extension stands for zor", "setup.", true, "setup.z00"},
      {"no dot: .zor appended first", "setup", true, "setup.z00"},
      {"an extension without a count starts one", "setup.dat", true, "setup.d00"},
      {"a one-letter extension", "setup.a", true, "setup.a00"},
      {"a dot in a folder is not an extension", "C:\\my.dir\\setup", true, "C:\\my.dir\\setup.z00"},
      // New scheme: the number before the extension.
      {"part1.exe", "setup.part1.exe", false, "setup.part2.zor"},
      {"part2.zor", "setup.part2.zor", false, "setup.part3.zor"},
      {"part9 gains a digit", "setup.part9.zor", false, "setup.part10.zor"},
      {"part99 gains a digit", "setup.part99.zor", false, "setup.part100.zor"},
      {"part09 keeps its width", "setup.part09.zor", false, "setup.part10.zor"},
      {"the number of NofM", "base.part01of05.zor", false, "base.part02of05.zor"},
      {"a digit before the first dot is not that number", "a1b2.zor", false, "a1b3.zor"},
      {"no dot, new scheme", "disk1", false, "disk2.zor"},
      {"\"sfx\", new scheme", "setup1.sfx", false, "setup2.zor"},
      {"empty extension, new scheme", "setup1.", false, "setup2.zor"},
      // The literal rule reaches outside the file name when it has no digit;
      // the switch then checks what it opened.
      {"a folder with digits", "/home/u/build7/setup.exe", false, "/home/u/build8/setup.zor"},
      {"a digit in a folder beats none in the name", "D:\\v2\\setup.part.exe", false,
       "D:\\v3\\setup.part.zor"},
      {"no digit anywhere changes the first character", "C:\\setup.exe", false, "D:\\setup.zor"},
  };
  for (const Case& c : cases) EXPECT_EQ(Next(c.name, c.oldStyle), c.next) << c.what;
}

// ASSERT stops each chain at the first wrong step, since every later name is derived from the
// previous one.
TEST(NextVolumeNameTest, RunsThroughWholeSequences) {
  // setup.exe, setup.z00 ... setup.z99, then setup.{00.
  std::string name = "setup.exe";
  for (int i = 0; i <= 99; i++) {
    name = Next(name, true);
    char expected[16];
    std::snprintf(expected, sizeof(expected), "setup.z%02d", i);
    ASSERT_EQ(name, expected);
  }
  EXPECT_EQ(Next(name, true), "setup.{00");

  // setup.part1.exe, setup.part2.zor ... setup.part10.zor.
  name = "setup.part1.exe";
  for (int i = 2; i <= 10; i++) {
    name = Next(name, false);
    ASSERT_EQ(name, "setup.part" + std::to_string(i) + ".zor");
  }
}

// Each case is sized against longest = kPathSize - 1. For example, longest - 4 'a' characters plus
// ".zor" is exactly longest and fits, while one more 'a' would need longest + 1.
TEST(NextVolumeNameTest, RefusesNamesThatOutgrowTheBuffer) {
  // Names hold at most kPathSize - 1 bytes.
  const size_t longest = kPathSize - 1;
  struct Case {
    const char* what;
    std::string name;
    bool oldStyle;
    bool fits;
  } cases[] = {
      {"longest name that still takes .zor", std::string(longest - 4, 'a'), true, true},
      {".zor does not fit", std::string(longest - 3, 'a'), true, false},
      {"exe becomes zor at the limit", std::string(longest - 4, 'a') + ".exe", true, true},
      {"an empty extension grows to zor", std::string(longest - 3, 'a') + ".", true, false},
      {"a one-letter extension grows by two", std::string(longest - 3, 'a') + ".x", true, false},
      {"an inserted digit does not fit", std::string(longest - 7, 'a') + ".p9.zor", false, false},
      {"an inserted digit that fits", std::string(longest - 8, 'a') + ".p9.zor", false, true},
  };
  for (const Case& c : cases) {
    ASSERT_LE(c.name.size(), longest) << c.what;
    std::string next = Next(c.name, c.oldStyle);
    EXPECT_EQ(next != "(refused)", c.fits) << c.what;
    // A name that was accepted must still fit the limit.
    EXPECT_LE(next.size(), longest) << c.what;
  }
  // A buffer that already holds more than a name may is left alone.
  char overlong[kPathSize + 8];
  std::memset(overlong, 'a', sizeof(overlong) - 1);
  overlong[sizeof(overlong) - 1] = 0;
  EXPECT_FALSE(NextVolumeName(overlong, true));
  EXPECT_EQ(std::strlen(overlong), sizeof(overlong) - 1);
}

// The result is the index of the last digit of the volume number, with 0 returned when no digit is
// found or the name is empty. For example, in "setup.part12.zor" the '2' sits at index 11.
TEST(FindVolumeNumberTest, PointsAtTheLastDigitOfTheNumber) {
  struct Case {
    const char* name;
    size_t position;
  } cases[] = {
      {"setup.part12.zor", 11},
      {"base.part01of05.zor", 10},
      {"a1b2.zor", 3},
      {"/x7/setup.zor", 2},
      {"setup.zor", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindVolumeNumber(c.name), c.position) << c.name;
}

}  // namespace
