// Reading ICO files whose images are stored as PNG: the directory is parsed here, the
// chosen image is decoded by stb_image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/platform.h"

namespace zindle {

// The image with the greatest bit depth and, among equal depths, the largest area (the
// first of equals), as straight-alpha RGBA. Nothing when the file is not an icon file, has
// no images, is cut short, or the chosen image is not a PNG of the size its entry gives.
std::optional<platform::TrayImage> decode_ico(std::span<const std::uint8_t> file);

}  // namespace zindle
