// Pixel work of the X11 backend that needs no display: the shape of the frame's visible
// pixels and the tray icon at the sizes trays ask for (the upload format is argb_words).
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

// With a compositor every pixel with any coverage is the window's (for the input shape).
constexpr std::uint8_t ANY_COVERAGE = 1;
// Without a compositor a window pixel is either shown, opaque, or cut away by the bounding
// shape: the pixels of at least this alpha are kept.
constexpr std::uint8_t CUT_OUT_MIN_ALPHA = 128;

// For a window without a compositor: the pixels kept by the cut-out as their straight colour,
// opaque, and every other pixel 0.
void to_cut_out_argb(PixelView frame, std::uint32_t* out, std::size_t stride);

// The pixels with alpha >= min_alpha (at least 1) as rectangles sorted by y then x, with rows
// of equal runs merged into one band: the YXBanded form that XShape accepts.
std::vector<Band> coverage_bands(PixelView frame, std::uint8_t min_alpha);

// The straight-alpha icon fitted into width x height (aspect kept, centred) by area
// averaging, as premultiplied 0xAARRGGBB; empty when the image or the size is unusable.
std::vector<std::uint32_t> fit_icon(const TrayImage& image, std::int32_t width, std::int32_t height);

// The icon fitted into side x side as a StatusNotifierItem pixmap: straight-alpha A, R, G, B
// bytes per pixel (the 32-bit ARGB word in network byte order), rows top-down; empty when
// the image or the size is unusable.
std::vector<std::uint8_t> status_item_pixmap(const TrayImage& image, std::int32_t side);

}  // namespace zindle::platform::x11
