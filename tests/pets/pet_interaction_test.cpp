/*
 * Tests how a pet answers the mouse, from single functions up to the whole application. Most tests
 * build a pet on the headless platform, place the cursor, call one function with an explicit time
 * and read the pet's fields or its window. Hovering comes before pressing: update_hover sets the
 * flag that lets press_target see the side buttons, and left_press uses the cursor to start a
 * drag, complete a double-click or report a button. The caller holds the last press between calls,
 * so the tests can watch it being recorded and forgotten. The final test sends the same presses
 * through App and follows them into its session table.
 */
#include "pets/pet_interaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/app.h"
#include "pets/pet_overlays.h"
#include "platform/headless/headless.h"
#include "sessions/mood_machine.h"

namespace zindle {
namespace {

namespace headless = platform::headless;
using platform::IntPoint;
using std::chrono::milliseconds;

// A fixed start well after the clock's epoch; the times below are offsets from it, so none depends
// on how fast the test runs.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);

class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }

  // A 170 x 192 pet at (500, 500) whose mood began `mood_age` before T0.
  PetWindow pet_in(Mood mood, Clock::duration mood_age = std::chrono::seconds(5)) {
    PetWindow pet = *PetWindow::create("s", "zindlemesh", {500, 500}, T0);
    pet.mood = mood;
    pet.mood_since = T0 - mood_age;
    return pet;
  }
  IntPoint position(const PetWindow& pet) { return headless::window(pet.window.id())->position; }
};

TEST_F(InteractionTest, ANoticeLastsUntil1601Milliseconds) {
  PetWindow pet = pet_in(Mood::Idle);
  pet.notice = "已切换：vaz";
  pet.notice_since = T0;
  expire_notice(pet, T0 + milliseconds(1600));
  EXPECT_TRUE(pet.notice);
  // The notice is an optional text, and expiry empties it.
  expire_notice(pet, T0 + milliseconds(1601));
  EXPECT_FALSE(pet.notice);
}

TEST_F(InteractionTest, FollowingThePointer) {
  struct Case {
    const char* proves;
    Mood mood;
    IntPoint cursor;
    std::vector<platform::Monitor> monitors;
    IntPoint expected;
  };
  const platform::Monitor wide{{0, 0, 1920, 1080}, true, 96.0};
  const platform::Monitor narrow{{0, 0, 1000, 1080}, true, 96.0};
  // The second case is a dead zone: a target 1.4 px away causes no step, which keeps a pet that
  // has arrived from trembling. In the third the target lies straight to the right, so the whole
  // 100 px go into x.
  const std::vector<Case> cases = {
      {"the pointer on the pet", Mood::Question, {550, 550}, {wide}, {500, 500}},
      {"1.4 px from its target", Mood::Question, {471, 595}, {wide}, {500, 500}},
      {"1000 px away: 100 px per pass", Mood::Done, {1585, 476}, {wide}, {600, 500}},
      {"no room right of the pointer: to its left", Mood::Error, {900, 300}, {narrow}, {556, 417}},
  };
  for (const Case& c : cases) {
    PetWindow pet = pet_in(c.mood);
    headless::set_monitors(c.monitors);
    headless::set_cursor(c.cursor);
    follow_step(pet, T0);
    EXPECT_EQ(position(pet), c.expected) << c.proves;
  }
}

TEST_F(InteractionTest, WhoDoesNotFollow) {
  headless::set_cursor(IntPoint{1585, 476});
  PetWindow working = pet_in(Mood::Working);
  PetWindow pinned = pet_in(Mood::Done);
  pinned.stay_put = true;
  PetWindow dragged = pet_in(Mood::Done);
  dragged.dragging = true;
  // Four settings, each of which alone must stop the pet: its mood, the pin, a drag in progress
  // and a mood only 3999 ms old.
  PetWindow recent = pet_in(Mood::Done, milliseconds(3999));
  for (PetWindow* pet : {&working, &pinned, &dragged, &recent}) {
    follow_step(*pet, T0);
    EXPECT_EQ(position(*pet), (IntPoint{500, 500}));
  }
  headless::set_cursor(std::nullopt);
  // Made like a pet that would follow, so the missing cursor is the one thing that holds it.
  PetWindow blind = pet_in(Mood::Done);
  follow_step(blind, T0);
  EXPECT_EQ(position(blind), (IntPoint{500, 500})) << "no cursor position, no step";
}

