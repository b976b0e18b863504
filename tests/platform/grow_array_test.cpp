// GrowArray: the growth rule, contents across reallocation, and exhaustion.
#include "platform/grow_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GrowArray, CapacityGrowsByAQuarterPlus32) {
  GrowArray<uint8_t> bytes;
  std::vector<size_t> capacities;
  for (int i = 0; i < 184; i++) {
    bytes.Push(static_cast<uint8_t>(i));
    if (capacities.empty() || capacities.back() != bytes.CapacityOf()) capacities.push_back(bytes.CapacityOf());
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{32, 72, 122, 184}));
  bytes.Push(0);
  EXPECT_EQ(bytes.CapacityOf(), 184u + 46 + 32);
}

TEST(GrowArray, LargeGrowthTakesExactlyWhatIsNeeded) {
  struct Case {
    size_t first, second, capacity;
  };
  const Case cases[] = {
      {10, 0, 32},      // small: the 32-element step
      {10, 23, 72},     // 33 needed: 32 + 8 + 32
      {100, 0, 100},    // more than a step: exactly the need
      {100, 1, 157},    // then 100 + 25 + 32
      {100, 500, 600},  // a big jump again takes the need
  };
  for (const Case& c : cases) {
    GrowArray<uint32_t> values;
    values.Grow(c.first);
    values.Grow(c.second);
    EXPECT_EQ(values.CapacityOf(), c.capacity) << c.first << "+" << c.second;
    EXPECT_EQ(values.Size(), c.first + c.second);
  }
}

TEST(GrowArray, ContentsSurviveGrowthAndClearFreesAll) {
  GrowArray<WChar> units;
  for (int i = 0; i < 1000; i++) units.Push(static_cast<WChar>(i * 7));
  for (int i = 0; i < 1000; i++) ASSERT_EQ(units[i], static_cast<WChar>(i * 7));
  const WChar more[3] = {1, 2, 3};
  units.Append(more, 3);
  EXPECT_EQ(units[1002], 3);
  units.Clear();
  EXPECT_EQ(units.Size(), 0u);
  EXPECT_EQ(units.CapacityOf(), 0u);
  EXPECT_EQ(units.Begin(), nullptr);
  units.Push(9);   // usable again after Clear
  EXPECT_EQ(units[0], 9);
}

TEST(GrowArrayDeathTest, ImpossibleGrowthEndsWithMemoryError) {
  // A count that would wrap the byte size must not turn into a small block.
  EXPECT_EXIT(
      {
        GrowArray<uint32_t> values;
        values.Grow(4);
        values.Grow(SIZE_MAX / 4);
      },
      ::testing::ExitedWithCode(8), "");
}

}  // namespace
