/*
 * Renders whole pets into headless windows and checks what reaches the frame: its size, the jump's
 * shadow, the lean after window moves, the confetti, and the memory that many pets take. A pet is
 * made at T0, its mood and mood start are set by hand, and render_pet is called with a chosen
 * time, so the animation depends on those two times alone. The tests then read pixels from the
 * pet's own frame or from the headless window's presented copy. The lean is also tested by itself,
 * by feeding update_lean times and positions.
 */
#include "pets/pet_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif

#include "canvas/shapes.h"
#include "figures/pose.h"
#include "platform/headless/headless.h"
#include "sessions/mood_machine.h"

namespace zindle {
namespace {

namespace headless = platform::headless;
using std::chrono::duration;
using std::chrono::duration_cast;

const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

// Turns seconds after T0 into a clock time; the cast drops any fraction below the clock's tick.
Clock::time_point at(double seconds) { return T0 + duration_cast<Clock::duration>(duration<double>(seconds)); }

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }

  // A pet created at T0, with no bubble or title, so the frame shows only the figure.
  PetWindow plain_pet(Mood mood, double mood_began = 0) {
    PetWindow pet = *PetWindow::create("s", "zindlemesh", {400, 300}, T0);
    pet.mood = mood;
    pet.mood_since = at(mood_began);
    pet.bubble_on = false;
    return pet;
  }
  const headless::HeadlessWindow& window_of(const PetWindow& pet) { return *headless::window(pet.window.id()); }
};

// A pixel is four bytes with alpha last, hence x * 4 + 3.
std::uint8_t alpha(const canvas::Pixmap& frame, int x, int y) { return frame.row(y)[x * 4 + 3]; }

TEST_F(FrameTest, FramesFollowTheClientSizeAndAnEmptyClientKeepsThePreviousFrame) {
  PetWindow pet = plain_pet(Mood::Working);
  render_pet(pet, at(1));
  // A reference, so the later checks read the window's present state; the first frame has to be
  // copied to be compared with it.
  const auto& window = window_of(pet);
  EXPECT_EQ(window.present_count, 1);
  EXPECT_EQ(window.frame_width, 170);
  EXPECT_EQ(window.frame_height, 192);
  const std::vector<std::uint8_t> first = window.frame;
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](std::uint8_t byte) { return byte != 0; }));

  headless::set_window_scale(pet.window.id(), 0);  // a client area of 0 x 0
  render_pet(pet, at(2));
  EXPECT_EQ(window.present_count, 2);
  EXPECT_EQ(window.frame, first) << "the previous frame is presented again";

  // After the empty client the frame grows again: 170 x 1.5 is 255 and 192 x 1.5 is 288.
  headless::set_window_scale(pet.window.id(), 1.5);
  render_pet(pet, at(2));
  EXPECT_EQ(window.frame_width, 255);
  EXPECT_EQ(window.frame_height, 288);
}

TEST_F(FrameTest, HappyJumpLiftsTheFigureOffItsWideningShadow) {
  // The shadow's left end in its middle row sits at (170 - W) / 2, W = 62 - 2.5 shift_y.
  const double f = std::exp(-0.9 * 0.275) * 0.62 + 0.38;
  struct Case {
    double since_mood;
    double shadow_left;
  };
  // Take-off, top and landing of one jump: at 0 and 0.55 s the shadow has its resting width.
  for (const Case c : {Case{0, 54}, Case{0.275, 54 - 1.25 * 7 * f}, Case{0.55, 54}}) {
    // All three are rendered at the same time and differ in when the mood began, so only the
    // mood's age can move the shadow.
    PetWindow pet = plain_pet(Mood::Happy, 5 - c.since_mood);
    render_pet(pet, at(5));
    // Scans the shadow's middle row up to the centre column. If nothing is drawn there, left ends
    // at 85 and fails the check; the tolerance of one pixel covers the whole-number scan.
    int left = 0;
    while (left < 85 && alpha(pet.frame, left, 158) == 0) ++left;
    EXPECT_NEAR(left, c.shadow_left, 1.0) << "m = " << c.since_mood;
  }
}

