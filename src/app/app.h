// The user-interface thread's state and its event loop handler.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "base/runtime_config.h"
#include "model/shared_state.h"
#include "pets/pet_interaction.h"
#include "platform/platform.h"
#include "sessions/session_table.h"
#include "tray/menu_window.h"
#include "tray/tray_icon.h"

namespace zindle {

constexpr std::chrono::milliseconds HOUSEKEEPING_PERIOD{16};
constexpr std::chrono::milliseconds IDLE_WAIT{100};
constexpr std::chrono::milliseconds MIN_WAIT{1};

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
  std::uint16_t port = DEFAULT_PORT;  // the endpoint's, for the hooks configuration the menu copies
  std::optional<TrayIcon> tray;       // absent when the platform gave none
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
  const std::optional<MenuWindow>& menu() const { return menu_; }
  Clock::time_point last_housekeeping() const { return last_housekeeping_; }
  Clock::time_point last_frame() const { return last_frame_; }

 private:
  void take_notifications(Clock::time_point now);
  void close_menu_on_press_elsewhere();
  void take_tray_clicks();
  void toggle_menu(platform::IntRect anchor);
  void route_to_menu(const platform::WindowEvent& event, Clock::time_point now);
  void redraw_menu();
  void housekeeping(Clock::time_point now);
  void render_all(Clock::time_point now);
  Clock::time_point next_deadline(Clock::time_point now) const;
  void route_to_pet(platform::WindowId window, const platform::WindowEvent& event, Clock::time_point now);
  void press_pet(PetWindow& pet, Clock::time_point now);
  void right_press_pet(const PetWindow& pet);

  std::shared_ptr<HookChannel> events_;
  SessionTable table_;
  std::optional<TrayIcon> tray_;
  std::optional<MenuWindow> menu_;
  std::uint16_t port_;
  Clock::time_point last_frame_;
  Clock::time_point last_housekeeping_;
  std::chrono::microseconds frame_interval_;
  std::optional<LastPress> last_press_;
  std::shared_ptr<std::atomic<bool>> listening_;
  Settings settings_;
  // The monitors a fullscreen window covers, as the last housekeeping pass found them.
  std::vector<platform::IntRect> covered_monitors_;
  // Set while the press that closed the menu is held, so that its own event on a pet
  // does not open the menu again.
  bool press_closed_menu_ = false;
  bool first_resume_handled_ = false;
};

}  // namespace zindle
