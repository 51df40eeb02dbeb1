/*
 * Turns the system cursor's position into hover, presses, drags and gliding for one pet at a time.
 * Hover comes first: update_hover sets the flag that press_target requires before it reports a
 * button, so a press on a pet that is not hovered counts as one on the body. left_press changes
 * drag, pin and bubble state itself but only reports button presses for its caller to carry out.
 * While dragging is set, pointer_moved moves the window and follow_step stands aside, until
 * button_released clears it.
 */
#include "pets/pet_interaction.h"

#include <algorithm>
#include <cmath>

#include "model/mood.h"
#include "pets/pet_overlays.h"
#include "pets/placement.h"

namespace zindle {
namespace {

constexpr double FOLLOW_SHARE = 0.35;    // of the remaining distance per pass
constexpr double FOLLOW_MAX_STEP = 100;  // physical pixels per pass
constexpr double FOLLOW_MIN_DISTANCE = 2;
constexpr double FOLLOW_SIDE_GAP = 28;
constexpr double FOLLOW_BELOW_GAP = 24;

}  // namespace

bool in_hover_area(PointF local) {
  const bool on_figure = local.x >= 24 && local.x <= 146 && local.y >= 24 && local.y <= 164;
  const bool on_buttons = std::abs(local.x - SIDE_BUTTON_X) <= 12 && local.y >= 42 && local.y <= 132;
  return on_figure || on_buttons;
}

std::optional<int> side_button_at(PointF local) {
  for (int i = 0; i < static_cast<int>(SIDE_BUTTON_Y.size()); ++i) {
    const double dx = local.x - SIDE_BUTTON_X, dy = local.y - SIDE_BUTTON_Y[i];
    // Squared distances avoid a root; where two circles overlap, the lower index wins.
    if (dx * dx + dy * dy <= SIDE_BUTTON_HIT_RADIUS * SIDE_BUTTON_HIT_RADIUS) return i;
  }
  return std::nullopt;
}

void update_hover(PetWindow& pet, platform::IntPoint cursor) {
  const auto local = local_position(pet, cursor);
  // Without a local position the previous hover state stays.
  if (!local) return;
  pet.hovered = in_hover_area(*local);
  pet.hovered_button = pet.hovered ? side_button_at(*local) : std::nullopt;
  platform::set_cursor_shape(pet.window.id(),
                             pet.hovered_button ? platform::CursorShape::Hand : platform::CursorShape::Arrow);
}

PressTarget press_target(const PetWindow& pet, platform::IntPoint cursor) {
  if (!pet.hovered) return {};
  const auto local = local_position(pet, cursor);
  if (!local) return {};
  const auto button = side_button_at(*local);
  if (!button) return {};
  if (*button == CLOSE_BUTTON) return {PressTarget::Kind::CloseButton};
  return {PressTarget::Kind::FigureButton, static_cast<std::size_t>(*button)};
}

PressOutcome left_press(PetWindow& pet, std::optional<LastPress>& last_press, Clock::time_point now) {
  const auto cursor = platform::cursor_position();
  if (!cursor) return {};
  const PressTarget target = press_target(pet, *cursor);
  if (target.kind == PressTarget::Kind::FigureButton) {
    last_press.reset();
    return {PressOutcome::Kind::SwitchFigure, target.figure_index};
  }
  if (target.kind == PressTarget::Kind::CloseButton) {
    last_press.reset();
    return {PressOutcome::Kind::Close};
  }
  const platform::WindowId window = pet.window.id();
  // The last press is shared by all pets, so a press on another pet in between breaks the pair. A
  // gap of 399 milliseconds still counts, 400 does not.
  if (last_press && last_press->window == window &&
      milliseconds_between(last_press->at, now) <= DOUBLE_CLICK_MILLISECONDS) {
    bool& toggled = is_attention_mood(pet.mood) ? pet.stay_put : pet.bubble_on;
    toggled = !toggled;
    // Forgotten, so that a quick third press starts a new pair instead of toggling back.
    last_press.reset();
    return {};
  }
  // Recorded before the window's position is read, so the press can begin a double-click even if
  // no drag starts.
  last_press = LastPress{window, now};
  // The press was on the body, so it drags; without a position there is no offset to keep.
  const auto origin = platform::outer_position(window);
  if (!origin) return {};
  pet.dragging = true;
  // The cursor's place inside the window, which pointer_moved subtracts again: grabbed at 500 with
  // the window at 460 the offset is 40, and a cursor at 530 puts the window at 490.
  pet.grab_offset = {static_cast<double>(cursor->x) - origin->x, static_cast<double>(cursor->y) - origin->y};
  return {};
}

void pointer_moved(PetWindow& pet) {
  const auto cursor = platform::cursor_position();
  if (!cursor) return;
  if (pet.dragging) {
    pet.hovered = false;
    pet.hovered_button.reset();
    move_to(pet, cursor->x - pet.grab_offset.x, cursor->y - pet.grab_offset.y);
  } else {
    update_hover(pet, *cursor);
  }
}

void pointer_left(PetWindow& pet) {
  // A fast drag can outrun the window; the drag must survive that until the button comes up.
  if (pet.dragging) return;
  if (const auto cursor = platform::cursor_position()) {
    update_hover(pet, *cursor);
    return;
  }
  pet.hovered = false;
  pet.hovered_button.reset();
  platform::set_cursor_shape(pet.window.id(), platform::CursorShape::Arrow);
}

void button_released(PetWindow& pet) { pet.dragging = false; }

void expire_notice(PetWindow& pet, Clock::time_point now) {
  // Once the notice is gone, the bubble falls back to the mood's text, if the bubble is on.
  if (pet.notice && milliseconds_between(pet.notice_since, now) >= NOTICE_MILLISECONDS) pet.notice.reset();
}

void follow_step(PetWindow& pet, Clock::time_point now) {
  if (pet.dragging || pet.stay_put || !is_attention_mood(pet.mood)) return;
  if (seconds_between(pet.mood_since, now) < pet.follow_delay) return;
  const auto cursor = platform::cursor_position();
  const auto origin = platform::outer_position(pet.window.id());
  if (!cursor || !origin) return;
  const platform::IntSize size = platform::client_size(pet.window.id());
  const double left = origin->x, top = origin->y, width = size.width, height = size.height;
  const double cx = cursor->x, cy = cursor->y;
  // The pointer is already over the window, edges included, so the pet rests.
  if (cx >= left && cx <= left + width && cy >= top && cy <= top + height) return;

  double target_x = cx - width / 2, target_y = cy + FOLLOW_BELOW_GAP;
  if (pet.mood != Mood::Done) {
    // The side is chosen by the room on the pet's own monitor. With its right edge at 1920 and a
    // width of 170, a cursor at 1700 leaves 220, enough for 170 + 28, so the target is 1728; at
    // 1750 it flips to 1552.
    const platform::IntRect area =
        nearest_monitor(platform::IntRect{origin->x, origin->y, size.width, size.height}, platform::monitors()).rect;
    const double room_right = static_cast<double>(area.x) + area.width - cx;
    target_x = room_right >= width + FOLLOW_SIDE_GAP ? cx + FOLLOW_SIDE_GAP : cx - FOLLOW_SIDE_GAP - width;
    target_y = cy - height / 2;
  }
  const double distance = std::hypot(target_x - left, target_y - top);
  // Stops the pet near its goal and also keeps the division below away from zero.
  if (distance < FOLLOW_MIN_DISTANCE) return;
  // A distance of 100 gives a step of 35; from about 286 on the cap of 100 applies.
  const double step = std::min(FOLLOW_SHARE * distance, FOLLOW_MAX_STEP);
  move_to(pet, left + step * (target_x - left) / distance, top + step * (target_y - top) / distance);
}

}  // namespace zindle
