#include "canvas/blend.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>

namespace zindle::canvas {
namespace {

// Pixels are handled as 32-bit words with red in the lowest byte and alpha in the highest.
static_assert(std::endian::native == std::endian::little);

// Multiplies each of the four bytes of x by a / 255, rounded, two bytes per operation.
std::uint32_t mul255_bytes(std::uint32_t x, std::uint32_t a) {
  std::uint32_t even = (x & 0x00FF00FFu) * a + 0x00800080u;
  even = ((even + ((even >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t odd = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  odd = (odd + ((odd >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return even | odd;
}

std::uint32_t alpha_of(std::uint32_t pixel) { return pixel >> 24; }

std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Premultiplied source over destination; no byte can overflow since src <= its alpha.
std::uint32_t over(std::uint32_t src, std::uint32_t src_alpha, std::uint32_t dst) {
  return src + mul255_bytes(dst, 255 - src_alpha);
}

void blit_solid(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, const std::uint8_t* coverage) {
  const auto& blend = *static_cast<const SolidBlend*>(context);
  std::uint8_t* row = blend.pixmap->row(y) + static_cast<std::size_t>(x0) * 4;
  const std::int32_t n = x1 - x0;
  const bool opaque = blend.alpha == 255;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t c = coverage[i];
    if (c == 0) continue;
    std::uint8_t* p = row + static_cast<std::size_t>(i) * 4;
    if (c == 255) {
      if (opaque) {
        // A run of full coverage of an opaque colour is a plain copy.
        std::int32_t j = i;
        while (j < n && coverage[j] == 255) store(row + static_cast<std::size_t>(j++) * 4, blend.pixel);
        i = j - 1;
      } else {
        store(p, over(blend.pixel, blend.alpha, load(p)));
      }
      continue;
    }
    store(p, over(mul255_bytes(blend.pixel, c), mul255(blend.alpha, c), load(p)));
  }
}

void blit_gradient(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, const std::uint8_t* coverage) {
  const auto& blend = *static_cast<const GradientBlend*>(context);
  const RadialGradient& g = blend.gradient;
  const Transform& m = blend.to_paint;
  std::uint8_t* row = blend.pixmap->row(y) + static_cast<std::size_t>(x0) * 4;
  const float r0 = g.first.colour.r, g0 = g.first.colour.g, b0 = g.first.colour.b, a0 = g.first.colour.a;
  const float dr = g.second.colour.r - r0, dg = g.second.colour.g - g0, db = g.second.colour.b - b0,
              da = g.second.colour.a - a0;
  const float span = g.second.offset - g.first.offset;
  const float inverse_radius = 1.0f / g.radius;
  // Paint-space position of the first pixel centre, relative to the centre, and its step.
  const Point start = apply(m, {static_cast<float>(x0) + 0.5f, static_cast<float>(y) + 0.5f});
  float px = start.x - g.centre.x, py = start.y - g.centre.y;
  for (std::int32_t i = 0; i < x1 - x0; ++i, px += m.sx, py += m.ky) {
    const std::uint32_t c = coverage[i];
    if (c == 0) continue;
    const float t = std::sqrt(px * px + py * py) * inverse_radius;
    float u;
    if (span > 0) u = std::clamp((t - g.first.offset) / span, 0.0f, 1.0f);
    else u = t < g.first.offset ? 0.0f : 1.0f;
    // Interpolated straight colour, premultiplied, then scaled by the coverage.
    const float a = a0 + da * u;
    const float k = a * static_cast<float>(c) * (1.0f / (255.0f * 255.0f));
    const auto alpha = static_cast<std::uint32_t>(a * static_cast<float>(c) * (1.0f / 255.0f) + 0.5f);
    if (alpha == 0) continue;
    const auto red = static_cast<std::uint32_t>((r0 + dr * u) * k + 0.5f);
    const auto green = static_cast<std::uint32_t>((g0 + dg * u) * k + 0.5f);
    const auto blue = static_cast<std::uint32_t>((b0 + db * u) * k + 0.5f);
    const std::uint32_t src = red | green << 8 | blue << 16 | alpha << 24;
    std::uint8_t* p = row + static_cast<std::size_t>(i) * 4;
    store(p, over(src, alpha, load(p)));
  }
}

}  // namespace

std::uint32_t premultiplied_pixel(Colour colour) {
  const std::uint32_t a = colour.a;
  return mul255(colour.r, a) | mul255(colour.g, a) << 8 | mul255(colour.b, a) << 16 | a << 24;
}

SolidBlend solid_blend(Pixmap& pixmap, Colour colour) {
  const std::uint32_t pixel = premultiplied_pixel(colour);
  return {&pixmap, pixel, alpha_of(pixel)};
}

RowSink solid_sink(SolidBlend& blend) { return {blit_solid, &blend}; }
RowSink gradient_sink(GradientBlend& blend) { return {blit_gradient, &blend}; }

}  // namespace zindle::canvas
