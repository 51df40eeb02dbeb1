// The portable half of text rendering: argument checks, placement, colour and blending.
#include "text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "text_backend.h"

namespace zindle::text {

namespace {

// Counts every layout_text call, including those turned away for empty text or a bad size. Relaxed
// order is enough because no other data is published through it.
std::atomic<std::uint64_t> layout_count{0};

// Rounds halves away from zero and saturates; NaN gives 0.
int round_to_int(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  const float rounded = std::round(value);
  if (rounded <= static_cast<float>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  // As a float the largest int rounds up to 2147483648, one more than int holds, so equality has
  // to saturate too; casting that value would be undefined.
  if (rounded >= static_cast<float>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(rounded);
}

}  // namespace

LaidOutText layout_text(std::string_view text, float size) {
  layout_count.fetch_add(1, std::memory_order_relaxed);
  // A zero or broken size (say from a window that reports no width) gives no text
  // rather than a zero line height.
  if (text.empty() || !(size > 0.0f && size <= MAX_FONT_SIZE)) {
    // The negated range test also catches NaN, which fails both comparisons. The result carries no
    // layout, which makes draw_text return at once.
    return {};
  }
  return backend::layout(text, size);
}

void draw_text(canvas::Pixmap& pixmap, const LaidOutText& text, float centre_x, float top_y,
               std::uint32_t colour) {
  if (!text.layout) {
    return;
  }
  // A centre of 100 and a width of 31 give 84.5, so the text starts at pixel 85.
  const int origin_x = round_to_int(centre_x - text.width / 2.0f);
  const int origin_y = round_to_int(top_y);
  // The colour has red in its lowest byte while the backend is handed red highest: 0xFF332211
  // becomes 0x112233, and the top byte is dropped.
  const std::uint32_t red = colour & 0xFF;
  const std::uint32_t green = (colour >> 8) & 0xFF;
  const std::uint32_t blue = (colour >> 16) & 0xFF;
  backend::draw(pixmap, *text.layout, origin_x, origin_y, red << 16 | green << 8 | blue);
}

void draw_text_centred(canvas::Pixmap& pixmap, std::string_view text, float size, float centre_x,
                       float top_y, std::uint32_t colour) {
  draw_text(pixmap, layout_text(text, size), centre_x, top_y, colour);
}

float draw_text_left(canvas::Pixmap& pixmap, std::string_view text, float size, float left_x,
                     float top_y, std::uint32_t colour) {
  const LaidOutText laid_out = layout_text(text, size);
  // draw_text takes half the width off again, so the text begins at left_x before rounding.
  draw_text(pixmap, laid_out, left_x + laid_out.width / 2.0f, top_y, colour);
  return laid_out.width;
}

void blend_pixel(canvas::Pixmap& pixmap, int x, int y, std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  if (alpha == 0 || x < 0 || y < 0 || x >= pixmap.width || y >= pixmap.height) {
    return;
  }
  const std::size_t index = static_cast<std::size_t>(y) * pixmap.stride() +
                            static_cast<std::size_t>(x) * 4;
  // Covers a pixel buffer shorter than the width and height imply.
  if (index + 4 > pixmap.pixels.size()) {
    return;
  }
  std::uint8_t* pixel = pixmap.pixels.data() + index;
  const std::uint32_t inverse = 255 - alpha;
  const std::uint32_t source[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
  // The source is weighted by alpha but the destination only by the inverse, which treats the
  // destination as premultiplied: white at alpha 128 over a clear pixel gives 128 in all four
  // channels.
  for (int channel = 0; channel < 3; ++channel) {
    pixel[channel] = static_cast<std::uint8_t>((source[channel] * alpha + pixel[channel] * inverse) / 255);
  }
  pixel[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, alpha + pixel[3] * inverse / 255));
}

std::uint64_t text_layout_count() { return layout_count.load(std::memory_order_relaxed); }

std::size_t missing_glyph_count(const LaidOutText& text) {
  return text.layout ? backend::missing_glyphs(*text.layout) : 0;
}

}  // namespace zindle::text
