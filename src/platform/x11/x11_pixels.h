// Pixel work of the X11 backend that needs no display: the shape of the frame's visible
// pixels and the tray icon at the size the tray gives it (the upload format is argb_words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/argb_words.h"
#include "platform/platform.h"

namespace zindle::platform::x11 {

// One rectangle of a shape, in window pixels.
struct Band {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Band&, const Band&) = default;
};

// The pixels with alpha > 0 as rectangles sorted by y then x, with rows of equal runs
// merged into one band: the YXBanded form that XShape accepts.
std::vector<Band> coverage_bands(PixelView frame);

// The straight-alpha icon fitted into width x height (aspect kept, centred) by area
// averaging, as premultiplied 0xAARRGGBB; empty when the image or the size is unusable.
std::vector<std::uint32_t> fit_icon(const TrayImage& image, std::int32_t width, std::int32_t height);

}  // namespace zindle::platform::x11
