// The portable half of text rendering: argument checks, placement, colour and blending.
#include "text/text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "text/text_backend.h"

namespace zindle::text {

namespace {

using backend::GlyphImage;
using backend::GlyphKey;

// The cache is emptied when it grows past this many images, which bounds its memory
// while keeping every glyph the program shows at once.
constexpr std::size_t GLYPH_CACHE_LIMIT = 4096;

// Goes up before layout_text checks its arguments, so it counts requests rather than successful
// layouts.
std::atomic<std::uint64_t> layout_count{0};

// Multiplying between fields makes their order matter, and the final shift folds high bits into
// the low ones. The size is hashed by its bits, which works because layout_text admits only
// positive sizes: equal values then have equal bits.
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& key) const {
    std::uint32_t size_bits = 0;
    std::memcpy(&size_bits, &key.size, sizeof size_bits);
    std::uint64_t value = key.id;
    value = value * 0x9E3779B97F4A7C15ULL + key.font;
    value = value * 0x9E3779B97F4A7C15ULL + size_bits;
    value = value * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(key.subpixel);
    return static_cast<std::size_t>(value ^ (value >> 29));
  }
};

using GlyphCache = std::unordered_map<GlyphKey, GlyphImage, GlyphKeyHash>;

// Held for a whole draw_glyphs call, because cached_glyph hands out pointers into the map. It is
// taken after the font system lock; keep that order everywhere to avoid deadlock.
std::mutex glyph_cache_mutex;

// Created on first use, lives for the process.
GlyphCache& glyph_cache() {
  // Never deleted, so no destructor runs at exit while another thread may still be drawing.
  static GlyphCache* const cache = new GlyphCache;
  return *cache;
}

// The cached image of a glyph, rendering it on a miss; null when it has no image.
const GlyphImage* cached_glyph(GlyphCache& cache, const GlyphKey& key) {
  // A width of 0 marks a glyph already found to have no image, so it is not rendered again on each
  // draw.
  if (auto found = cache.find(key); found != cache.end()) {
    return found->second.width > 0 ? &found->second : nullptr;
  }
  // Clearing invalidates every pointer returned earlier, so a caller must finish with one image
  // before asking for the next. Plain insertion leaves existing entries where they are.
  if (cache.size() >= GLYPH_CACHE_LIMIT) {
    cache.clear();
  }
  // render_glyph takes no lock itself; the caller must already hold the font system lock.
  const GlyphImage& image = cache.emplace(key, backend::render_glyph(key).value_or(GlyphImage{})).first->second;
  return image.width > 0 ? &image : nullptr;
}

// Clips pixel by pixel, so a glyph partly outside the pixmap still shows its visible part. The top
// byte of rgb must be zero, since coverage is put there as alpha: coverage 0x80 with 0x112233
// gives 0x80112233.
void blend_glyph(canvas::Pixmap& pixmap, const GlyphImage& image, long left, long top, std::uint32_t rgb) {
  for (int row = 0; row < image.rows; ++row) {
    const long y = top + row;
    if (y < 0 || y >= pixmap.height) {
      continue;
    }
    const std::uint8_t* coverage = image.coverage.data() + static_cast<std::ptrdiff_t>(row) * image.width;
    for (int column = 0; column < image.width; ++column) {
      const long x = left + column;
      if (coverage[column] != 0 && x >= 0 && x < pixmap.width) {
        blend_pixel(pixmap, static_cast<int>(x), static_cast<int>(y),
                    static_cast<std::uint32_t>(coverage[column]) << 24 | rgb);
      }
    }
  }
}

