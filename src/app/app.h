// The user-interface thread's state and its event loop handler.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "app/settings.h"
#include "model/shared_state.h"
#include "pets/pet_interaction.h"
#include "platform/platform.h"
#include "sessions/session_table.h"

namespace zindle {

constexpr std::chrono::milliseconds HOUSEKEEPING_PERIOD{16};
constexpr std::chrono::milliseconds IDLE_WAIT{100};
constexpr std::chrono::milliseconds MIN_WAIT{1};

// The tray icon exists while App holds this; the two images are kept for pausing.
struct AppTray {
  platform::TrayImage icon_active;
  platform::TrayImage icon_paused;
};

// The objects App shares with the HTTP and titles threads.
struct AppChannels {
  std::shared_ptr<HookChannel> events;
  std::shared_ptr<PublishedState> published_state;
  std::shared_ptr<TitleMap> title_map;
  std::shared_ptr<std::atomic<bool>> listening;
};

struct AppOptions {
  Settings settings;
  std::chrono::microseconds frame_interval{33333};
  std::optional<AppTray> tray;
  Clock::time_point start = Clock::now();
};

class App final : public platform::EventHandler {
 public:
  App(AppChannels channels, AppOptions options);
  // Hook notifications sent after App is gone are dropped.
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void window_event(platform::WindowId window, const platform::WindowEvent& event) override;
  void resumed() override;
  void about_to_wait() override;

  // The same with the instant given, for tests.
  void route_window_event(platform::WindowId window, const platform::WindowEvent& event, Clock::time_point now);
  void first_resume(Clock::time_point now);
  // One pass before the loop sleeps; returns the deadline it asked the loop for.
  Clock::time_point run_pass(Clock::time_point now);

  SessionTable& table() { return table_; }
  Clock::time_point last_housekeeping() const { return last_housekeeping_; }
  Clock::time_point last_frame() const { return last_frame_; }

 private:
  void take_notifications(Clock::time_point now);
  void close_menu_on_press_elsewhere();
  void take_tray_clicks();
  void toggle_menu();
  void housekeeping(Clock::time_point now);
  void render_all(Clock::time_point now);
  Clock::time_point next_deadline(Clock::time_point now) const;
  void route_to_pet(platform::WindowId window, const platform::WindowEvent& event, Clock::time_point now);
  void press_pet(PetWindow& pet, Clock::time_point now);

  std::shared_ptr<HookChannel> events_;
  SessionTable table_;
  std::optional<AppTray> tray_;
  Clock::time_point last_frame_;
  Clock::time_point last_housekeeping_;
  std::chrono::microseconds frame_interval_;
  std::optional<LastPress> last_press_;
  std::shared_ptr<std::atomic<bool>> listening_;
  Settings settings_;
  bool first_resume_handled_ = false;
};

}  // namespace zindle
