// Pets get out of the way of fullscreen work (games, videos, presentations): hidden while
// a fullscreen window has their monitor, back in the same place once it is free.
#pragma once

#include <span>

#include "pets/pet_window.h"

namespace zindle {

// Whether the rectangle's centre lies in one of the areas (left and top edges inside).
bool centre_is_covered(const platform::IntRect& rect, std::span<const platform::IntRect> covered);

// Hides the pet when its centre is on one of the covered monitors, or shows it again,
// drawn for `now`, once it is not. A pet being dragged stays where the user has it.
void step_aside_for_fullscreen(PetWindow& pet, std::span<const platform::IntRect> covered, Clock::time_point now);

}  // namespace zindle