void draw_glyphs(canvas::Pixmap& pixmap, const TextLayout& layout, int origin_x, int origin_y, std::uint32_t rgb) {
  // Covers both the glyph lookups and any rendering they trigger. The mutex is not recursive, so
  // layout_text, whose backend locks it too, must not be called from here on.
  const std::unique_lock font_system_lock = backend::lock_font_system();
  GlyphCache& cache = glyph_cache();
  const std::lock_guard cache_lock(glyph_cache_mutex);
  for (const TextLayout::Glyph& glyph : layout.glyphs) {
    // The pen's whole pixel, and the nearest of the sub-pixel offsets the images are made at.
    const double pen_x = origin_x + static_cast<double>(glyph.x);
    // Floor rather than truncation keeps the fraction non-negative left of the origin: -0.25
    // becomes pixel -1 plus 0.75.
    double whole_x = std::floor(pen_x);
    int subpixel = static_cast<int>(std::lround((pen_x - whole_x) * backend::SUBPIXEL_STEPS));
    // A fraction close to 1 rounds up to a full step and must carry into the next pixel. With 4
    // steps, 10.9 gives 3.6, rounded to 4, hence pixel 11 at offset 0.
    if (subpixel == backend::SUBPIXEL_STEPS) {
      whole_x += 1.0;
      subpixel = 0;
    }
    const GlyphImage* image = cached_glyph(cache, GlyphKey{glyph.font, glyph.id, layout.size, subpixel});
    if (image != nullptr) {
      // Only the horizontal position keeps a sub-pixel part; the baseline snaps to a whole row.
      // image->top is relative to the baseline and negative above it.
      blend_glyph(pixmap, *image, static_cast<long>(whole_x) + image->left,
                  origin_y + std::lround(glyph.baseline) + image->top, rgb);
    }
  }
}

// Rounds halves away from zero and saturates; NaN gives 0.
int round_to_int(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  const float rounded = std::round(value);
  if (rounded <= static_cast<float>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  // The limit itself becomes 2147483648 as a float, so the comparison must include equality to
  // keep the cast below in range.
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
    // NaN sizes end here as well, since the range test is written as a negation.
    return {};
  }
  return backend::layout(text, size);
}

void draw_text(canvas::Pixmap& pixmap, const LaidOutText& text, float centre_x, float top_y, std::uint32_t colour) {
  // Layout is null for rejected arguments and when a backend fails, so callers can pass on any
  // result unchecked.
  if (!text.layout) {
    return;
  }
  const int origin_x = round_to_int(centre_x - text.width / 2.0f);
  const int origin_y = round_to_int(top_y);
  // Swaps red and blue for blend_glyph and discards the colour's own alpha; opacity comes from
  // glyph coverage alone.
  const std::uint32_t red = colour & 0xFF;
  const std::uint32_t green = (colour >> 8) & 0xFF;
  const std::uint32_t blue = (colour >> 16) & 0xFF;
  draw_glyphs(pixmap, *text.layout, origin_x, origin_y, red << 16 | green << 8 | blue);
}

void draw_text_centred(canvas::Pixmap& pixmap, std::string_view text, float size, float centre_x, float top_y,
                       std::uint32_t colour) {
  draw_text(pixmap, layout_text(text, size), centre_x, top_y, colour);
}

float draw_text_left(canvas::Pixmap& pixmap, std::string_view text, float size, float left_x, float top_y,
                     std::uint32_t colour) {
  const LaidOutText laid_out = layout_text(text, size);
  // Passing the middle lets draw_text recover left_x. The returned width is unrounded, so a caller
  // can place further text after it.
  draw_text(pixmap, laid_out, left_x + laid_out.width / 2.0f, top_y, colour);
  return laid_out.width;
}

void blend_pixel(canvas::Pixmap& pixmap, int x, int y, std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  if (alpha == 0 || x < 0 || y < 0 || x >= pixmap.width || y >= pixmap.height) {
    return;
  }
  const std::size_t index = static_cast<std::size_t>(y) * pixmap.stride() + static_cast<std::size_t>(x) * 4;
  if (index + 4 > pixmap.pixels.size()) {
    return;
  }
  std::uint8_t* pixel = pixmap.pixels.data() + index;
  // The two weights add up to 255, so a channel sum is at most 65025 before the division and fits
  // a byte after it.
  const std::uint32_t inverse = 255 - alpha;
  const std::uint32_t source[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
  for (int channel = 0; channel < 3; ++channel) {
    pixel[channel] = static_cast<std::uint8_t>((source[channel] * alpha + pixel[channel] * inverse) / 255);
  }
  // Alpha accumulates instead of being replaced: 128 over an opaque pixel gives 128 + 127 = 255,
  // so opaque stays opaque.
  pixel[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, alpha + pixel[3] * inverse / 255));
}

std::uint64_t text_layout_count() { return layout_count.load(std::memory_order_relaxed); }

// Counted during layout, where unmapped control and format characters are left out, so reading it
// needs no font lock.
std::size_t missing_glyph_count(const LaidOutText& text) { return text.layout ? text.layout->missing : 0; }

}  // namespace zindle::text
