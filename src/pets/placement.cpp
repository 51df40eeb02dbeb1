/*
 * Chooses where new pets start and which monitor a rectangle belongs to. The ready pet's place is
 * found in steps: pick a monitor, size the pet for its DPI, put it by the tray or in the corner,
 * then clamp it to that monitor. Integer edges are added and subtracted with saturation, so
 * extreme coordinates stop at the 32-bit limits instead of wrapping.
 */
#include "pets/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/random.h"
#include "pets/pet_window.h"

namespace zindle {
namespace {

constexpr platform::Monitor PLAIN_SCREEN{platform::IntRect{0, 0, 1920, 1080}, true, 96.0};
constexpr double READY_GAP_ABOVE_TRAY = 6;
constexpr double READY_CORNER_MARGIN = 24;

// Takes a result already computed in 64 bits; after the clamp the narrowing cannot change the
// value.
std::int32_t clamp_to_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Left and top edges inclusive, right and bottom exclusive.
bool contains(const platform::IntRect& rect, platform::IntPoint point) {
  // With monitors at x 0 and 1920, both 1920 wide, x = 1920 belongs to the second alone.
  return point.x >= rect.x && point.x < saturating_add(rect.x, rect.width) && point.y >= rect.y &&
         point.y < saturating_add(rect.y, rect.height);
}

platform::IntPoint centre(const platform::IntRect& rect) {
  return {saturating_add(rect.x, rect.width / 2), saturating_add(rect.y, rect.height / 2)};
}

// Distance from a point to the nearest point of the rectangle (0 inside).
double distance(const platform::IntRect& rect, platform::IntPoint point) {
  // Within the rectangle's span both differences are zero or negative and 0.0 wins. A point 80
  // past the right edge and 60 below the bottom is hypot(80, 60) = 100 away.
  const double dx = std::max({0.0, static_cast<double>(rect.x) - point.x,
                              static_cast<double>(point.x) - (static_cast<double>(rect.x) + rect.width)});
  const double dy = std::max({0.0, static_cast<double>(rect.y) - point.y,
                              static_cast<double>(point.y) - (static_cast<double>(rect.y) + rect.height)});
  return std::hypot(dx, dy);
}

}  // namespace

// Widening one operand makes the whole sum 64-bit: 2147483647 + 1 stays 2147483647.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) { return clamp_to_i32(std::int64_t{a} + b); }
std::int32_t saturating_sub(std::int32_t a, std::int32_t b) { return clamp_to_i32(std::int64_t{a} - b); }

platform::IntPoint random_session_position() {
  return {uniform_between(SESSION_X_MIN, SESSION_X_MAX), uniform_between(SESSION_Y_MIN, SESSION_Y_MAX)};
}

platform::Monitor primary_monitor(const std::vector<platform::Monitor>& monitors) {
  const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
  if (primary != monitors.end()) return *primary;
  return monitors.empty() ? PLAIN_SCREEN : monitors.front();
}

platform::Monitor nearest_monitor(const platform::IntRect& rect, const std::vector<platform::Monitor>& monitors) {
  if (monitors.empty()) return PLAIN_SCREEN;
  const platform::IntPoint middle = centre(rect);
  // A monitor holding the centre has distance 0 and so wins; on a tie min_element keeps the one
  // listed first.
  return *std::min_element(monitors.begin(), monitors.end(), [&](const auto& a, const auto& b) {
    return distance(a.rect, middle) < distance(b.rect, middle);
  });
}

platform::IntPoint ready_pet_position(const std::optional<platform::IntRect>& tray,
                                      const std::vector<platform::Monitor>& monitors) {
  // Stays the choice when the tray's centre lies on none of the listed monitors; the clamp at the
  // end then pulls the pet onto this one.
  platform::Monitor monitor = primary_monitor(monitors);
  if (tray) {
    const platform::IntPoint tray_centre = centre(*tray);
    const auto holder =
        std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return contains(m.rect, tray_centre); });
    if (holder != monitors.end()) monitor = *holder;
  }
  // 144 DPI gives 1.5; an unknown DPI counts as 1.
  const double scale = monitor.dpi ? *monitor.dpi / 96.0 : 1.0;
  const std::int32_t width = saturating_i32(std::ceil(scale * PET_LOGICAL_WIDTH));
  const std::int32_t height = saturating_i32(std::ceil(scale * PET_LOGICAL_HEIGHT));
  const platform::IntRect& area = monitor.rect;

  platform::IntPoint position;
  if (tray) {
    // Centres the pet on the tray icon: an icon at x 1800, 24 wide, and a pet 200 wide give 1812 -
    // 100 = 1712.
    position.x = saturating_sub(saturating_add(tray->x, tray->width / 2), width / 2);
    position.y =
        saturating_sub(saturating_sub(tray->y, height), saturating_i32(std::round(scale * READY_GAP_ABOVE_TRAY)));
  } else {
    const std::int32_t margin = saturating_i32(std::round(scale * READY_CORNER_MARGIN));
    position.x = saturating_sub(saturating_sub(saturating_add(area.x, area.width), width), margin);
    position.y = saturating_sub(saturating_sub(saturating_add(area.y, area.height), height), margin);
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. A pet 200 wide on a monitor 1920 wide at x 0 may start from 0 to 1720; one larger
  // than the monitor is pinned to its left or top edge.
  position.x = std::clamp(position.x, area.x, saturating_add(area.x, std::max(0, saturating_sub(area.width, width))));
  position.y = std::clamp(position.y, area.y, saturating_add(area.y, std::max(0, saturating_sub(area.height, height))));
  return position;
}

platform::IntPoint ready_pet_position() { return ready_pet_position(platform::tray_rect(), platform::monitors()); }

}  // namespace zindle
