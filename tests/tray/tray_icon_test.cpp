/*
 * Checks the tray icon against the headless platform: the image shown, the icon's removal, the
 * click that toggles the menu and the menu's anchor. Clicks are pushed into the platform's queue
 * and taken out by take_menu_toggle, which stops at the first left or right release; click_anchor
 * turns a click into a rectangle. Tray, queue and pointer are global state, so they are reset
 * before each test and between table rows.
 */
#include "tray/tray_icon.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"

namespace zindle {
namespace {

namespace headless = platform::headless;
using platform::ButtonState;
using platform::MouseButton;
using platform::TrayClick;

// The last flag marks a double-click, which is modelled as a press. Toggling needs a release, so a
// double-click on its own gives none.
constexpr TrayClick LEFT_DOWN{MouseButton::Left, ButtonState::Pressed, false};
constexpr TrayClick LEFT_UP{MouseButton::Left, ButtonState::Released, false};
constexpr TrayClick LEFT_DOUBLE{MouseButton::Left, ButtonState::Pressed, true};
constexpr TrayClick RIGHT_DOWN{MouseButton::Right, ButtonState::Pressed, false};
constexpr TrayClick RIGHT_UP{MouseButton::Right, ButtonState::Released, false};
constexpr TrayClick RIGHT_DOUBLE{MouseButton::Right, ButtonState::Pressed, true};
constexpr TrayClick MIDDLE_DOWN{MouseButton::Middle, ButtonState::Pressed, false};
constexpr TrayClick MIDDLE_UP{MouseButton::Middle, ButtonState::Released, false};
constexpr TrayClick OTHER_UP{MouseButton::Other, ButtonState::Released, false};

// One pixel each in different colours, so comparing bytes tells which icon is shown. Each call
// builds a new pair, which can serve as the expected value.
TrayIcons two_icons() { return {{1, 1, {10, 20, 30, 255}}, {1, 1, {19, 19, 19, 255}}}; }

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }
};

TEST_F(TrayIconTest, ShowsTheActiveIconWithTheTooltipAndTheListeningState) {
  {
    TrayIcon tray = create_tray_icon(two_icons());
    ASSERT_TRUE(tray.exists);
    EXPECT_EQ(headless::tray_tooltip(), "Zindle（点击打开菜单）");
    EXPECT_EQ(headless::tray_image().rgba, two_icons().active.rgba);
    show_listening_state(tray, false);
    EXPECT_EQ(headless::tray_image().rgba, two_icons().paused.rgba);
    show_listening_state(tray, false);
    EXPECT_EQ(headless::tray_image().rgba, two_icons().paused.rgba);
    show_listening_state(tray, true);
    EXPECT_EQ(headless::tray_image().rgba, two_icons().active.rgba);

    // The icon moves with its owner and is removed once, by the last one.
    TrayIcon moved = std::move(tray);
    EXPECT_TRUE(moved.exists);
    // Reading the moved-from object is intended: its flag must be down, or the icon would have two
    // owners to remove it.
    EXPECT_FALSE(tray.exists);
  }
  EXPECT_FALSE(headless::tray_exists());
}

TEST_F(TrayIconTest, RectangleOnlyWhileThereIsAnIcon) {
  const platform::IntRect rect{1880, 1050, 24, 24};
  headless::set_tray_rect(rect);
  // The platform has a rectangle by now, so the empty result comes from the missing icon alone.
  EXPECT_EQ(tray_rectangle(TrayIcon{}), std::nullopt);
  const TrayIcon tray = create_tray_icon(two_icons());
  EXPECT_EQ(tray_rectangle(tray), rect);
}

// Clicks up to and including the first left or right release are taken, the rest stay queued. In
// the last row the second of five clicks toggles, so three are left.
TEST_F(TrayIconTest, TheFirstLeftOrRightReleaseTogglesAndLaterClicksWait) {
  const struct {
    const char* name;
    std::vector<TrayClick> queued;
    bool toggles;
    std::size_t left_queued;
  } cases[] = {
      {"nothing queued", {}, false, 0},
      {"a left click toggles on its release", {LEFT_DOWN, LEFT_UP}, true, 0},
      {"a right click too", {RIGHT_DOWN, RIGHT_UP}, true, 0},
      {"a press alone does nothing", {LEFT_DOWN}, false, 0},
      {"middle clicks do nothing", {MIDDLE_DOWN, MIDDLE_UP}, false, 0},
      {"other buttons do nothing", {OTHER_UP}, false, 0},
      {"double-clicks do nothing", {LEFT_DOUBLE, RIGHT_DOUBLE}, false, 0},
      {"ignored clicks before the release are taken", {MIDDLE_UP, LEFT_DOUBLE, RIGHT_DOWN, RIGHT_UP}, true, 0},
      {"clicks after the release wait", {LEFT_DOWN, LEFT_UP, RIGHT_DOWN, RIGHT_UP, MIDDLE_UP}, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    headless::reset();
    TrayIcon tray = create_tray_icon(two_icons());
    for (const TrayClick& click : c.queued) headless::push_tray_click(click);
    EXPECT_EQ(take_menu_toggle(tray).has_value(), c.toggles);
    // Empties the platform's queue directly to count what take_menu_toggle left behind.
    std::size_t left = 0;
    while (platform::next_tray_click()) ++left;
    EXPECT_EQ(left, c.left_queued);
  }
}

// Each call gives at most one toggle: the four clicks hold two releases, so the third call finds
// the queue empty.
TEST_F(TrayIconTest, ASecondClickInTheNextTickTogglesAgain) {
  TrayIcon tray = create_tray_icon(two_icons());
  for (const TrayClick& click : {LEFT_DOWN, LEFT_UP, LEFT_DOWN, LEFT_UP}) headless::push_tray_click(click);
  EXPECT_TRUE(take_menu_toggle(tray));
  EXPECT_TRUE(take_menu_toggle(tray));
  EXPECT_FALSE(take_menu_toggle(tray));
}

// A bare point becomes a 16 px box centred on it: (1500, 12) gives 1500 - 8 = 1492 and 12 - 8 = 4.
// The pointer is set apart from the reported position, so a wrong order of choice shows in the
// result.
TEST_F(TrayIconTest, TheMenuOfAClickGoesAgainstTheIconElseWhereTheClickWas) {
  const platform::IntRect icon{1880, 1050, 24, 24};
  TrayClick reported = LEFT_UP;
  reported.position = platform::IntPoint{1500, 12};
  const struct {
    const char* proves;
    std::optional<platform::IntRect> icon;
    std::optional<platform::IntPoint> cursor;
    TrayClick click;
    platform::IntRect anchor;
  } cases[] = {
      {"the icon's rectangle wins", icon, platform::IntPoint{3, 4}, reported, icon},
      {"else the position the tray reported", std::nullopt, platform::IntPoint{3, 4}, reported, {1492, 4, 16, 16}},
      {"else the pointer", std::nullopt, platform::IntPoint{300, 400}, LEFT_UP, {292, 392, 16, 16}},
      {"else the fallback corner", std::nullopt, std::nullopt, LEFT_UP, FALLBACK_ANCHOR},
  };
  for (const auto& c : cases) {
    headless::reset();
    headless::set_tray_rect(c.icon);
    headless::set_cursor(c.cursor);
    const TrayIcon tray = create_tray_icon(two_icons());
    EXPECT_EQ(click_anchor(tray, c.click), c.anchor) << c.proves;
  }
}

}  // namespace
}  // namespace zindle
