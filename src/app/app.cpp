/*
 * Handles the platform's event loop for the pets and the menu. Window events go to the open menu
 * when they belong to its window, and otherwise to the pet that owns the window. Before each
 * sleep, run_pass takes queued hook notifications, handles menu and tray presses, does
 * housekeeping and drawing when their periods have passed, and tells the loop when to wake. Both
 * paths change the same pet table, menu and settings without locks, so they count on running on
 * one thread.
 */
#include "app/app.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/menu_commands.h"
#include "pets/pet_frame.h"
#include "pets/pet_interaction.h"
#include "pets/placement.h"
#include "pets/step_aside.h"
#include "sessions/mood_machine.h"

namespace zindle {

App::App(AppChannels channels, AppOptions options)
    : events_(std::move(channels.events)),
      tray_(std::move(options.tray)),
      port_(options.port),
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
  // Events are told apart by window id, so one that arrives for a menu already closed falls
  // through to the pet lookup, which drops windows it does not know.
  if (menu_ && menu_->window.id() == window) {
    route_to_menu(event, now);
  } else {
    route_to_pet(window, event, now);
  }
}

void App::route_to_menu(const platform::WindowEvent& event, Clock::time_point now) {
  switch (event.kind) {
    case platform::WindowEventKind::CloseRequested: menu_.reset(); break;
    case platform::WindowEventKind::PointerMoved:
      if (menu_pointer_moved(*menu_, event.x, event.y)) redraw_menu();
      break;
    case platform::WindowEventKind::PointerLeft:
      if (menu_pointer_left(*menu_)) redraw_menu();
      break;
    case platform::WindowEventKind::ButtonPressed: {
      if (event.button != platform::MouseButton::Left) break;
      const MenuPress press = menu_left_pressed(*menu_);
      if (press.command) {
        MenuCommandContext context{table_, settings_, *listening_, tray_ ? &*tray_ : nullptr, port_, now};
        run_menu_command(*press.command, context);
        if (closes_menu(*press.command)) {
          menu_.reset();
        } else {
          redraw_menu();
        }
      } else if (press.redraw) {
        redraw_menu();
      }
      break;
    }
    case platform::WindowEventKind::RedrawRequested: present_menu(*menu_); break;
    case platform::WindowEventKind::ButtonReleased: break;
  }
}

void App::redraw_menu() {
  if (menu_) draw_menu_window(*menu_, current_menu_values(settings_, listening_->load()));
}

