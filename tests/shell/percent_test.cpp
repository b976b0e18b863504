#include <gtest/gtest.h>

#include "shell/percent.h"

namespace {

struct PercentCase {
  uint32_t done, total, percent;
};

TEST(Percent, Table) {
  const PercentCase cases[] = {
      {0, 0, 0},          {5, 0, 0},           {0, 10, 0},         {5, 10, 50},
      {10, 10, 100},      {11, 10, 100},       {1, 3, 33},         {2, 3, 66},
      {1000000, 2000000, 50},                  // at the limit: no scaling, no overflow
      {1000001, 2000002, 50},                  // scaled by 256 first
      {4294967295u, 4294967295u, 100},         // would overflow without scaling
      {3000000000u, 4000000000u, 75},
      {2000000, 255, 0},                       // the total scales down to 0
  };
  for (const PercentCase& c : cases) {
    EXPECT_EQ(Percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

}  // namespace
