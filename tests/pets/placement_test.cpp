/*
 * Checks where a pet window is placed and how its coordinates are converted. The placement cases
 * run tables of tray rectangles and monitors through a function that takes both as arguments,
 * while the session and window cases first set up the headless platform, whose state is shared and
 * is therefore reset at their start. The random draws are judged by their statistics because they
 * take no seed here. The window cases create a pet, move it, and read the result back from the
 * headless record of its window.
 */
#include "pets/placement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/random.h"
#include "pets/pet_window.h"
#include "platform/headless/headless.h"

namespace zindle {
namespace {

using platform::IntPoint;
using platform::IntRect;
using platform::Monitor;

// Both limits appear as inputs and as expected results, since the code under test clamps at them
// instead of wrapping.
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

const Monitor SCREEN{{0, 0, 1920, 1080}, true, 96.0};

TEST(ReadyPetPosition, AboveTheTrayOrInTheCornerAndAlwaysOnItsMonitor) {
  // 120 dpi is a scale of 1.25, which makes the pet 212.5 x 240 and so brings rounding into the
  // cases that use this monitor.
  const Monitor right{{1920, 0, 1920, 1080}, false, 120.0};
  struct Case {
    const char* proves;
    std::optional<IntRect> tray;
    std::vector<Monitor> monitors;
    IntPoint expected;
  };
  // The numbers follow from a 170 x 192 pet at 96 dpi. Above the tray: 1800 + 12 - 85 = 1727 and
  // 1040 - 192 - 6 = 842. In the corner at 144 dpi the pet is 255 x 288 with a 36 pixel margin:
  // 1920 - 255 - 36 = 1629 and 1080 - 288 - 36 = 756. At 120 dpi the gap of 7.5 rounds to 8: 1040
  // - 240 - 8 = 792.
  const std::vector<Case> cases = {
      {"just above the tray icon", IntRect{1800, 1040, 24, 40}, {SCREEN}, {1727, 842}},
      {"bottom-right corner without a tray rectangle, at 150 %",
       std::nullopt,
       {Monitor{{0, 0, 1920, 1080}, true, 144.0}},
       {1629, 756}},
      {"a tray at the top edge is clamped to the monitor's top", IntRect{1800, 0, 24, 40}, {SCREEN}, {1727, 0}},
      {"the monitor holding the tray's centre, with its scale (halves round away from zero)",
       IntRect{3700, 1040, 24, 40},
       {SCREEN, right},
       {3606, 792}},
      {"a centre on a shared edge belongs to the right monitor",
       IntRect{1910, 1040, 20, 40},
       {SCREEN, right},
       {1920, 792}},
      {"a tray outside every monitor falls back to the primary one",
       IntRect{5000, 5000, 20, 20},
       {right, SCREEN},
       {1750, 888}},
      {"no primary monitor: the first", std::nullopt, {Monitor{{100, 50, 800, 600}, false, std::nullopt}}, {706, 434}},
      {"a monitor smaller than the pet keeps it at the monitor's corner",
       std::nullopt,
       {Monitor{{10, 20, 100, 100}, true, 96.0}},
       {10, 20}},
      {"sums saturate at the i32 limits",
       std::nullopt,
       {Monitor{{I32_MAX - 100, I32_MAX - 100, 1000, 1000}, true, 96.0}},
       {I32_MAX - 100, I32_MAX - 100}},
      {"a tray at the lowest i32 position", IntRect{I32_MIN, I32_MIN, 40, 40}, {SCREEN}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ready_pet_position(c.tray, c.monitors), c.expected) << c.proves;
  }
}

TEST(SessionPosition, StaysInTheFixedRangesWhateverTheMonitors) {
  platform::headless::reset();
  platform::headless::set_monitors({Monitor{{0, 0, 1366, 768}, true, 96.0}});
  for (int i = 0; i < 2000; ++i) {
    const IntPoint p = random_session_position();
    ASSERT_TRUE(p.x >= SESSION_X_MIN && p.x <= SESSION_X_MAX && p.y >= SESSION_Y_MIN && p.y <= SESSION_Y_MAX);
  }
}

// Each of the three counts has a standard deviation of about 82, so a tolerance of 500 is some six
// deviations and a fair generator practically never fails.
TEST(RandomDraws, UnbiasedAndInRange) {
  EXPECT_EQ(unbiased_index(1), 0u);
  EXPECT_EQ(uniform_between(5, 5), 5);
  std::array<int, 3> counts{};
  for (int i = 0; i < 30000; ++i) ++counts[unbiased_index(3)];
  for (int count : counts) EXPECT_NEAR(count, 10000, 500);
  bool below_zero = false, above_zero = false;
  for (int i = 0; i < 64; ++i) {
    // This range holds 2^32 values, a count that does not fit in 32 bits. With 64 draws, missing
    // one sign altogether is about as likely as 2^-63.
    const std::int32_t value = uniform_between(I32_MIN, I32_MAX);
    below_zero = below_zero || value < 0;
    above_zero = above_zero || value > 0;
  }
  EXPECT_TRUE(below_zero && above_zero) << "the whole i32 range";
}

TEST(PetWindowGeometry, FloatToI32TruncatesAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  // Fractions are cut towards zero, so -1.9 gives -1. NaN has no nearest integer and maps to 0.
  const std::vector<std::pair<double, std::int32_t>> cases = {
      {std::nan(""), 0},       {1.9, 1},       {-1.9, -1},      {1e10, I32_MAX},
      {-1e10, I32_MIN},        {inf, I32_MAX}, {-inf, I32_MIN}, {2147483647.5, I32_MAX},
      {-2147483648.7, I32_MIN}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(saturating_i32(value), expected) << value;
}

TEST(PetWindowGeometry, MoveToAndLocalCoordinates) {
  platform::headless::reset();
  platform::headless::set_window_scale(2.0);
  auto pet = PetWindow::create("s", "zindlemesh", {100, 200}, Clock::now());
  ASSERT_TRUE(pet);
  const auto* window = platform::headless::window(pet->window.id());
  EXPECT_EQ(window->spec.title, "Zindle");
  EXPECT_EQ(window->spec.logical_width, 170);
  EXPECT_EQ(window->spec.logical_height, 192);
  EXPECT_FALSE(window->visible) << "created hidden";
  EXPECT_EQ(window->styles_applied, 1);
  EXPECT_EQ(pet->frame.width, 2);

  // The screen offset from the window's corner is (50, 50), and dividing by the scale of 2 gives
  // 25 logical units.
  const auto local = local_position(*pet, {150, 250});
  ASSERT_TRUE(local);
  EXPECT_DOUBLE_EQ(local->x, 25);
  EXPECT_DOUBLE_EQ(local->y, 25);

  move_to(*pet, std::nan(""), std::nan(""));
  EXPECT_EQ(window->position, (IntPoint{0, 0}));
  move_to(*pet, -3.7, 1e12);
  EXPECT_EQ(window->position, (IntPoint{-3, I32_MAX}));

  // The id is copied first because the pet that owns the window is gone after the reset.
  const platform::WindowId id = pet->window.id();
  pet.reset();
  EXPECT_EQ(platform::headless::window(id), nullptr) << "dropping the pet destroys its window";
}

}  // namespace
}  // namespace zindle
