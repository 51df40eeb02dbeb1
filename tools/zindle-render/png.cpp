/*
 * Turns premultiplied pixels into straight alpha in a copy, leaving the caller's pixmap unchanged,
 * and writes that as a four-channel PNG.
 */
#include "png.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zindle::render_tool {

bool write_png(const std::string& path, const canvas::Pixmap& pixmap) {
  if (pixmap.width <= 0 || pixmap.height <= 0) return false;
  std::vector<std::uint8_t> straight(pixmap.pixels);
  for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
    const std::uint32_t alpha = straight[i + 3];
    // Zero alpha would divide by zero; at 255 both forms are equal.
    if (alpha == 0 || alpha == 255) continue;
    for (int k = 0; k < 3; ++k) {
      // Adding alpha / 2 rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. The cap
      // handles colour values above alpha.
      straight[i + k] =
          static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (straight[i + k] * 255 + alpha / 2) / alpha));
    }
  }
  return stbi_write_png(path.c_str(), pixmap.width, pixmap.height, 4, straight.data(),
                        static_cast<int>(pixmap.stride())) != 0;
}

}  // namespace zindle::render_tool
