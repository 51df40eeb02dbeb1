// What each platform's text backend provides to text.cpp; not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "canvas/pixmap.h"
#include "text.h"

namespace zindle::text::backend {

// Shapes a non-empty text at a positive finite size.
LaidOutText layout(std::string_view text, float size);

// Blends the layout's glyphs with the layout box's top-left corner at (origin_x,
// origin_y); `rgb` is 0x00RRGGBB.
void draw(canvas::Pixmap& pixmap, const TextLayout& layout, int origin_x, int origin_y,
          std::uint32_t rgb);

std::size_t missing_glyphs(const TextLayout& layout);

}  // namespace zindle::text::backend