TEST_F(InteractionTest, DraggingMovesWithTheGrabOffsetAndEndsOnRelease) {
  PetWindow pet = pet_in(Mood::Idle);
  pet.dragging = true;
  pet.hovered = true;
  pet.grab_offset = {10, 20};
  headless::set_cursor(IntPoint{300, 400});
  // Moving takes the new place from the cursor, (300, 400) less (10, 20), and not from the
  // distance moved since the last call.
  pointer_moved(pet);
  EXPECT_EQ(position(pet), (IntPoint{290, 380}));
  EXPECT_FALSE(pet.hovered);
  button_released(pet);
  EXPECT_FALSE(pet.dragging);
}

// The cursor at a point of the pet's window, in its logical coordinates.
IntPoint over(const PetWindow& pet, double x, double y) {
  const IntPoint origin = headless::window(pet.window.id())->position;
  const double scale = platform::scale_factor(pet.window.id());
  // The cast drops fractions: at scale 1.5 a logical x of 23 is 34.5 and becomes 34 pixels from
  // the window's left edge.
  return {origin.x + static_cast<std::int32_t>(x * scale), origin.y + static_cast<std::int32_t>(y * scale)};
}

TEST_F(InteractionTest, HoverAreaButtonsAndCursorShape) {
  struct Case {
    const char* proves;
    double x, y;
    bool hovered;
    std::optional<int> button;
  };
  // Edges belong to the areas. Button 0 reaches 10 px from y = 54, so 64 hits it; 65 is 11 px from
  // it and from button 1 at 76, and hits neither. It still counts as hovered, so the buttons don't
  // vanish while the pointer crosses from one to the next. The outside points stay outside when
  // scaled: x = 167 at 1.5 is pixel 250, or 166.67, still beyond 166.
  const Case cases[] = {
      {"figure's top-left corner", 24, 24, true, std::nullopt},
      {"left of the figure", 23, 100, false, std::nullopt},
      {"figure's bottom-right corner", 146, 164, true, std::nullopt},
      {"right of the figure, above the buttons", 150, 41, false, std::nullopt},
      {"below the figure", 100, 165, false, std::nullopt},
      {"button 0's centre", 154, 54, true, 0},
      {"button 0's rim, 10 px below its centre", 154, 64, true, 0},
      {"between buttons 0 and 1", 154, 65, true, std::nullopt},
      {"close button", 160, 120, true, CLOSE_BUTTON},
      {"button column's far corner", 166, 132, true, std::nullopt},
      {"right of the button column", 167, 100, false, std::nullopt},
  };
  for (const double scale : {1.0, 1.5}) {
    headless::set_window_scale(scale);
    // Created after the scale is set, so the window has it. One pet runs through all the cases in
    // order, so each update must also clear what the one before it set.
    PetWindow pet = pet_in(Mood::Idle);
    for (const Case& c : cases) {
      update_hover(pet, over(pet, c.x, c.y));
      EXPECT_EQ(pet.hovered, c.hovered) << c.proves << " at scale " << scale;
      EXPECT_EQ(pet.hovered_button, c.button) << c.proves << " at scale " << scale;
      // Asks whether there is a button, not for its number, as button 0 is a button too.
      const auto shape = c.button ? platform::CursorShape::Hand : platform::CursorShape::Arrow;
      EXPECT_EQ(headless::window(pet.window.id())->cursor, shape) << c.proves << " at scale " << scale;
    }
  }
}

