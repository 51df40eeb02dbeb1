/*
 * Drives a pet's notice timer, its walk towards the pointer and its dragging without a real
 * desktop. Each test puts a pet on the headless platform, sets the cursor and monitors there,
 * calls one step with an explicit time, and reads the resulting window position back from the
 * headless window. Moods are given here as the MOOD_ string constants. No test sleeps, because
 * every time is T0 or an offset from it.
 */
#include "pet_interaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "mood.h"
#include "platform/headless/headless.h"

namespace zindle {
namespace {

namespace headless = platform::headless;
using platform::IntPoint;
using std::chrono::milliseconds;

// An hour past the clock's epoch, so that T0 - mood_age stays a positive time.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }

  // A 170 x 192 pet at (500, 500) whose mood began `mood_age` before T0.
  PetWindow pet_in(std::string_view mood, Clock::duration mood_age = std::chrono::seconds(5)) {
    PetWindow pet = *PetWindow::create("s", "zindlemesh", {500, 500}, T0);
    pet.mood = mood;
    pet.mood_since = T0 - mood_age;
    return pet;
  }
  IntPoint position(const PetWindow& pet) { return headless::window(pet.window.id())->position; }
};

TEST_F(InteractionTest, ANoticeLastsUntil1601Milliseconds) {
  PetWindow pet = pet_in(MOOD_IDLE);
  pet.notice = "已切换：vaz";
  pet.notice_since = T0;
  expire_notice(pet, T0 + milliseconds(1600));
  EXPECT_TRUE(pet.notice);
  // One millisecond decides: at 1600 ms the notice is still held.
  expire_notice(pet, T0 + milliseconds(1601));
  EXPECT_FALSE(pet.notice);
}

TEST_F(InteractionTest, FollowingThePointer) {
  struct Case {
    const char* proves;
    std::string_view mood;
    IntPoint cursor;
    std::vector<platform::Monitor> monitors;
    IntPoint expected;
  };
  const platform::Monitor wide{{0, 0, 1920, 1080}, true, 96.0};
  const platform::Monitor narrow{{0, 0, 1000, 1080}, true, 96.0};
  // One step covers about 100 px along the straight line to the target. In the last case that
  // splits into 56 right and 83 up, whose length is 100.1 after rounding: (500, 500) becomes (556,
  // 417).
  const std::vector<Case> cases = {
      {"the pointer on the pet", MOOD_QUESTION, {550, 550}, {wide}, {500, 500}},
      {"1.4 px from its target", MOOD_QUESTION, {471, 595}, {wide}, {500, 500}},
      {"1000 px away: 100 px per pass", MOOD_DONE, {1585, 476}, {wide}, {600, 500}},
      {"no room right of the pointer: to its left", MOOD_ERROR, {900, 300}, {narrow}, {556, 417}},
  };
  for (const Case& c : cases) {
    // A new pet for each case, as a step moves the window and the next case counts from (500,
    // 500).
    PetWindow pet = pet_in(c.mood);
    headless::set_monitors(c.monitors);
    headless::set_cursor(c.cursor);
    follow_step(pet, T0);
    EXPECT_EQ(position(pet), c.expected) << c.proves;
  }
}

TEST_F(InteractionTest, WhoDoesNotFollow) {
  // The same cursor moves a settled pet in the done mood by 100 px, so each pet below stays for
  // its own reason and not for want of distance.
  headless::set_cursor(IntPoint{1585, 476});
  PetWindow working = pet_in(MOOD_WORKING);
  PetWindow pinned = pet_in(MOOD_DONE);
  pinned.stay_put = true;
  PetWindow dragged = pet_in(MOOD_DONE);
  dragged.dragging = true;
  // A mood this young does not follow yet; the 5 s default of pet_in is old enough.
  PetWindow recent = pet_in(MOOD_DONE, milliseconds(3999));
  for (PetWindow* pet : {&working, &pinned, &dragged, &recent}) {
    follow_step(*pet, T0);
    EXPECT_EQ(position(*pet), (IntPoint{500, 500}));
  }
  headless::set_cursor(std::nullopt);
  PetWindow blind = pet_in(MOOD_DONE);
  follow_step(blind, T0);
  EXPECT_EQ(position(blind), (IntPoint{500, 500})) << "no cursor position, no step";
}

TEST_F(InteractionTest, DraggingMovesWithTheGrabOffsetAndEndsOnRelease) {
  PetWindow pet = pet_in(MOOD_IDLE);
  pet.dragging = true;
  pet.hovered = true;
  pet.grab_offset = {10, 20};
  headless::set_cursor(IntPoint{300, 400});
  // The window's corner goes to the cursor less the grab offset: 300 - 10 and 400 - 20. The move
  // also ends the hover.
  pointer_moved(pet);
  EXPECT_EQ(position(pet), (IntPoint{290, 380}));
  EXPECT_FALSE(pet.hovered);
  button_released(pet);
  EXPECT_FALSE(pet.dragging);
}

}  // namespace
}  // namespace zindle
