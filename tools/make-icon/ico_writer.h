// The ICO container: a directory of square images, each stored as a PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zindle::make_icon {

struct IcoImage {
  std::int32_t side = 0;          // 1 to 256
  std::vector<std::uint8_t> png;  // 8-bit RGBA
};

// The ICO file's bytes, the images in the order given.
std::vector<std::uint8_t> write_ico(std::span<const IcoImage> images);

}  // namespace zindle::make_icon
