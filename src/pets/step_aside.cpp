/*
 * Hides a pet whose window centre falls in a covered area and shows it again once that place is
 * free. The rectangle saved on hiding serves as both the hidden flag and the place tested on later
 * calls, so each call either tries to bring the pet back or tries to hide it.
 */
#include "pets/step_aside.h"

#include <cstdint>

#include "pets/pet_frame.h"

namespace zindle {

bool centre_is_covered(const platform::IntRect& rect, std::span<const platform::IntRect> covered) {
  // Summed in 64 bits, so a rectangle near the integer limits cannot overflow.
  const std::int64_t x = std::int64_t{rect.x} + rect.width / 2;
  const std::int64_t y = std::int64_t{rect.y} + rect.height / 2;
  for (const platform::IntRect& area : covered) {
    if (x >= area.x && y >= area.y && x < std::int64_t{area.x} + area.width && y < std::int64_t{area.y} + area.height) {
      return true;
    }
  }
  return false;
}

void step_aside_for_fullscreen(PetWindow& pet, std::span<const platform::IntRect> covered, Clock::time_point now) {
  const platform::WindowId window = pet.window.id();
  if (pet.stepped_aside) {
    if (centre_is_covered(*pet.stepped_aside, covered)) return;
    pet.stepped_aside.reset();
    // Drawn before it shows, so that no frame of the moment it left comes back first.
    render_pet(pet, now);
    platform::show_window(window);
    return;
  }
  // A drag blocks only hiding; a pet already hidden is handled above regardless.
  if (covered.empty() || pet.dragging) return;
  const auto origin = platform::outer_position(window);
  if (!origin) return;
  const platform::IntSize size = platform::client_size(window);
  const platform::IntRect rect{origin->x, origin->y, size.width, size.height};
  if (!centre_is_covered(rect, covered)) return;
  pet.stepped_aside = rect;
  // Hover state is dropped so that the pet does not come back with its side buttons out.
  pet.hovered = false;
  pet.hovered_button.reset();
  platform::hide_window(window);
}

}  // namespace zindle
