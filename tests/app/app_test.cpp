#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/headless/headless.h"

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

  App& make_app(microseconds frame_interval = AT_30_FPS, bool open_first_pet = false,
                std::optional<AppTray> tray = std::nullopt) {
    app_.reset();
    channel_ = std::make_shared<HookChannel>();
    Settings settings;
    settings.startup_pet = open_first_pet;
    app_.emplace(AppChannels{channel_, published_, titles_, std::make_shared<std::atomic<bool>>(true)},
                 AppOptions{settings, frame_interval, std::move(tray), T0});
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

TEST_F(AppTest, TrayClicksAreTakenUpToTheFirstReleasedLeftOrRightClick) {
  platform::create_tray({}, "tip");
  App& app = make_app(AT_30_FPS, false, AppTray{});
  using platform::ButtonState;
  using platform::MouseButton;
  for (const platform::TrayClick click : {platform::TrayClick{MouseButton::Left, ButtonState::Pressed, false},
                                          platform::TrayClick{MouseButton::Left, ButtonState::Released, true},
                                          platform::TrayClick{MouseButton::Middle, ButtonState::Released, false},
                                          platform::TrayClick{MouseButton::Right, ButtonState::Released, false},
                                          platform::TrayClick{MouseButton::Left, ButtonState::Released, false}}) {
    headless::push_tray_click(click);
  }
  app.run_pass(T0);
  const auto waiting = platform::next_tray_click();
  ASSERT_TRUE(waiting) << "the click after the toggling one waits for the next pass";
  EXPECT_EQ(waiting->button, MouseButton::Left);
  EXPECT_FALSE(platform::next_tray_click());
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
