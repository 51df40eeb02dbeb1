// The application icon's picture: zindlemesh's head on a round badge.
#pragma once

#include <cstdint>
#include <optional>

#include "canvas/pixmap.h"

namespace zindle::make_icon {

// The icon at side x side pixels, premultiplied; nothing for a side that cannot be drawn.
std::optional<canvas::Pixmap> draw_app_icon(std::int32_t side);

}  // namespace zindle::make_icon
