/*
 * Creates a pet's window and record together, and does the time and coordinate conversions around
 * it. The window comes first, so a failed creation leaves no half-filled record. Moving and
 * hit-testing then go through the window id the record holds, with physical pixels on the
 * platform's side and logical ones on the pet's.
 */
#include "pets/pet_window.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace zindle {

std::optional<PetWindow> PetWindow::create(std::string session_id, std::string skin_id, platform::IntPoint position,
                                           Clock::time_point now) {
  platform::WindowSpec spec;
  spec.title = "Zindle";
  spec.logical_width = PET_LOGICAL_WIDTH;
  spec.logical_height = PET_LOGICAL_HEIGHT;
  spec.position = position;
  const auto window = platform::create_window(spec);
  if (!window) return std::nullopt;
  platform::apply_pet_styles(*window);

  PetWindow pet;
  pet.window = OwnedWindow(*window);
  pet.session_id = std::move(session_id);
  // The figure is made before the id is moved into the record; in the other order it would be
  // looked up with a moved-from string.
  pet.skin = create_skin(skin_id);
  pet.skin_id = std::move(skin_id);
  pet.created_at = now;
  pet.mood_since = now;
  pet.sneaky_checked_at = now;
  pet.frame = *canvas::create_pixmap(2, 2);
  return pet;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

long long milliseconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::int32_t saturating_i32(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // Both limits are exact as doubles. So 3e9 gives 2147483647 and -2.7 gives -2.
  constexpr double LOW = std::numeric_limits<std::int32_t>::min();
  constexpr double HIGH = std::numeric_limits<std::int32_t>::max();
  if (value <= LOW) return std::numeric_limits<std::int32_t>::min();
  if (value >= HIGH) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

void move_to(const PetWindow& pet, double x, double y) {
  platform::move_window(pet.window.id(), platform::IntPoint{saturating_i32(x), saturating_i32(y)});
}

std::optional<PointF> local_position(const PetWindow& pet, platform::IntPoint cursor) {
  const auto origin = platform::outer_position(pet.window.id());
  if (!origin) return std::nullopt;
  const double scale = platform::scale_factor(pet.window.id());
  // Widened before subtracting, so distant coordinates cannot overflow. Cursor 250, window 100 and
  // scale 1.5 give 100.
  return PointF{(static_cast<double>(cursor.x) - origin->x) / scale,
                (static_cast<double>(cursor.y) - origin->y) / scale};
}

}  // namespace zindle
