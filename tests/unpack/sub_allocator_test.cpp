// The PPM model memory: size classes, the 7/8 split, the order in which
// requests are served, and merging of free blocks. (The oracle tests of
// ppm_model_test.cpp show the whole model exact; these point at the piece
// that breaks.)
#include <gtest/gtest.h>

#include <vector>

#include "unpack/sub_allocator.h"

namespace {

const uint32_t kUnit = SubAllocator::kUnitSize;

// A block in use starts with a nonzero 16-bit value (a context's symbol
// count, a symbol with its frequency); merging relies on it.
uint32_t Use(SubAllocator& memory, uint32_t ref) {
  if (ref != 0) {
    memory.At(ref)[0] = 1;
    memory.At(ref)[1] = 0;
  }
  return ref;
}

// Takes every unit not handed out yet, as contexts from the top down.
std::vector<uint32_t> TakeAllContexts(SubAllocator& memory) {
  std::vector<uint32_t> contexts;
  while (memory.HiUnit != memory.LoUnit) contexts.push_back(Use(memory, memory.AllocContext()));
  return contexts;
}

TEST(SubAllocatorTest, HasThirtyEightSizeClassesUpTo128Units) {
  const uint8_t expected[38] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,
                                32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80,
                                84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (uint32_t i = 0; i < 38; i++) EXPECT_EQ(SubAllocator::IndexToUnits(i), expected[i]) << i;
  // Each request goes to the smallest class that holds it.
  const uint32_t units[] = {1, 4, 5, 6, 7, 13, 15, 16, 25, 29, 127, 128};
  const uint32_t index[] = {0, 3, 4, 4, 5, 8, 8, 9, 12, 13, 37, 37};
  for (int i = 0; i < 12; i++) EXPECT_EQ(SubAllocator::UnitsToIndex(units[i]), index[i]) << units[i];
}

TEST(SubAllocatorTest, GivesSevenEighthsInWholeUnitsToTheUnitsArea) {
  const struct {
    uint32_t Size;
    uint32_t UnitsStart;
  } cases[] = {
      {1u << 20, (1u << 20) - 84 * ((1u << 20) / 96)},   // 131128
      {2048, 2048 - 84 * 21},                            // 284
      {100001, 100001 - 84 * 1041},                      // odd size: 12557
      {256u << 20, (256u << 20) - 84 * ((256u << 20) / 96)},
  };
  for (const auto& c : cases) {
    SubAllocator memory;
    ASSERT_TRUE(memory.Allocate(c.Size));
    EXPECT_EQ(memory.UnitsStart, c.UnitsStart);
    EXPECT_EQ(memory.LoUnit, c.UnitsStart);
    EXPECT_EQ(memory.HiUnit, c.Size);   // the units area ends at start + size
    EXPECT_EQ(memory.Text, 0u);
  }
  SubAllocator tooSmall;
  EXPECT_FALSE(tooSmall.Allocate(SubAllocator::kMinSize - 1));
}

// Contexts from the top down, symbol arrays from the bottom up; when they
// meet: a free block of the class, a larger one split, then the room above
// the text area, used only while the block is strictly smaller than it.
TEST(SubAllocatorTest, ServesRequestsInVariantHsOrder) {
  SubAllocator memory;
  ASSERT_TRUE(memory.Allocate(2048));   // 147 units from 284 to 2048
  EXPECT_EQ(memory.AllocContext(), 2048 - kUnit);
  EXPECT_EQ(memory.AllocUnits(5), 284u);   // class of 6 units
  EXPECT_EQ(memory.LoUnit, 284 + 6 * kUnit);
  // A freed array serves the next request of its class before fresh units.
  memory.FreeUnits(284, 6);
  EXPECT_EQ(memory.AllocUnits(6), 284u);

  std::vector<uint32_t> contexts = TakeAllContexts(memory);
  EXPECT_EQ(contexts.back(), 284 + 6 * kUnit);

  // A free 6-unit block is split for a 1-unit context: the context takes its
  // head, the tail (5 units) goes back as 4 + 1.
  memory.FreeUnits(284, 6);
  EXPECT_EQ(memory.AllocContext(), 284u);
  EXPECT_EQ(memory.AllocUnits(4), 284 + kUnit);
  EXPECT_EQ(memory.AllocContext(), 284 + 5 * kUnit);

  // Nothing free: room above the text area.
  memory.Text = 100;
  uint32_t ref;
  uint32_t taken = 0;
  while ((ref = memory.AllocUnits(2)) != 0) {
    EXPECT_EQ(ref, memory.UnitsStart);
    taken++;
  }
  EXPECT_EQ(taken, (284u - 100 - 1) / (2 * kUnit));
  EXPECT_LE(memory.UnitsStart - memory.Text, 2 * kUnit);
}

// Once the units are used up, a request without a free block of its class
// takes the smallest larger class that has one, passing over classes that
// had blocks and were emptied again, and the pieces of each split serve the
// next requests.
TEST(SubAllocatorTest, SplitsTheSmallestLargerFreeBlockAfterListsRanEmpty) {
  SubAllocator memory;
  ASSERT_TRUE(memory.Allocate(2048));
  std::vector<uint32_t> contexts = TakeAllContexts(memory);
  memory.Text = memory.UnitsStart - 1;   // no room above the text area
  EXPECT_EQ(memory.AllocContext(), 0u);  // (the first search merged nothing)

  const uint32_t two = contexts[21];    // units contexts[21..20]
  const uint32_t four = contexts[13];   // units contexts[13..10]
  const uint32_t six = contexts[5];     // units contexts[5..0]
  memory.FreeUnits(two, 2);
  memory.FreeUnits(six, 6);
  memory.FreeUnits(four, 4);
  EXPECT_EQ(memory.AllocUnits(2), two);   // its own class; that list is empty now
  EXPECT_EQ(memory.AllocUnits(4), four);

  const struct {
    uint32_t Units;
    uint32_t Ref;
  } requests[] = {
      {1, six},               // the 6-unit block; its tail of 5 goes back as 4 + 1
      {2, six + kUnit},       // the 4-unit tail split again: 2 + 2 ...
      {2, six + 3 * kUnit},   // ... and the other half from its list
      {1, six + 5 * kUnit},   // the last unit
      {1, 0},                 // nothing left anywhere
      {3, 0},
  };
  for (const auto& r : requests) EXPECT_EQ(memory.AllocUnits(r.Units), r.Ref) << r.Units;
}

// The first search after a reset merges free blocks: two freed neighbours
// serve a request for two units.
TEST(SubAllocatorTest, MergesNeighbouringFreeBlocksAtTheFirstSearch) {
  SubAllocator memory;
  ASSERT_TRUE(memory.Allocate(2048));
  std::vector<uint32_t> contexts = TakeAllContexts(memory);
  const uint32_t low = contexts[40], high = contexts[39];   // high = low + 12
  ASSERT_EQ(high, low + kUnit);
  memory.FreeUnits(high, 1);
  memory.FreeUnits(low, 1);
  EXPECT_EQ(memory.AllocUnits(2), low);
  // The next search falls back to the room above the text area instead of
  // merging again (that waits for 255 such fallbacks).
  memory.FreeUnits(contexts[10], 1);
  memory.FreeUnits(contexts[11], 1);
  const uint32_t unitsStart = memory.UnitsStart;
  EXPECT_EQ(memory.AllocUnits(2), unitsStart - 2 * kUnit);
}

TEST(SubAllocatorTest, KeepsTheMemoryForTheSameSize) {
  SubAllocator memory;
  ASSERT_TRUE(memory.Allocate(1 << 20));
  ASSERT_TRUE(memory.Allocate(1 << 20));
  EXPECT_EQ(memory.AllocationCount(), 1u);
  ASSERT_TRUE(memory.Allocate(2 << 20));
  EXPECT_EQ(memory.AllocationCount(), 2u);
}

}  // namespace