TEST_F(FrameTest, LeanNeedsMovesOfTwoPixels) {
  struct Case {
    int step;  // pixels per frame
    bool leans;
  };
  for (const Case c : {Case{1, false}, Case{-1, false}, Case{2, true}, Case{-3, true}}) {
    PetWindow pet = plain_pet(Mood::Idle);
    platform::IntPoint position{400, 300};
    for (int frame = 0; frame < 10; ++frame) {
      // The window moves before it is rendered. Frame 0 puts it where it already is, so the first
      // real move comes with frame 1.
      platform::move_window(pet.window.id(), position);
      render_pet(pet, at(1 + frame / 30.0));
      position.x += c.step;
    }
    if (c.leans) {
      // The product is positive only if lean and step have the same sign; for a step of -3 the
      // lean must be below -0.1.
      EXPECT_GT(pet.lean.lean * c.step, 0.3) << "leans towards the move, step " << c.step;
    } else {
      EXPECT_EQ(pet.lean.lean, 0) << "step " << c.step;
    }
  }
}

TEST(Lean, EasesInAtMostAFifthOfASecondPerFrameAndFadesAfterTheMoveStops) {
  LeanState state;
  EXPECT_EQ(update_lean(state, 0.0, platform::IntPoint{0, 0}), 0) << "a new pet does not lean";
  // A move of -5 px sets the goal to -0.85, and the lean covers 1 - exp(-dt / 0.18) of the way to
  // it. For 0.1 s that is 0.426, giving about -0.362.
  const double leaning = update_lean(state, 0.1, platform::IntPoint{-5, 0});
  EXPECT_NEAR(leaning, -0.85 * (1 - std::exp(-0.1 / 0.18)), 1e-12);
  // No position counts as no new move, yet the goal still holds 0.4 s after the last one. With the
  // time capped at 0.2 s the lean covers 0.671 of the remaining way and reaches about -0.69.
  const double after_gap = update_lean(state, 0.5, std::nullopt);
  EXPECT_NEAR(after_gap, leaning + (1 - std::exp(-0.2 / 0.18)) * (-0.85 - leaning), 1e-12)
      << "a 0.4 s gap eases like 0.2 s";
  double later = after_gap;
  // The position stays at -5, so no new move is seen. Once the goal is 0, each 0.1 s frame leaves
  // 0.574 of the lean, and the rest of the 30 frames bring it under the tolerance.
  for (int frame = 1; frame <= 30; ++frame) later = update_lean(state, 0.5 + frame * 0.1, platform::IntPoint{-5, 0});
  EXPECT_NEAR(later, 0, 1e-3) << "back upright once the move is 0.6 s old";
}

