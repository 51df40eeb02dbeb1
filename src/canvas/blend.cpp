/*
 * Blends a solid colour or a two-stop radial gradient over premultiplied pixels, one row stretch
 * at a time, weighted by coverage. Each sink pairs a callback that takes one coverage byte per
 * pixel with one for a stretch of equal coverage, and carries the blend struct as an untyped
 * context. The paint's pixel is scaled by the coverage, then added to the destination scaled by
 * the inverse of the resulting alpha. The sink holds the blend struct by address, so the struct
 * must outlive its use. Nothing is clipped here: rows and x ranges must already lie inside the
 * pixmap.
 */
#include "canvas/blend.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zindle::canvas {
namespace {

// Pixels are handled as 32-bit words with red in the lowest byte and alpha in the highest.
static_assert(std::endian::native == std::endian::little);

// Multiplies each of the four bytes of x by a / 255, rounded, two bytes per operation.
std::uint32_t mul255_bytes(std::uint32_t x, std::uint32_t a) {
  // Bytes 0 and 2 get 16 bits each. The largest value, 255 * 255 + 128 = 65153, fits, so nothing
  // carries into the neighbouring byte.
  std::uint32_t even = (x & 0x00FF00FFu) * a + 0x00800080u;
  // Adding t >> 8 before the shift makes this a division by 255, not 256: 65153 + 254 = 65407
  // gives 255, where 65153 alone would give 254.
  even = ((even + ((even >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t odd = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  // The odd bytes already sit where they belong, in the upper half of each lane, so a mask
  // replaces the shift.
  odd = (odd + ((odd >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return even | odd;
}

std::uint32_t alpha_of(std::uint32_t pixel) { return pixel >> 24; }

std::uint32_t load(const std::uint8_t* p) {
  // Copying avoids any alignment or aliasing demand on the byte pointer.
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Premultiplied source over destination; no byte can overflow since src <= its alpha.
std::uint32_t over(std::uint32_t src, std::uint32_t src_alpha, std::uint32_t dst) {
  return src + mul255_bytes(dst, 255 - src_alpha);
}

// Two pixels at once: each of the eight bytes of x times a / 255, rounded.
std::uint64_t mul255_bytes2(std::uint64_t x, std::uint64_t a) {
  constexpr std::uint64_t LANES = 0x00FF00FF00FF00FFull;
  constexpr std::uint64_t HALF = 0x0080008000800080ull;
  std::uint64_t even = (x & LANES) * a + HALF;
  even = ((even + ((even >> 8) & LANES)) >> 8) & LANES;
  std::uint64_t odd = ((x >> 8) & LANES) * a + HALF;
  odd = (odd + ((odd >> 8) & LANES)) & ~LANES;
  return even | odd;
}

// src over every pixel of a row stretch; the inside of most shapes goes through here.
void over_run(std::uint8_t* p, std::int32_t n, std::uint32_t src) {
  const std::uint32_t inverse = 255 - alpha_of(src);
  std::int32_t i = 0;
  // An opaque source leaves nothing of the destination, so the pixels are overwritten without
  // being read.
  if (inverse == 0) {
    for (; i < n; ++i) store(p + static_cast<std::size_t>(i) * 4, src);
    return;
  }
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes: x * inverse + 128 stays below 65536.
  const __m128i zero = _mm_setzero_si128();
  const __m128i factor = _mm_set1_epi16(static_cast<short>(inverse));
  const __m128i half = _mm_set1_epi16(128);
  const __m128i source = _mm_set1_epi32(static_cast<int>(src));
  for (; i + 4 <= n; i += 4) {
    auto* q = reinterpret_cast<__m128i*>(p + static_cast<std::size_t>(i) * 4);
    const __m128i d = _mm_loadu_si128(q);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), factor), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), factor), half);
    // The shifts must be logical: lanes reach 65407, and an arithmetic shift would take those
    // above 32767 as negative.
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    // Lanes are at most 255 by now, so the saturating pack changes no value, and the byte-wise add
    // cannot wrap for a premultiplied source.
    _mm_storeu_si128(q, _mm_add_epi8(_mm_packus_epi16(lo, hi), source));
  }
#endif
  // Takes what the four-pixel loop left, or the whole run without SSE2. The rounding is the same
  // in all three paths, so a pixel's result does not depend on where it falls in the run.
  const std::uint64_t src2 = std::uint64_t{src} << 32 | src;
  for (; i + 2 <= n; i += 2) {
    std::uint8_t* q = p + static_cast<std::size_t>(i) * 4;
    std::uint64_t v;
    std::memcpy(&v, q, 8);
    // One 64-bit add serves both pixels: the lower pixel's alpha sum stays within 255, so it does
    // not carry into the upper pixel's red.
    v = src2 + mul255_bytes2(v, inverse);
    std::memcpy(q, &v, 8);
  }
  if (i < n) {
    std::uint8_t* q = p + static_cast<std::size_t>(i) * 4;
    store(q, over(src, alpha_of(src), load(q)));
  }
}

void solid_cells(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, const std::uint8_t* coverage) {
  const auto& blend = *static_cast<const SolidBlend*>(context);
  std::uint8_t* row = blend.pixmap->row(y) + static_cast<std::size_t>(x0) * 4;
  for (std::int32_t i = 0; i < x1 - x0; ++i) {
    const std::uint32_t c = coverage[i];
    if (c == 0) continue;
    std::uint8_t* p = row + static_cast<std::size_t>(i) * 4;
    // Alpha is scaled along with the colour bytes, which keeps each of them at or below alpha as
    // the blend requires.
    const std::uint32_t src = c == 255 ? blend.pixel : mul255_bytes(blend.pixel, c);
    store(p, over(src, alpha_of(src), load(p)));
  }
}

void solid_run(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint8_t coverage) {
  const auto& blend = *static_cast<const SolidBlend*>(context);
  // Coverage is the same for the whole run, so the source is scaled once. Coverage 0 gives a zero
  // source and leaves the pixels as they were.
  const std::uint32_t src = coverage == 255 ? blend.pixel : mul255_bytes(blend.pixel, coverage);
  over_run(blend.pixmap->row(y) + static_cast<std::size_t>(x0) * 4, x1 - x0, src);
}

void gradient_cells(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, const std::uint8_t* coverage) {
  const auto& blend = *static_cast<const GradientBlend*>(context);
  const RadialGradient& g = blend.gradient;
  const Transform& m = blend.to_paint;
  std::uint8_t* row = blend.pixmap->row(y) + static_cast<std::size_t>(x0) * 4;
  const float r0 = g.first.colour.r, g0 = g.first.colour.g, b0 = g.first.colour.b, a0 = g.first.colour.a;
  const float dr = g.second.colour.r - r0, dg = g.second.colour.g - g0, db = g.second.colour.b - b0,
              da = g.second.colour.a - a0;
  const float span = g.second.offset - g.first.offset;
  // Needs a non-zero radius, which make_radial_gradient ensures.
  const float inverse_radius = 1.0f / g.radius;
  // Paint-space position of the first pixel centre, relative to the centre, and its step.
  const Point start = apply(m, {static_cast<float>(x0) + 0.5f, static_cast<float>(y) + 0.5f});
  float px = start.x - g.centre.x, py = start.y - g.centre.y;
  // The mapping is linear, so one pixel to the right adds (sx, ky). The step sits in the loop
  // header so that skipped pixels advance the position too.
  for (std::int32_t i = 0; i < x1 - x0; ++i, px += m.sx, py += m.ky) {
    const std::uint32_t c = coverage[i];
    if (c == 0) continue;
    // Distance from the centre in radii: 0 at the centre, 1 on the circle.
    const float t = std::sqrt(px * px + py * py) * inverse_radius;
    float u;
    // Stops at the same offset form a hard edge, and this test keeps their zero span out of the
    // division.
    if (span > 0)
      u = std::clamp((t - g.first.offset) / span, 0.0f, 1.0f);
    else
      u = t < g.first.offset ? 0.0f : 1.0f;
    // Interpolated straight colour, premultiplied, then scaled by the coverage.
    const float a = a0 + da * u;
    // Joins alpha and coverage, both 0..255, into one factor of 0..1. With a = 128 and full
    // coverage it is about 0.502, so a red of 200 becomes 100 beside an alpha of 128.
    const float k = a * static_cast<float>(c) * (1.0f / (255.0f * 255.0f));
    const auto alpha = static_cast<std::uint32_t>(a * static_cast<float>(c) * (1.0f / 255.0f) + 0.5f);
    // The colour bytes are scaled by the same factor and would round to zero as well, so the pixel
    // would not change.
    if (alpha == 0) continue;
    const auto red = static_cast<std::uint32_t>((r0 + dr * u) * k + 0.5f);
    const auto green = static_cast<std::uint32_t>((g0 + dg * u) * k + 0.5f);
    const auto blue = static_cast<std::uint32_t>((b0 + db * u) * k + 0.5f);
    const std::uint32_t src = red | green << 8 | blue << 16 | alpha << 24;
    std::uint8_t* p = row + static_cast<std::size_t>(i) * 4;
    store(p, over(src, alpha, load(p)));
  }
}

void gradient_run(void* context, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint8_t coverage) {
  // The gradient changes from pixel to pixel anyway: hand the run on in pieces.
  constexpr std::int32_t PIECE = 256;
  std::uint8_t cells[PIECE];
  std::memset(cells, coverage, sizeof cells);
  // A run from 0 to 600 goes out as 256, 256 and 88 pixels. Each piece computes its start position
  // afresh, which also limits the rounding error that stepping builds up.
  for (std::int32_t x = x0; x < x1; x += PIECE) gradient_cells(context, y, x, std::min(x + PIECE, x1), cells);
}

}  // namespace

std::uint32_t premultiplied_pixel(Colour colour) {
  const std::uint32_t a = colour.a;
  // Colour (200, 100, 0) with alpha 128 packs as 100, 50, 0, 128. No byte exceeds alpha, which the
  // additions in the blend rely on.
  return mul255(colour.r, a) | mul255(colour.g, a) << 8 | mul255(colour.b, a) << 16 | a << 24;
}

SolidBlend solid_blend(Pixmap& pixmap, Colour colour) { return {&pixmap, premultiplied_pixel(colour)}; }

RowSink solid_sink(SolidBlend& blend) { return {solid_cells, solid_run, &blend}; }
RowSink gradient_sink(GradientBlend& blend) { return {gradient_cells, gradient_run, &blend}; }

}  // namespace zindle::canvas
