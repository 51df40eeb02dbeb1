// Where new pets appear on the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace zindle {

// Session pets start uniformly anywhere in these ranges (physical pixels, both ends
// included), whatever the monitors.
constexpr std::int32_t SESSION_X_MIN = 40, SESSION_X_MAX = 1670;
constexpr std::int32_t SESSION_Y_MIN = 40, SESSION_Y_MAX = 808;

platform::IntPoint random_session_position();

// The ready pet's place: just above the tray icon, or without one in the bottom-right
// corner of the primary monitor; always kept on the chosen monitor.
platform::IntPoint ready_pet_position(const std::optional<platform::IntRect>& tray,
                                      const std::vector<platform::Monitor>& monitors);
// The same from what the platform reports now.
platform::IntPoint ready_pet_position();

// The primary monitor, else the first one, else a plain 1920 x 1080 screen.
platform::Monitor primary_monitor(const std::vector<platform::Monitor>& monitors);

// The monitor containing the rectangle's centre, else the one nearest to it; a plain
// 1920 x 1080 screen when there are none.
platform::Monitor nearest_monitor(const platform::IntRect& rect, const std::vector<platform::Monitor>& monitors);

std::int32_t saturating_add(std::int32_t a, std::int32_t b);
std::int32_t saturating_sub(std::int32_t a, std::int32_t b);

}  // namespace zindle
