/*
 * Checks the rule that a pet counts as covered when its centre lies inside one of the covered
 * rectangles, however much of the rest overlaps. A table of pet rectangles is tested against one
 * covered monitor, then a pet against an empty list.
 */
#include "pets/step_aside.h"

#include <gtest/gtest.h>

#include <vector>

namespace zindle {
namespace {

using platform::IntRect;

// The pet is 170 wide, so x = 1835 puts its centre at 1920, the first covered column, and 1834
// puts it at 1919. Vertically 984 + 96 = 1080 is already one past the last row.
TEST(CentreIsCovered, ThePetsCentreDecidesAndEdgesCountForTheMonitorOnTheRight) {
  const std::vector<IntRect> right_monitor = {{1920, 0, 1920, 1080}};
  const struct {
    const char* proves;
    IntRect pet;
    bool covered;
  } cases[] = {
      {"wholly on the covered monitor", {2000, 100, 170, 192}, true},
      {"mostly on the other one", {1800, 100, 170, 192}, false},
      {"centre on the shared edge", {1835, 100, 170, 192}, true},
      {"centre one pixel left of it", {1834, 100, 170, 192}, false},
      {"centre on the bottom edge, which is past the monitor", {2000, 984, 170, 192}, false},
      {"off every monitor", {-500, -500, 170, 192}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(centre_is_covered(c.pet, right_monitor), c.covered) << c.proves;
  EXPECT_FALSE(centre_is_covered({2000, 100, 170, 192}, {})) << "nothing covered";
}

}  // namespace
}  // namespace zindle