TEST_F(FrameTest, ConfettiOnlyInDoneTwentySixFlakesInThePaletteInTurn) {
  // d is the time of the frame and m the age of the mood. Both pets get the same pair, and the
  // same pair must go to the flakes and the pose below, or the boxes would not lie where the
  // flakes were drawn.
  const double d = 3.7, m = 1.2;
  PetWindow done = plain_pet(Mood::Done, d - m);
  PetWindow happy = plain_pet(Mood::Happy, d - m);
  render_pet(done, at(d));
  render_pet(happy, at(d));

  const auto flakes = confetti_flakes(d);
  ASSERT_EQ(flakes.size(), 26u);
  const std::uint32_t palette[] = {0xFF4DD9FFu, 0xFFB87AFFu, 0xFFFFE76Eu, 0xFF6EFF9Du, 0xFFFF9BC8u, 0xFF5C9DFFu};
  // The colours repeat after six: flake 6 has the first one again and flake 25 the second.
  for (std::size_t n = 0; n < flakes.size(); ++n) EXPECT_EQ(flakes[n].colour, palette[n % 6]) << n;

  // The figure and its pose are the same in both moods, so the frames differ by the flakes.
  const Pose pose = pose_for_mood(Mood::Done, d, m);
  // Scale 1 fits the 170 x 192 frame of an unscaled window.
  const Transform2 transform = figure_transform(1, done.skin->x_offset(), pose);
  std::vector<canvas::Rect> boxes;
  for (const ConfettiFlake& flake : flakes) {
    // Starts inside out, so the first corner sets all four sides.
    canvas::Rect box{1e9f, 1e9f, -1e9f, -1e9f};
    for (const canvas::Point corner : flake.corners) {
      const canvas::Point p = canvas::apply(transform, corner);
      box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
    }
    boxes.push_back(box);
  }
  // Tells whether pixel (x, y) touches the box of a flake numbered from or higher. The pixel
  // counts as a full square, since a flake's edge may colour it without reaching its centre.
  const auto in_some_box = [&](int x, int y, std::size_t from) {
    for (std::size_t n = from; n < boxes.size(); ++n) {
      const canvas::Rect& b = boxes[n];
      if (x + 1 > b.left && x < b.right && y + 1 > b.top && y < b.bottom) return true;
    }
    return false;
  };
  int differing = 0;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 170; ++x) {
      if (std::equal(done.frame.row(y) + x * 4, done.frame.row(y) + x * 4 + 4, happy.frame.row(y) + x * 4)) continue;
      ++differing;
      EXPECT_TRUE(in_some_box(x, y, 0)) << "a difference outside every flake at " << x << ", " << y;
    }
  }
  // Without this an undrawn confetti would pass, as there would be no difference to find outside
  // the boxes.
  EXPECT_GT(differing, 26 * 4);

  int seen = 0;
  for (std::size_t n = 0; n < boxes.size(); ++n) {
    const canvas::Rect& b = boxes[n];
    const int x = static_cast<int>((b.left + b.right) / 2), y = static_cast<int>((b.top + b.bottom) / 2);
    // Leaves out centres beyond the frame and those that a later flake's box touches, because a
    // later flake may cover the colour being checked.
    if (x < 0 || y < 0 || x >= 170 || y >= 192 || in_some_box(x, y, n + 1)) continue;
    const std::uint8_t* p = done.frame.row(y) + x * 4;
    const canvas::Colour expected = unpack_colour(flakes[n].colour);
    EXPECT_NEAR(p[0], expected.r, 48) << "flake " << n;
    EXPECT_NEAR(p[1], expected.g, 48) << "flake " << n;
    EXPECT_NEAR(p[2], expected.b, 48) << "flake " << n;
    ++seen;
  }
  EXPECT_GT(seen, 15) << "most flakes are seen on their own";
}

#ifdef __linux__
// The second number in statm is the resident size in pages: 2560 pages of 4096 bytes make 10 MB.
// If the file can't be read the result is 0.
double resident_megabytes() {
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Pets are drawn one after another, so the figures' sample grids are shared: a pet costs
// its frame, text and window, not a grid of its own (4 MB each at scale 1, 10 MB at 2).
TEST_F(FrameTest, TwentyPetsShareTheirFiguresSampleGrids) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's shadow memory and redzones make resident memory no measure of ours";
#endif
  for (const double scale : {1.0, 2.0}) {
    headless::reset();
    headless::set_window_scale(scale);
    std::vector<PetWindow> pets;
    const auto add_pets = [&](int count) {
      for (int i = 0; i < count; ++i) {
        const char* figure = std::array{"zindlemesh", "dedovureda", "zivuruda"}[pets.size() % 3];
        pets.push_back(*PetWindow::create("s" + std::to_string(pets.size()), figure, {400, 300}, T0));
        pets.back().mood = Mood::Working;
        pets.back().ai_title = "Fix the login page";
        // Draws all the pets again after each addition, so memory that an older pet takes up in
        // later frames is counted too.
        for (PetWindow& pet : pets) render_pet(pet, at(1));
      }
    };
    // These three load what the figures share, so the growth measured afterwards belongs to the
    // single pets.
    add_pets(3);  // one of each figure
    const double three = resident_megabytes();
    add_pets(17);
    const double per_pet = (resident_megabytes() - three) / 17;
    // The limit is 0.8 MB at scale 1 and 2.3 MB at scale 2. The frame's pixels alone take about
    // 0.12 and 0.5 MB.
    EXPECT_LT(per_pet, 0.5 * scale * scale + 0.3) << "MB per pet at scale " << scale;
  }
}
#endif

}  // namespace
}  // namespace zindle
