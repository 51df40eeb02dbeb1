// The application icon built into the program: assets/app.ico's bytes.
#pragma once

#include <cstdint>
#include <span>

namespace zindle {

// An ICO file of square PNG images, 16 to 256 pixels.
extern const std::span<const std::uint8_t> APP_ICON;

}  // namespace zindle
