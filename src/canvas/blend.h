// Source-over blending of paints onto premultiplied pixels, one row of coverage at a
// time. Integer arithmetic with exact rounding of x * y / 255.
#pragma once

#include <cstdint>

#include "canvas/paint.h"
#include "canvas/pixmap.h"
#include "canvas/rasterizer.h"
#include "canvas/transform.h"

namespace zindle::canvas {

// x * y / 255 rounded to nearest, for 0 <= x, y <= 255.
constexpr std::uint32_t mul255(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// The colour's premultiplied bytes packed as they sit in memory (R first).
std::uint32_t premultiplied_pixel(Colour colour);

struct SolidBlend {
  Pixmap* pixmap;
  std::uint32_t pixel;  // premultiplied
};

// Prepared radial gradient: pixel centres are mapped back into the gradient's space.
struct GradientBlend {
  Pixmap* pixmap;
  Transform to_paint;  // device to paint space
  RadialGradient gradient;
};

SolidBlend solid_blend(Pixmap& pixmap, Colour colour);
RowSink solid_sink(SolidBlend& blend);
RowSink gradient_sink(GradientBlend& blend);

}  // namespace zindle::canvas