TEST_F(InteractionTest, PressTargets) {
  PetWindow pet = pet_in(Mood::Idle);
  using Kind = PressTarget::Kind;
  EXPECT_EQ(press_target(pet, over(pet, 154, 76)), PressTarget{Kind::Drag}) << "no buttons before the pet is hovered";
  pet.hovered = true;
  // The same point that gave a drag two lines earlier is button 1 once the pet is hovered.
  EXPECT_EQ(press_target(pet, over(pet, 154, 76)), (PressTarget{Kind::FigureButton, 1}));
  EXPECT_EQ(press_target(pet, over(pet, 154, 120)), PressTarget{Kind::CloseButton});
  EXPECT_EQ(press_target(pet, over(pet, 80, 100)), PressTarget{Kind::Drag});
}

TEST_F(InteractionTest, ButtonPressesForgetTheLastPressAndAskTheTable) {
  PetWindow pet = pet_in(Mood::Idle);
  // A press on this very window 100 ms earlier; were the button press treated like one on the
  // figure, the two would make a double-click.
  std::optional<LastPress> last{LastPress{pet.window.id(), T0}};
  pet.hovered = true;
  // left_press gets no point of its own but reads the headless cursor, so the cursor has to be
  // placed first. At y = 98 it is on button 2.
  headless::set_cursor(over(pet, 154, 98));
  PressOutcome outcome = left_press(pet, last, T0 + milliseconds(100));
  EXPECT_EQ(outcome.kind, PressOutcome::Kind::SwitchFigure);
  EXPECT_EQ(outcome.figure_index, 2u);
  EXPECT_FALSE(last) << "a figure button press is not half of a double-click";
  EXPECT_FALSE(pet.dragging);

  // Set again, because the button press above emptied it.
  last = LastPress{pet.window.id(), T0};
  headless::set_cursor(over(pet, 154, 120));
  EXPECT_EQ(left_press(pet, last, T0 + milliseconds(100)).kind, PressOutcome::Kind::Close);
  EXPECT_FALSE(last);

  headless::set_cursor(std::nullopt);
  // last is empty before this call, so the check after it shows that the ignored press is not
  // recorded either.
  EXPECT_EQ(left_press(pet, last, T0).kind, PressOutcome::Kind::Nothing);
  EXPECT_FALSE(last) << "without a cursor position the press is ignored";
}

TEST_F(InteractionTest, DoubleClicksToggleTheBubbleOrPinTheAttentionMoods) {
  struct Case {
    const char* proves;
    Mood mood;
    int gap_ms;
    bool bubble_on, stay_put, second_drags;
  };
  const Case cases[] = {
      {"399 ms in idle turns the bubble off", Mood::Idle, 399, false, false, false},
      {"399 ms in working too", Mood::Working, 399, false, false, false},
      {"399 ms in question pins the pet", Mood::Question, 399, true, true, false},
      {"399 ms in done pins the pet", Mood::Done, 399, true, true, false},
      {"400 ms is two drags", Mood::Idle, 400, true, false, true},
      {"400 ms in error is two drags", Mood::Error, 400, true, false, true},
  };
  for (const Case& c : cases) {
    PetWindow pet = pet_in(c.mood);
    std::optional<LastPress> last;
    // 30 right and 60 below the window's corner, which is the grab offset expected from the first
    // press.
    headless::set_cursor(IntPoint{530, 560});
    left_press(pet, last, T0);
    EXPECT_TRUE(pet.dragging) << c.proves;
    EXPECT_EQ(pet.grab_offset.x, 30) << c.proves;
    EXPECT_EQ(pet.grab_offset.y, 60) << c.proves;
    // Ends the first drag; otherwise dragging would still be set and say nothing about the second
    // press.
    button_released(pet);

    // Below 400 ms the pair is a double-click. It switches the bubble in idle and working and the
    // pin in question and done, and starts no drag. From 400 ms on the press is a new first press.
    left_press(pet, last, T0 + milliseconds(c.gap_ms));
    EXPECT_EQ(pet.bubble_on, c.bubble_on) << c.proves;
    EXPECT_EQ(pet.stay_put, c.stay_put) << c.proves;
    EXPECT_EQ(pet.dragging, c.second_drags) << c.proves;
    // Forgetting the press means that a third quick click begins a new pair and doesn't undo the
    // double-click.
    EXPECT_EQ(last.has_value(), c.second_drags) << "a double-click is forgotten once used: " << c.proves;
  }

  PetWindow pinned = pet_in(Mood::Question);
  pinned.stay_put = true;
  std::optional<LastPress> last;
  // The cursor is still at (530, 560) from the loop, and the new pet stands in the same place.
  left_press(pinned, last, T0);
  left_press(pinned, last, T0 + milliseconds(200));
  EXPECT_FALSE(pinned.stay_put) << "a second double-click lets the pet follow again";
}

