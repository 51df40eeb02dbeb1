/*
 * Creates zero-filled pixel buffers with bounded sides, and zeroes them again in place without
 * changing their size.
 */
#include "canvas/pixmap.h"

#include <algorithm>

namespace zindle::canvas {

std::optional<Pixmap> create_pixmap(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1 || width > MAX_PIXMAP_SIDE || height > MAX_PIXMAP_SIDE) return std::nullopt;
  Pixmap pixmap;
  pixmap.width = width;
  pixmap.height = height;
  // At most 16384 * 16384 * 4 = 2^30 bytes.
  pixmap.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return pixmap;
}

void clear(Pixmap& pixmap) { std::fill(pixmap.pixels.begin(), pixmap.pixels.end(), std::uint8_t{0}); }

}  // namespace zindle::canvas
