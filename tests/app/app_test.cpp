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

const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);
constexpr microseconds AT_30_FPS{33333};
constexpr microseconds AT_240_FPS{4166};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }

  App& make_app(microseconds frame_interval = AT_30_FPS, bool open_first_pet = false, bool with_tray = false) {
    app_.reset();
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
  published_->replace({{"marker", true}});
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
    const Clock::time_point housekeeping_before = app.last_housekeeping(), frame_before = app.last_frame();
    app.run_pass(T0 + milliseconds(ms));
    if (app.last_housekeeping() != housekeeping_before) housekeeping_at.push_back(ms);
    if (app.last_frame() != frame_before) frames_at.push_back(ms);
  }
  EXPECT_EQ(housekeeping_at, (std::vector<int>{16, 32}));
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
    send("s", "Stop");
    const Clock::time_point now = T0 + c.elapsed;
    EXPECT_EQ(app.run_pass(now) - now, c.wait) << c.proves;
    EXPECT_EQ(headless::last_deadline(), now + c.wait);
  }
}

TEST_F(AppTest, WithNothingShownItWakesTenTimesASecond) {
  App& app = make_app(AT_240_FPS);
  EXPECT_EQ(app.run_pass(T0 + milliseconds(50)), T0 + milliseconds(150));
}

TEST_F(AppTest, TheFirstResumeOpensTheReadyPetOnce) {
  platform::create_tray({}, "tip");
  headless::set_tray_rect(platform::IntRect{1800, 1040, 24, 40});
  App& app = make_app(AT_30_FPS, true);
  app.first_resume(T0);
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
  PetWindow& pet = app.table().sessions.at("s");

  app.route_window_event(window, {platform::WindowEventKind::RedrawRequested}, T0);
  EXPECT_EQ(headless::window(window)->present_count, 1);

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

using platform::ButtonState;
using platform::MouseButton;
using platform::WindowEventKind;

constexpr platform::IntRect TRAY_ICON{1800, 1050, 24, 24};
const platform::TrayClick RIGHT_UP{MouseButton::Right, ButtonState::Released, false};

TEST_F(AppTest, ATrayClickTogglesTheMenuBesideTheIcon) {
  headless::set_tray_rect(TRAY_ICON);
  App& app = make_app(AT_30_FPS, false, true);
  headless::push_tray_click({MouseButton::Left, ButtonState::Released, true});
  app.run_pass(T0);
  EXPECT_FALSE(app.menu()) << "a double-click does nothing";

  headless::push_tray_click(RIGHT_UP);
  headless::push_tray_click(RIGHT_UP);
  const Clock::time_point deadline = app.run_pass(T0);
  ASSERT_TRUE(app.menu());
  const platform::IntRect placed = app.menu()->geometry;
  EXPECT_EQ(placed.y + placed.height + 8, TRAY_ICON.y) << "above the icon with the gap";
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
  const auto click_at = [&](const MenuRects& rects, std::size_t main_item) {
    const PixelRect& item = *rects.main_items[main_item];
    app.route_window_event(window, {WindowEventKind::PointerMoved, MouseButton::Left, double(item.x0), double(item.y0)},
                           T0);
    app.route_window_event(window, {WindowEventKind::ButtonPressed, MouseButton::Left, 0, 0}, T0);
  };
  app.route_window_event(window, {WindowEventKind::ButtonPressed, MouseButton::Left, 0, 0}, T0);
  EXPECT_TRUE(app.menu()) << "a press before any pointer movement does nothing";

  click_at(app.menu()->rects, 0);
  EXPECT_FALSE(app.menu()) << "copying closes the menu";
  EXPECT_EQ(headless::clipboard_text(), hooks_config_text(DEFAULT_PORT));
  EXPECT_TRUE(headless::windows().empty());
}

TEST_F(AppTest, NotificationsAfterAppIsGoneAreDropped) {
  make_app();
  app_.reset();
  HookEvent event;
  event.session_id = "s";
  EXPECT_FALSE(channel_->send(AppEvent{"s", event}));
}

}  // namespace
}  // namespace zindle
