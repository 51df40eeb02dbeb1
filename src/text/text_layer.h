// A cached text plate of a pet's frame (the bubble or the title): the pixmap made for one
// text, font size and scale, and where it goes in the frame.
#pragma once

#include <cstdint>
#include <string>

#include "canvas/pixmap.h"

namespace zindle {

struct TextLayer {
  std::string text;
  float font_size = 0;
  double scale = 0;
  canvas::Pixmap pixmap;
  std::int32_t x = 0;  // top-left corner in the frame, physical pixels
  std::int32_t y = 0;
};

}  // namespace zindle
