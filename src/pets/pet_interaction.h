// What the pointer does to a pet, and the per-pet steps of the housekeeping pass.
#pragma once

#include <cstddef>
#include <optional>

#include "pets/pet_window.h"

namespace zindle {

// A notice is shown until at least this many whole milliseconds have passed.
constexpr long long NOTICE_MILLISECONDS = 1601;

// Double-clicks: two presses on one pet at most this many whole milliseconds apart.
constexpr long long DOUBLE_CLICK_MILLISECONDS = 399;

// The last left press on a pet's body, for telling double-clicks; one for all pets.
struct LastPress {
  platform::WindowId window = 0;
  Clock::time_point at{};
};

// Whether a point in the window's logical coordinates is over the figure or the buttons.
bool in_hover_area(PointF local);

// The first side button whose circle holds the point (logical coordinates).
std::optional<int> side_button_at(PointF local);

// Hover state and cursor shape for the cursor's screen position.
void update_hover(PetWindow& pet, platform::IntPoint cursor);

struct PressTarget {
  enum class Kind { FigureButton, CloseButton, Drag };
  Kind kind = Kind::Drag;
  std::size_t figure_index = 0;  // for FigureButton: the SKIN_TABLE entry
  friend bool operator==(const PressTarget&, const PressTarget&) = default;
};

// What a left press at the cursor's screen position hits; only a hovered pet has buttons.
PressTarget press_target(const PetWindow& pet, platform::IntPoint cursor);

// What a left press asks of the session table, which owns the figures and the pets.
struct PressOutcome {
  enum class Kind { Nothing, SwitchFigure, Close };
  Kind kind = Kind::Nothing;
  std::size_t figure_index = 0;  // for SwitchFigure
};

// A left press on the pet at the system cursor: a button press forgets the last press; a
// second press on the body soon after the last one pins the pet (attention moods) or
// turns its bubble on or off; any other press on the body starts a drag.
PressOutcome left_press(PetWindow& pet, std::optional<LastPress>& last_press, Clock::time_point now);

// The pointer moved over the pet's window: a drag moves the window along, otherwise the
// hover follows the system cursor.
void pointer_moved(PetWindow& pet);

// The pointer left the pet's window.
void pointer_left(PetWindow& pet);

// The left button came up: any drag ends.
void button_released(PetWindow& pet);

// Drops the notice once it has been shown long enough.
void expire_notice(PetWindow& pet, Clock::time_point now);

// One step of gliding after the pointer: pets in an attention mood that are neither
// dragged nor pinned, once the mood has lasted follow_delay.
void follow_step(PetWindow& pet, Clock::time_point now);

}  // namespace zindle