void App::route_to_pet(platform::WindowId window, const platform::WindowEvent& event, Clock::time_point now) {
  PetWindow* pet = find_by_window(table_, window);
  if (!pet) return;
  const bool left = event.button == platform::MouseButton::Left;
  switch (event.kind) {
    case platform::WindowEventKind::CloseRequested: {
      // The id is copied so that close does not work from a string inside the very pet it is
      // closing.
      const std::string session_id = pet->session_id;
      close(table_, session_id);
      break;
    }
    case platform::WindowEventKind::PointerMoved: pointer_moved(*pet); break;
    case platform::WindowEventKind::PointerLeft: pointer_left(*pet); break;
    case platform::WindowEventKind::ButtonPressed:
      if (left) press_pet(*pet, now);
      if (event.button == platform::MouseButton::Right) right_press_pet(*pet);
      break;
    case platform::WindowEventKind::ButtonReleased:
      if (left) button_released(*pet);
      break;
    case platform::WindowEventKind::RedrawRequested:
      if (!pet->stepped_aside) present_last_frame(*pet);
      break;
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

// Where there is no tray to click (many Linux desktops), the pets open the same menu: a
// right press on the figure or its buttons, the menu beside the pointer.
void App::right_press_pet(const PetWindow& pet) {
  if (press_closed_menu_) return;
  const auto cursor = platform::cursor_position();
  if (!cursor) return;
  const auto local = local_position(pet, *cursor);
  if (!local || !in_hover_area(*local)) return;
  toggle_menu(menu_anchor(std::nullopt, *cursor));
}

void App::first_resume(Clock::time_point now) {
  // The flag makes this a one-time step; without it, each further resume would ask for another
  // ready pet.
  if (first_resume_handled_) return;
  first_resume_handled_ = true;
  if (settings_.startup_pet) create_ready_pet(table_, ready_pet_position(), now);
}

Clock::time_point App::run_pass(Clock::time_point now) {
  // Notifications come first so that a pet they create is already in the table for this pass's
  // housekeeping and drawing.
  take_notifications(now);
  close_menu_on_press_elsewhere();
  take_tray_clicks();
  if (now - last_housekeeping_ >= HOUSEKEEPING_PERIOD) {
    // The time restarts from now instead of advancing by one period, so a late pass causes no
    // burst of catch-up runs: 50 ms after the last one, housekeeping runs once and is next due 16
    // ms later.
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
    take_notification(table_, message->session_id, message->event, now);
    // A new pet on a monitor that a fullscreen window covers stays out of sight from the start.
    if (PetWindow* pet = get(table_, message->session_id)) step_aside_for_fullscreen(*pet, covered_monitors_, now);
  }
}

void App::close_menu_on_press_elsewhere() {
  if (!menu_ && !press_closed_menu_) return;
  const bool pressed = platform::mouse_button_down(platform::MouseButton::Left) ||
                       platform::mouse_button_down(platform::MouseButton::Right);
  if (!menu_) {
    // The flag holds until both buttons are up; after that, a right press on a pet can open the
    // menu again.
    press_closed_menu_ = pressed;
    return;
  }
  if (!pressed) return;
  const auto cursor = platform::cursor_position();
  if (cursor && press_outside_menu(*menu_, *cursor)) {
    menu_.reset();
    press_closed_menu_ = true;
  }
}

void App::take_tray_clicks() {
  if (!tray_) return;
  if (const auto click = take_menu_toggle(*tray_)) toggle_menu(click_anchor(*tray_, *click));
}

void App::toggle_menu(platform::IntRect anchor) {
  if (menu_) {
    menu_.reset();
  } else {
    menu_ = open_menu(current_menu_values(settings_, listening_->load()), anchor);
  }
}

void App::housekeeping(Clock::time_point now) {
  sync_titles(table_);
  // Cleared before the query, so that when hiding is switched off or there are no pets the list is
  // empty, and the calls below do not work from stale monitors.
  covered_monitors_.clear();
  if (settings_.hide_in_fullscreen && !table_.sessions.empty()) covered_monitors_ = platform::fullscreen_monitors();
  const auto cursor = platform::cursor_position();
  for (auto& [session_id, pet] : table_.sessions) {
    // Runs before `shown` is read, so that a pet which steps aside or returns in this pass is
    // treated accordingly at once.
    step_aside_for_fullscreen(pet, covered_monitors_, now);
    // A pet out of sight keeps its mood going but neither hovers nor follows the pointer.
    const bool shown = !pet.stepped_aside;
    if (shown && cursor && !pet.dragging) update_hover(pet, *cursor);
    tick_mood(pet, now);
    expire_notice(pet, now);
    if (shown) follow_step(pet, now);
  }
}

void App::render_all(Clock::time_point now) {
  for (auto& [session_id, pet] : table_.sessions) {
    if (!pet.stepped_aside) render_pet(pet, now);
  }
}

Clock::time_point App::next_deadline(Clock::time_point now) const {
  // With no pet and no menu there is nothing to animate, so the longer wait of 100 ms is enough;
  // each pass still polls notifications and tray clicks.
  if (table_.sessions.empty() && !menu_) return now + IDLE_WAIT;
  // Waits for whichever is due sooner. With housekeeping 10 ms ago and a frame 5 ms ago at the
  // default interval, 6 ms and about 28.3 ms remain, so the deadline is 6 ms ahead. A remainder of
  // 0.4 ms is raised to MIN_WAIT, 1 ms, which keeps the loop from spinning.
  const Clock::duration until_housekeeping =
      std::max<Clock::duration>(HOUSEKEEPING_PERIOD - (now - last_housekeeping_), {});
  const Clock::duration until_frame = std::max<Clock::duration>(frame_interval_ - (now - last_frame_), {});
  return now + std::max<Clock::duration>(std::min(until_housekeeping, until_frame), MIN_WAIT);
}

}  // namespace zindle
