// Composing a pet's frame and putting it on its window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "canvas/geometry.h"
#include "pets/pet_window.h"

namespace zindle {

constexpr int CONFETTI_COUNT = 26;

// One flake of the "done" confetti, in figure coordinates.
struct ConfettiFlake {
  std::array<canvas::Point, 4> corners;
  std::uint32_t colour;  // packed, opaque
};

// The flakes at `since_created` seconds: each falls through the figure's box and wraps,
// swaying and turning.
std::array<ConfettiFlake, CONFETTI_COUNT> confetti_flakes(double since_created);

// Advances the lean for a frame at `since_created` seconds with the window at `position`
// (nothing when it cannot be read): a sideways move of 2 pixels or more since the last
// frame leans the figure against it for a moment. Returns the new lean.
double update_lean(LeanState& state, double since_created, std::optional<platform::IntPoint> position);

// Renders the pet's frame for `now` and presents it. A client area of 0 x 0 presents the
// previous frame again.
void render_pet(PetWindow& pet, Clock::time_point now);

// Presents the last rendered frame again, without rendering. Nothing while there is none
// that fits the window (before the first frame, or after the scale changed): the next
// frame comes with the frame clock.
void present_last_frame(const PetWindow& pet);

}  // namespace zindle
