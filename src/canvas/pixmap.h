// A premultiplied RGBA8 image: bytes R, G, B, A, rows top-down, stride width * 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zindle::canvas {

struct Pixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;

  std::size_t stride() const { return static_cast<std::size_t>(width) * 4; }
  std::uint8_t* row(std::int32_t y) { return pixels.data() + stride() * y; }
  const std::uint8_t* row(std::int32_t y) const { return pixels.data() + stride() * y; }
};

// Largest side we accept; anything bigger is a caller's mistake, not a picture.
constexpr std::int32_t MAX_PIXMAP_SIDE = 16384;

// A transparent pixmap, or nothing for a zero, negative or absurd size.
std::optional<Pixmap> create_pixmap(std::int32_t width, std::int32_t height);

void clear(Pixmap& pixmap);

}  // namespace zindle::canvas
