#include "app/app.h"

#include <algorithm>
#include <string>
#include <utility>

#include "pets/pet_frame.h"
#include "pets/pet_interaction.h"
#include "pets/placement.h"
#include "sessions/mood_machine.h"

namespace zindle {

App::App(AppChannels channels, AppOptions options)
    : events_(std::move(channels.events)),
      tray_(std::move(options.tray)),
      last_frame_(options.start),
      last_housekeeping_(options.start),
      frame_interval_(options.frame_interval),
      listening_(std::move(channels.listening)),
      settings_(options.settings) {
  table_.published_state = std::move(channels.published_state);
  table_.title_map = std::move(channels.title_map);
  table_.random_order = settings_.pet_order == PetOrder::RANDOM;
}

App::~App() { events_->close_receiver(); }

void App::window_event(platform::WindowId window, const platform::WindowEvent& event) {
  route_window_event(window, event, Clock::now());
}

void App::resumed() { first_resume(Clock::now()); }

void App::about_to_wait() { run_pass(Clock::now()); }

void App::route_window_event(platform::WindowId window, const platform::WindowEvent& event, Clock::time_point now) {
  // Events of the menu window go to the menu once it exists; everything else is a pet's.
  route_to_pet(window, event, now);
}

void App::route_to_pet(platform::WindowId window, const platform::WindowEvent& event, Clock::time_point now) {
  PetWindow* pet = find_by_window(table_, window);
  if (!pet) return;
  const bool left = event.button == platform::MouseButton::Left;
  switch (event.kind) {
    case platform::WindowEventKind::CloseRequested: {
      const std::string session_id = pet->session_id;
      close(table_, session_id);
      break;
    }
    case platform::WindowEventKind::PointerMoved: pointer_moved(*pet); break;
    case platform::WindowEventKind::PointerLeft: pointer_left(*pet); break;
    case platform::WindowEventKind::ButtonPressed:
      if (left) press_pet(*pet, now);
      break;
    case platform::WindowEventKind::ButtonReleased:
      if (left) button_released(*pet);
      break;
    case platform::WindowEventKind::RedrawRequested: render_pet(*pet, now); break;
  }
}

void App::press_pet(PetWindow& pet, Clock::time_point now) {
  const PressOutcome outcome = left_press(pet, last_press_, now);
  if (outcome.kind == PressOutcome::Kind::SwitchFigure) {
    switch_figure(table_, pet.session_id, outcome.figure_index, now);
  } else if (outcome.kind == PressOutcome::Kind::Close) {
    const std::string session_id = pet.session_id;
    close(table_, session_id);
  }
}

void App::first_resume(Clock::time_point now) {
  if (first_resume_handled_) return;
  first_resume_handled_ = true;
  if (settings_.startup_pet) create_ready_pet(table_, ready_pet_position(), now);
}

Clock::time_point App::run_pass(Clock::time_point now) {
  take_notifications(now);
  close_menu_on_press_elsewhere();
  take_tray_clicks();
  if (now - last_housekeeping_ >= HOUSEKEEPING_PERIOD) {
    last_housekeeping_ = now;
    housekeeping(now);
  }
  if (now - last_frame_ >= frame_interval_) {
    last_frame_ = now;
    render_all(now);
  }
  const Clock::time_point deadline = next_deadline(now);
  platform::wait_until(deadline);
  return deadline;
}

void App::take_notifications(Clock::time_point now) {
  while (auto message = events_->try_receive()) {
    ensure(table_, message->session_id, now);
    if (PetWindow* pet = get(table_, message->session_id)) apply_event(*pet, message->event, now);
    publish(table_);
  }
}

void App::close_menu_on_press_elsewhere() {
  // Needs the menu window: until it exists there is nothing to close.
}

void App::take_tray_clicks() {
  if (!tray_) return;
  // Everything up to the first click released with the left or right button is dropped;
  // that click toggles the menu, and later clicks wait for the next pass.
  while (const auto click = platform::next_tray_click()) {
    const bool left_or_right =
        click->button == platform::MouseButton::Left || click->button == platform::MouseButton::Right;
    if (left_or_right && click->state == platform::ButtonState::Released && !click->double_click) {
      toggle_menu();
      return;
    }
  }
}

void App::toggle_menu() {
  // The menu window arrives with the tray menu; until then a tray click opens nothing.
}

void App::housekeeping(Clock::time_point now) {
  sync_titles(table_);
  const auto cursor = platform::cursor_position();
  for (auto& [session_id, pet] : table_.sessions) {
    if (cursor && !pet.dragging) update_hover(pet, *cursor);
    tick_mood(pet, now);
    expire_notice(pet, now);
    follow_step(pet, now);
  }
}

void App::render_all(Clock::time_point now) {
  for (auto& [session_id, pet] : table_.sessions) render_pet(pet, now);
}

Clock::time_point App::next_deadline(Clock::time_point now) const {
  if (table_.sessions.empty()) return now + IDLE_WAIT;
  const Clock::duration until_housekeeping =
      std::max<Clock::duration>(HOUSEKEEPING_PERIOD - (now - last_housekeeping_), {});
  const Clock::duration until_frame = std::max<Clock::duration>(frame_interval_ - (now - last_frame_), {});
  return now + std::max<Clock::duration>(std::min(until_housekeeping, until_frame), MIN_WAIT);
}

}  // namespace zindle
