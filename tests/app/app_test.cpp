/*
 * Drives the app pass by pass on the headless platform and checks its windows, menu, clipboard and
 * published state. A test builds an App, queues notifications or sets clicks, buttons and
 * monitors, then calls run_pass or route_window_event with a time point of its own choosing. Time
 * moves only through those arguments, so waits and frame times can be compared exactly. The
 * headless platform is shared state that SetUp resets; tests that start over midway call SetUp
 * themselves.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/hooks_config.h"
#include "platform/headless/headless.h"
#include "tray/icon_image.h"

namespace zindle {
namespace {

namespace headless = platform::headless;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Well away from the clock's zero, so it cannot be mistaken for a default time point.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);
// Whole microseconds: 1/30 s is cut to 33333 and 1/240 s to 4166, and the waits expected below are
// derived from these values.
constexpr microseconds AT_30_FPS{33333};
constexpr microseconds AT_240_FPS{4166};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }

  App& make_app(microseconds frame_interval = AT_30_FPS, bool open_first_pet = false, bool with_tray = false) {
    app_.reset();
    // A channel whose app is gone refuses events, as the last test shows, so a new app needs a new
    // channel. published_ and titles_ carry over within one test.
    channel_ = std::make_shared<HookChannel>();
    Settings settings;
    settings.startup_pet = open_first_pet;
    std::optional<TrayIcon> tray;
    if (with_tray) tray = create_tray_icon(TrayIcons{fallback_icon(), grey_copy(fallback_icon())});
    app_.emplace(AppChannels{channel_, published_, titles_, std::make_shared<std::atomic<bool>>(true)},
                 AppOptions{settings, frame_interval, DEFAULT_PORT, std::move(tray), T0});
    return *app_;
  }

  void send(const std::string& session, const std::string& name, const std::string& tool = "") {
    HookEvent event;
    event.hook_event_name = name;
    event.session_id = session;
    event.tool_name = tool;
    channel_->send(AppEvent{session, std::move(event)});
  }

  std::string state() const { return published_->copy().dump(); }

  // Null for no window and for several alike, so a non-null result also proves that there is
  // exactly one.
  const headless::HeadlessWindow* only_window() {
    const auto ids = headless::windows();
    return ids.size() == 1 ? headless::window(ids.front()) : nullptr;
  }

  std::shared_ptr<HookChannel> channel_ = std::make_shared<HookChannel>();
  std::shared_ptr<PublishedState> published_ = std::make_shared<PublishedState>();
  std::shared_ptr<TitleMap> titles_ = std::make_shared<TitleMap>();
  std::optional<App> app_;
};

TEST_F(AppTest, ABurstOfNotificationsOfANewSessionMakesOnePet) {
  App& app = make_app();
  // All three are queued before the single pass, so the app meets them as one burst for a session
  // it does not know yet.
  send("s", "UserPromptSubmit");
  send("s", "PermissionRequest");
  send("s", "PreToolUse", "Bash");
  app.run_pass(T0 + milliseconds(1));
  EXPECT_EQ(app.table().sessions.size(), 1u);
  ASSERT_NE(only_window(), nullptr);
  EXPECT_TRUE(only_window()->visible);
  EXPECT_EQ(state(), R"({"s":"question"})") << "question is not given up for working";
}

TEST_F(AppTest, EveryNotificationPublishesEvenWithoutAPet) {
  App& app = make_app();
  // Only a publish can remove the marker, so the \"{}\" below proves that one happened although no
  // pet could be made.
  published_->replace({{"marker", true}});
  // One creation fails, the one for \"lost\"; the window for \"other\" is made normally.
  headless::fail_window_creations(1);
  send("lost", "PreToolUse", "Bash");
  app.run_pass(T0);
  EXPECT_EQ(state(), "{}");
  send("other", "SessionStart");
  app.run_pass(T0);
  EXPECT_EQ(state(), R"({"other":"idle"})") << "an unknown event only makes sure the pet exists";
}

TEST_F(AppTest, HousekeepingAtMostEvery16MillisecondsWhilePetsRenderAtTheFrameRate) {
  App& app = make_app(AT_240_FPS);
  send("s", "UserPromptSubmit");
  std::vector<int> housekeeping_at, frames_at;
  for (int ms = 0; ms <= 40; ++ms) {
    // The clocks are read before and after the pass; a change shows that this pass did the work.
    const Clock::time_point housekeeping_before = app.last_housekeeping(), frame_before = app.last_frame();
    app.run_pass(T0 + milliseconds(ms));
    if (app.last_housekeeping() != housekeeping_before) housekeeping_at.push_back(ms);
    if (app.last_frame() != frame_before) frames_at.push_back(ms);
  }
  // The period counts from T0, so the pass at 16 is the first one due and 48 lies past the loop.
  EXPECT_EQ(housekeeping_at, (std::vector<int>{16, 32}));
  // The next frame counts from the pass that drew the last one: 5 + 4.166 = 9.166, so with passes
  // 1 ms apart it comes at 10. Counting from an ideal schedule would give 9.
  EXPECT_EQ(frames_at, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40}));
  EXPECT_EQ(only_window()->present_count, 8) << "rendered directly, once per frame";
}

TEST_F(AppTest, TheWaitUntilTheNextClock) {
  struct Case {
    const char* proves;
    microseconds frame_interval;
    microseconds elapsed;  // since start, when the pass runs
    Clock::duration wait;
  };
  // The wait is the shorter of the times left to housekeeping (16 ms) and to the next frame, but
  // at least 1 ms. At 3000 us the frame is 4166 - 3000 = 1166 away; at 3500 us the 666 left is
  // raised to 1 ms. At 20 ms housekeeping is overdue and runs, its next turn is 16 ms later, and
  // the frame's 33333 - 20000 = 13333 wins. Were housekeeping counted from its due time of 16 ms,
  // the answer would be 12 ms.
  const std::vector<Case> cases = {
      {"housekeeping is next", AT_30_FPS, microseconds(0), milliseconds(16)},
      {"what is left of the housekeeping period", AT_30_FPS, microseconds(10000), milliseconds(6)},
      {"the frame is next", AT_240_FPS, microseconds(3000), microseconds(1166)},
      {"never below 1 ms", AT_240_FPS, microseconds(3500), milliseconds(1)},
      {"right after housekeeping ran", AT_30_FPS, microseconds(20000), microseconds(13333)},
  };
  for (const Case& c : cases) {
    SetUp();
    App& app = make_app(c.frame_interval);
    // Gives the app a pet; with nothing shown the idle wait of the next test would apply instead.
    send("s", "Stop");
    const Clock::time_point now = T0 + c.elapsed;
    EXPECT_EQ(app.run_pass(now) - now, c.wait) << c.proves;
    // The platform must have been told the same deadline that run_pass returned.
    EXPECT_EQ(headless::last_deadline(), now + c.wait);
  }
}

TEST_F(AppTest, WithNothingShownItWakesTenTimesASecond) {
  App& app = make_app(AT_240_FPS);
  // 100 ms after the pass: without a pet or menu the 4166 us frame interval plays no part.
  EXPECT_EQ(app.run_pass(T0 + milliseconds(50)), T0 + milliseconds(150));
}

TEST_F(AppTest, TheFirstResumeOpensTheReadyPetOnce) {
  // Made directly on the platform, as this app gets no TrayIcon of its own; the rectangle gives
  // the pet an icon to be placed by.
  platform::create_tray({}, "tip");
  headless::set_tray_rect(platform::IntRect{1800, 1040, 24, 40});
  App& app = make_app(AT_30_FPS, true);
  app.first_resume(T0);
  // The second call must add nothing; only_window would return null if it opened another pet.
  app.first_resume(T0);
  ASSERT_NE(only_window(), nullptr);
  EXPECT_EQ(only_window()->position, (platform::IntPoint{1727, 842}));
  EXPECT_EQ(state(), R"({"__zindle_ready__":"done"})");

  SetUp();
  App& without = make_app(AT_30_FPS, false);
  without.first_resume(T0);
  EXPECT_TRUE(headless::windows().empty());
}

TEST_F(AppTest, WindowEventsGoToThePetOfTheWindow) {
  App& app = make_app();
  send("s", "Stop");
  app.run_pass(T0);
  const platform::WindowId window = headless::windows().front();
  // Refers into the table, so it must not be used after the close request below has removed the
  // session.
  PetWindow& pet = app.table().sessions.at("s");

  // Set by hand so that a release has a drag to end, without playing the press and the moves.
  pet.dragging = true;
  app.route_window_event(window, {platform::WindowEventKind::ButtonReleased, platform::MouseButton::Right}, T0);
  EXPECT_TRUE(pet.dragging) << "other buttons are ignored";
  app.route_window_event(window, {platform::WindowEventKind::ButtonReleased, platform::MouseButton::Left}, T0);
  EXPECT_FALSE(pet.dragging);

  app.route_window_event(window + 100, {platform::WindowEventKind::CloseRequested}, T0);
  EXPECT_EQ(app.table().sessions.size(), 1u) << "a window without a pet";
  app.route_window_event(window, {platform::WindowEventKind::CloseRequested}, T0);
  EXPECT_TRUE(app.table().sessions.empty());
  EXPECT_TRUE(headless::windows().empty());
  EXPECT_EQ(state(), "{}");
}

// Redraws can come far more often than frames (a window system without a compositor asks
// after every change of a shape): they show the kept frame again and never render.
TEST_F(AppTest, ARedrawRequestPresentsTheLastFrameAndRendersNothing) {
  App& app = make_app();
  send("s", "PreToolUse", "Bash");
  app.run_pass(T0);
  const platform::WindowId window = headless::windows().front();
  const auto redraw = [&](Clock::time_point now) {
    app.route_window_event(window, {platform::WindowEventKind::RedrawRequested}, now);
  };
  // The pass at T0 made the pet, but its first frame is not due until 33333 us later.
  redraw(T0);
  EXPECT_EQ(headless::window(window)->present_count, 0) << "no frame yet: nothing to show";

  app.run_pass(T0 + AT_30_FPS);
  ASSERT_EQ(headless::window(window)->present_count, 1);
  // A copy, because the redraws below present to the window again and must leave the same bytes
  // there.
  const std::vector<std::uint8_t> frame = headless::window(window)->frame;
  // Three requests on top of the one frame make the count of 4. The last frame's time, checked
  // below, shows that none of them counted as a frame.
  for (const int ms : {40, 45, 50}) redraw(T0 + milliseconds(ms));
  EXPECT_EQ(headless::window(window)->present_count, 4);
  EXPECT_EQ(headless::window(window)->frame, frame) << "the kept frame, not one for a later instant";
  EXPECT_EQ(app.last_frame(), T0 + AT_30_FPS);

  // The kept frame was drawn for the old scale, so the request must be left unanswered and the
  // count stays at 4.
  headless::set_window_scale(window, 1.5);
  redraw(T0 + milliseconds(55));
  EXPECT_EQ(headless::window(window)->present_count, 4) << "a frame of the old size would shrink the window";
}

using platform::ButtonState;
using platform::MouseButton;
using platform::WindowEventKind;

constexpr platform::IntRect TRAY_ICON{1800, 1050, 24, 24};
const platform::TrayClick RIGHT_UP{MouseButton::Right, ButtonState::Released, false};

TEST_F(AppTest, ATrayClickTogglesTheMenuBesideTheIcon) {
  headless::set_tray_rect(TRAY_ICON);
  App& app = make_app(AT_30_FPS, false, true);
  // The last field marks a double-click; with it set even a left release is dropped.
  headless::push_tray_click({MouseButton::Left, ButtonState::Released, true});
  app.run_pass(T0);
  EXPECT_FALSE(app.menu()) << "a double-click does nothing";

  headless::push_tray_click(RIGHT_UP);
  // Two clicks wait in the queue, but a pass takes one toggle: the first pass opens the menu and
  // the next closes it.
  headless::push_tray_click(RIGHT_UP);
  const Clock::time_point deadline = app.run_pass(T0);
  ASSERT_TRUE(app.menu());
  const platform::IntRect placed = app.menu()->geometry;
  // The bottom edge is 8 pixels, the menu gap at scale 1, above the icon: 1050 - 8 = 1042.
  EXPECT_EQ(placed.y + placed.height + 8, TRAY_ICON.y) << "above the icon with the gap";
  // No pet exists here, so the open menu alone has to keep the wait below the idle one.
  EXPECT_LT(deadline - T0, IDLE_WAIT) << "an open menu keeps the loop at its pace";
  app.run_pass(T0);
  EXPECT_FALSE(app.menu()) << "the second click, kept for the next pass, closes it";
  EXPECT_EQ(headless::windows().size(), 0u);
}

TEST_F(AppTest, APressOutsideTheMenuAndTheIconClosesIt) {
  headless::set_tray_rect(TRAY_ICON);
  App& app = make_app(AT_30_FPS, false, true);
  headless::push_tray_click(RIGHT_UP);
  app.run_pass(T0);
  ASSERT_TRUE(app.menu());
  const platform::IntRect menu = app.menu()->geometry;
  // The first two cases leave the menu open for the case after them, so the closing one must stay
  // last. Its point, x + width, is the first column outside, since the right edge does not belong
  // to the menu.
  const struct {
    const char* where;
    platform::IntPoint cursor;
    MouseButton button;
    bool closes;
  } cases[] = {
      {"on the menu", {menu.x + 5, menu.y + 5}, MouseButton::Left, false},
      {"on the tray icon", {TRAY_ICON.x + 3, TRAY_ICON.y + 3}, MouseButton::Right, false},
      {"just past the menu's right edge", {menu.x + menu.width, menu.y + 5}, MouseButton::Right, true},
  };
  for (const auto& c : cases) {
    headless::set_cursor(c.cursor);
    app.run_pass(T0);
    EXPECT_TRUE(app.menu()) << c.where << ": no button down, nothing happens";
    headless::set_button_down(c.button, true);
    app.run_pass(T0);
    // Released again so that the next case begins with a new press.
    headless::set_button_down(c.button, false);
    EXPECT_EQ(!app.menu(), c.closes) << c.where;
  }
}

TEST_F(AppTest, MenuEventsRunItsCommands) {
  headless::set_tray_rect(TRAY_ICON);
  App& app = make_app(AT_30_FPS, false, true);
  headless::push_tray_click(RIGHT_UP);
  app.run_pass(T0);
  ASSERT_TRUE(app.menu());
  const platform::WindowId window = app.menu()->window.id();
  // The move comes first because a press acts on the last reported position. The rectangle's top
  // left corner is a hit, since its edges are included.
  const auto click_at = [&](const MenuRects& rects, std::size_t main_item) {
    const PixelRect& item = *rects.main_items[main_item];
    app.route_window_event(window, {WindowEventKind::PointerMoved, MouseButton::Left, double(item.x0), double(item.y0)},
                           T0);
    app.route_window_event(window, {WindowEventKind::ButtonPressed, MouseButton::Left, 0, 0}, T0);
  };
  // The last pointer position is still (-1, -1). The press itself says (0, 0), which lies on the
  // first item, so using its own position would run a command and close the menu.
  app.route_window_event(window, {WindowEventKind::ButtonPressed, MouseButton::Left, 0, 0}, T0);
  EXPECT_TRUE(app.menu()) << "a press before any pointer movement does nothing";

  // Item 0 is copy_hooks_config, which closes_menu lets close the menu; the clipboard check below
  // shows that it ran.
  click_at(app.menu()->rects, 0);
  EXPECT_FALSE(app.menu()) << "copying closes the menu";
  EXPECT_EQ(headless::clipboard_text(), hooks_config_text(DEFAULT_PORT));
  EXPECT_TRUE(headless::windows().empty());
}

// A pet of session `id` moved to `position`, its window found by the table.
platform::WindowId place_pet(App& app, const std::string& id, platform::IntPoint position) {
  // The session must already have its pet: at throws for an unknown one.
  PetWindow& pet = app.table().sessions.at(id);
  platform::move_window(pet.window.id(), position);
  return pet.window.id();
}

TEST_F(AppTest, ARightPressOnAPetsFigureTogglesTheMenuBesideThePointer) {
  const platform::Monitor left{{0, 0, 1920, 1080}, true, 96.0};
  const platform::Monitor right{{1920, 0, 1280, 1024}, false, 96.0};
  headless::set_monitors({left, right});
  App& app = make_app();
  send("s", "Stop");
  app.run_pass(T0);
  // On the right monitor, which spans x 1920 to 3200, so a menu placed by the primary monitor
  // would fail the check below.
  const platform::WindowId window = place_pet(app, "s", {2500, 600});
  const platform::WindowEvent right_press{WindowEventKind::ButtonPressed, MouseButton::Right};
  // Points relative to the pet's window; the loop adds the window's position (2500, 600) to get
  // the screen cursor.
  const struct {
    const char* proves;
    platform::IntPoint local;  // logical = physical at 100 %
    bool opens;
  } cases[] = {
      {"on the figure", {80, 100}, true},
      {"on a side button", {154, 54}, true},
      {"on the bubble above the figure", {60, 10}, false},
      {"on the title plate below it", {80, 180}, false},
  };
  for (const auto& c : cases) {
    const platform::IntPoint cursor{2500 + c.local.x, 600 + c.local.y};
    headless::set_cursor(cursor);
    app.route_window_event(window, right_press, T0);
    ASSERT_EQ(app.menu().has_value(), c.opens) << c.proves;
    if (!c.opens) continue;
    // For the first case the cursor is (2580, 700), so the box is at (2572, 692). At scale 1 the
    // menu's top is then 692 - 8 - 160 = 524.
    EXPECT_EQ(app.menu()->anchor, (platform::IntRect{cursor.x - 8, cursor.y - 8, 16, 16})) << c.proves;
    const platform::IntRect placed = app.menu()->geometry;
    EXPECT_EQ(placed.y + placed.height + 8, cursor.y - 8) << c.proves << ": above the pointer box";
    EXPECT_TRUE(placed.x >= right.rect.x && placed.x + placed.width <= right.rect.x + right.rect.width)
        << c.proves << ": on the pet's monitor";
    // The pass polls the button and would close the menu for a press outside it. The pointer is
    // still in the 16 pixel anchor box, so the menu stays.
    headless::set_button_down(MouseButton::Right, true);
    app.run_pass(T0);
    EXPECT_TRUE(app.menu()) << c.proves << ": the press that opened it is inside its anchor";
    headless::set_button_down(MouseButton::Right, false);
    // Closing by a second press also leaves the next case without a menu, which its own check
    // relies on.
    app.route_window_event(window, right_press, T0);
    EXPECT_FALSE(app.menu()) << c.proves << ": a second right press closes it";
  }
  app.route_window_event(window, {WindowEventKind::ButtonPressed, MouseButton::Middle}, T0);
  EXPECT_FALSE(app.menu()) << "other buttons do nothing";
}

TEST_F(AppTest, APressThatClosedTheMenuDoesNotOpenItAgainOnAPet) {
  headless::set_tray_rect(TRAY_ICON);
  App& app = make_app(AT_30_FPS, false, true);
  send("s", "Stop");
  app.run_pass(T0);
  // Far from the tray icon, so the menu beside the icon does not cover the pet.
  const platform::WindowId window = place_pet(app, "s", {400, 300});
  headless::push_tray_click(RIGHT_UP);
  app.run_pass(T0);
  ASSERT_TRUE(app.menu());

  // The pass sees the button down before the pet's event arrives.
  headless::set_cursor(platform::IntPoint{480, 400});
  headless::set_button_down(MouseButton::Right, true);
  app.run_pass(T0);
  EXPECT_FALSE(app.menu());
  // The event for the press that the pass has already used to close the menu; taking it as new
  // would reopen the menu at once.
  app.route_window_event(window, {WindowEventKind::ButtonPressed, MouseButton::Right}, T0);
  EXPECT_FALSE(app.menu()) << "the same press";
  headless::set_button_down(MouseButton::Right, false);
  // A pass that sees the button up has to come in between, so that the following press counts as a
  // new one.
  app.run_pass(T0);
  app.route_window_event(window, {WindowEventKind::ButtonPressed, MouseButton::Right}, T0);
  EXPECT_TRUE(app.menu()) << "the next press opens it";
}

TEST_F(AppTest, PetsOnAFullscreenMonitorStepAsideAndComeBackAsTheyAreNow) {
  const platform::Monitor left{{0, 0, 1920, 1080}, true, 96.0};
  const platform::Monitor right{{1920, 0, 1920, 1080}, false, 96.0};
  headless::set_monitors({left, right});
  App& app = make_app();
  send("on-left", "UserPromptSubmit");
  send("on-right", "UserPromptSubmit");
  app.run_pass(T0);
  const platform::WindowId hidden = place_pet(app, "on-left", {300, 200});
  const platform::WindowId shown = place_pet(app, "on-right", {2300, 200});
  // Only the left monitor is covered, which makes the right pet the control for the checks below.
  headless::set_fullscreen_monitors({left.rect});

  Clock::time_point now = T0;
  // Steps of 5 ms with the end left out; now carries over, so successive calls continue one
  // timeline.
  const auto run_for = [&](milliseconds span) {
    const Clock::time_point end = now + span;
    for (; now < end; now += milliseconds(5)) app.run_pass(now);
  };
  // Passes run from 0 to 35 ms: housekeeping falls at 20, where the left pet is hidden, and a
  // frame is due at 35.
  run_for(milliseconds(40));
  const int hidden_frames = headless::window(hidden)->present_count;
  const int shown_frames = headless::window(shown)->present_count;
  EXPECT_FALSE(headless::window(hidden)->visible);
  EXPECT_TRUE(headless::window(shown)->visible) << "the other monitor is not covered";

  send("on-left", "PostToolUse", "Bash");
  // A redraw request must not bring the hidden pet's frame back; the count below covers it too.
  app.route_window_event(hidden, {WindowEventKind::RedrawRequested}, now);
  run_for(milliseconds(1000));
  EXPECT_EQ(headless::window(hidden)->present_count, hidden_frames) << "no frame while hidden";
  // With 5 ms steps a frame comes every 35 ms, about 28 in a second, so more than 20 leaves some
  // room.
  EXPECT_GT(headless::window(shown)->present_count, shown_frames + 20);
  EXPECT_EQ(state(), R"({"on-left":"happy","on-right":"working"})") << "notifications are still taken";
  // Long enough for the happy mood to run out and fall back to working while the pet is still
  // hidden.
  run_for(milliseconds(6000));
  EXPECT_EQ(app.table().sessions.at("on-left").mood, Mood::Working) << "and the mood timers run";

  headless::set_fullscreen_monitors({});
  // Housekeeping runs on every fourth pass here, as 15 ms is short of its 16 ms period, so 20 ms
  // holds exactly one.
  run_for(milliseconds(20));
  EXPECT_TRUE(headless::window(hidden)->visible);
  EXPECT_EQ(headless::window(hidden)->position, (platform::IntPoint{300, 200})) << "back where it was";
  EXPECT_GT(headless::window(hidden)->present_count, hidden_frames) << "drawn again";
}

TEST_F(AppTest, WhoStaysWhileAMonitorIsFullscreen) {
  const struct {
    const char* proves;
    bool hide_in_fullscreen;
    bool dragging;
  } cases[] = {
      {"a shown pet steps aside, a new one never shows", true, false},
      {"a pet being dragged stays with the pointer", true, true},
      {"with the setting off nothing steps aside", false, false},
  };
  for (const auto& c : cases) {
    SetUp();
    // Built by hand because make_app has no parameter for hide_in_fullscreen. The old app goes
    // before its channel is replaced.
    app_.reset();
    channel_ = std::make_shared<HookChannel>();
    headless::set_fullscreen_monitors({platform::IntRect{0, 0, 1920, 1080}});
    Settings settings;
    settings.startup_pet = false;
    settings.hide_in_fullscreen = c.hide_in_fullscreen;
    app_.emplace(AppChannels{channel_, published_, titles_, std::make_shared<std::atomic<bool>>(true)},
                 AppOptions{settings, AT_30_FPS, DEFAULT_PORT, std::nullopt, T0});
    send("first", "UserPromptSubmit");
    // Before the first housekeeping at 16 ms, so the first pet is there for that housekeeping to
    // judge.
    app_->run_pass(T0 + milliseconds(1));
    // Set before the housekeeping pass, which has to see the drag to leave the pet where it is.
    app_->table().sessions.at("first").dragging = c.dragging;
    app_->run_pass(T0 + milliseconds(20));  // housekeeping
    send("second", "UserPromptSubmit");
    // The frame is due at 33.333 ms and housekeeping not before 20 + 16 = 36, so the second pet
    // has to be right without any housekeeping since it was made.
    app_->run_pass(T0 + milliseconds(34));  // a frame, and no housekeeping yet
    const auto* first = headless::window(app_->table().sessions.at("first").window.id());
    const auto* second = headless::window(app_->table().sessions.at("second").window.id());
    EXPECT_EQ(first->visible, !c.hide_in_fullscreen || c.dragging) << c.proves;
    // The second pet is not dragged in any case, so the setting alone decides whether it shows.
    EXPECT_EQ(second->visible, !c.hide_in_fullscreen) << c.proves;
    EXPECT_EQ(second->present_count == 0, c.hide_in_fullscreen) << c.proves;
  }
}

TEST_F(AppTest, NotificationsAfterAppIsGoneAreDropped) {
  make_app();
  // The test still holds the channel, so the send below reaches one without a receiver and must
  // report false.
  app_.reset();
  HookEvent event;
  event.session_id = "s";
  EXPECT_FALSE(channel_->send(AppEvent{"s", event}));
}

}  // namespace
}  // namespace zindle