TEST_F(InteractionTest, PressesOnTwoPetsAreNoDoubleClick) {
  // Both windows are at (500, 500) under one cursor, so nothing but the window id tells the
  // presses apart.
  PetWindow a = pet_in(Mood::Idle);
  PetWindow b = pet_in(Mood::Idle);
  std::optional<LastPress> last;
  headless::set_cursor(IntPoint{530, 560});
  left_press(a, last, T0);
  left_press(b, last, T0 + milliseconds(100));
  EXPECT_TRUE(b.bubble_on);
  EXPECT_TRUE(b.dragging);
  ASSERT_TRUE(last);
  // The press on b replaces the one on a and can be the first half of a double-click on b.
  EXPECT_EQ(last->window, b.window.id());
}

TEST(PetPresses, SideButtonsReachTheSessionTable) {
  headless::reset();
  // The test keeps its own share of the channel so that it can send events after App has been
  // built.
  auto channel = std::make_shared<HookChannel>();
  App app({channel, std::make_shared<PublishedState>(), std::make_shared<TitleMap>(),
           std::make_shared<std::atomic<bool>>(true)},
          {Settings{PetOrder::CYCLE, false}, std::chrono::microseconds(33333), DEFAULT_PORT, std::nullopt, T0});
  HookEvent event;
  event.hook_event_name = "UserPromptSubmit";
  event.session_id = "s";
  channel->send(AppEvent{"s", event});
  // The pass takes the event from the channel and creates the session with its pet; before it
  // there is no window to look up.
  app.run_pass(T0);
  const platform::WindowId window = headless::windows().front();
  // Refers to the entry in the table. The close press at the end removes that entry, so neither
  // pet nor press_at may be used after it.
  PetWindow& pet = app.table().sessions.at("s");
  ASSERT_EQ(pet.skin_id, "zindlemesh");

  const auto press_at = [&](double x, double y, Clock::time_point now) {
    headless::set_cursor(over(pet, x, y));
    // The move comes first because it sets the hover, without which a press on a button would
    // start a drag.
    app.route_window_event(window, {platform::WindowEventKind::PointerMoved}, now);
    app.route_window_event(window, {platform::WindowEventKind::ButtonPressed, platform::MouseButton::Left}, now);
  };
  press_at(154, 54, T0);
  EXPECT_FALSE(pet.notice) << "the figure it has already";
  press_at(154, 76, T0 + milliseconds(100));
  EXPECT_EQ(pet.skin_id, "dedovureda");
  // The notice shows the figure's display name, which differs from its skin id.
  EXPECT_EQ(pet.notice, "已切换：davo");
  EXPECT_FALSE(pet.dragging);

  // Close takes effect within the event itself: session and window are gone without another pass.
  press_at(154, 120, T0 + milliseconds(200));
  EXPECT_TRUE(app.table().sessions.empty());
  EXPECT_TRUE(headless::windows().empty());
}

}  // namespace
}  // namespace zindle
