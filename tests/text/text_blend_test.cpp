/*
 * Checks blend_pixel byte by byte on tiny pixmaps, where the exact result of the integer
 * arithmetic can be worked out by hand. A pixel is written and read back through small helpers, so
 * the expected values are stored bytes: red, green, blue, alpha, premultiplied. The later tests
 * cover coordinates and buffers that leave no pixel to write.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "canvas/pixmap.h"
#include "text/text.h"

namespace zindle::text {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Reads straight from the row without a bounds check, so x and y must lie inside the pixmap and
// its buffer.
Rgba pixel_at(const canvas::Pixmap& pixmap, int x, int y) {
  const std::uint8_t* p = pixmap.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

void set_pixel(canvas::Pixmap& pixmap, int x, int y, Rgba value) {
  std::uint8_t* p = pixmap.row(y) + x * 4;
  for (int i = 0; i < 4; ++i) {
    p[i] = value[i];
  }
}

// The source is ARGB with straight colour, the pixel premultiplied RGBA. For 0x80FF7F01 onto
// transparent, green is 127 * 128 / 255 = 63.7, stored as 63, and blue is 128 / 255, stored as 0.
TEST(BlendPixel, IntegerSourceOverOfStraightColourOntoPremultiplied) {
  const struct {
    const char* name;
    Rgba destination;
    std::uint32_t argb;
    Rgba expected;
  } cases[] = {
      {"alpha 0 leaves the pixel", {10, 20, 30, 40}, 0x00FFFFFF, {10, 20, 30, 40}},
      {"alpha 255 replaces it", {10, 20, 30, 40}, 0xFF102030, {0x10, 0x20, 0x30, 255}},
      {"onto transparent: colour times alpha, truncated", {0, 0, 0, 0}, 0x80FF7F01, {128, 63, 0, 128}},
      {"onto opaque white", {255, 255, 255, 255}, 0x80000000, {127, 127, 127, 255}},
      // A = min(255, 100 + 200 * 155 / 255) = 100 + 121.
      {"alpha adds the uncovered part of the old alpha", {0, 0, 0, 200}, 0x64000000, {0, 0, 0, 221}},
      // R = (200 * 1 + 50 * 254) / 255 = 12900 / 255 = 50 (truncated from 50.6).
      {"each channel truncates once", {50, 50, 50, 50}, 0x01C8C8C8, {50, 50, 50, 50}},
      {"opaque stays opaque", {255, 0, 0, 255}, 0xFE00FF00, {1, 254, 0, 255}},
  };
  for (const auto& c : cases) {
    canvas::Pixmap pixmap = *canvas::create_pixmap(1, 1);
    set_pixel(pixmap, 0, 0, c.destination);
    blend_pixel(pixmap, 0, 0, c.argb);
    EXPECT_EQ(pixel_at(pixmap, 0, 0), c.expected) << c.name;
  }
}

TEST(BlendPixel, IgnoresPixelsOutsideThePixmap) {
  canvas::Pixmap pixmap = *canvas::create_pixmap(3, 2);
  // The least int is written as a subtraction because 2147483648 does not fit an int; it catches
  // bounds checks that overflow.
  const int outside[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {3, 2}, {-2147483647 - 1, 0}};
  for (const auto& xy : outside) {
    blend_pixel(pixmap, xy[0], xy[1], 0xFFFFFFFF);
  }
  for (std::uint8_t byte : pixmap.pixels) {
    EXPECT_EQ(byte, 0);
  }
  blend_pixel(pixmap, 2, 1, 0xFFFFFFFF);
  EXPECT_EQ(pixel_at(pixmap, 2, 1), (Rgba{255, 255, 255, 255}));
}

// Two by two pixels need 16 bytes and the buffer has 12. Pixel (1, 1) would take bytes 12 to 15
// and is dropped, while (0, 1) takes bytes 8 to 11, the last that fit, and is drawn.
TEST(BlendPixel, NeverWritesPastAShortBuffer) {
  canvas::Pixmap pixmap{2, 2, std::vector<std::uint8_t>(12, 0)};  // one pixel short
  blend_pixel(pixmap, 1, 1, 0xFFFFFFFF);
  blend_pixel(pixmap, 0, 1, 0xFFFFFFFF);
  EXPECT_EQ(pixmap.pixels.size(), 12u);
  EXPECT_EQ(pixel_at(pixmap, 0, 1), (Rgba{255, 255, 255, 255}));
}

}  // namespace
}  // namespace zindle::text
