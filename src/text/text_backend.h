// What each platform's text backend provides to text.cpp; not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace zindle::text {

struct TextLayout {
  struct Glyph {
    std::uint32_t font = 0;  // the backend's index of the font
    std::uint32_t id = 0;    // glyph index in that font
    float x = 0.0f;          // pen position from the layout box's left edge
    float baseline = 0.0f;   // baseline from the layout box's top edge
  };
  std::vector<Glyph> glyphs;
  float size = 0.0f;
  std::size_t missing = 0;  // characters drawn with a font's missing-glyph box
};

namespace backend {

// Glyph images are rendered at this many horizontal positions per pixel.
constexpr int SUBPIXEL_STEPS = 4;

struct GlyphKey {
  std::uint32_t font;
  std::uint32_t id;
  float size;
  std::int32_t subpixel;  // pen offset of subpixel / SUBPIXEL_STEPS pixels
  bool operator==(const GlyphKey&) const = default;
};

// A rendered glyph: 8-bit coverage, rows top-down; (left, top) is its top-left corner
// relative to the pen position on the baseline, y growing downwards.
struct GlyphImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;
};

// Shapes a non-empty text at a size in (0, MAX_FONT_SIZE]. Locks the font system itself.
LaidOutText layout(std::string_view text, float size);

// Creates the font system on first use and locks it; glyphs are rendered under this
// lock, and it is taken before the glyph cache's.
std::unique_lock<std::mutex> lock_font_system();

// Nothing for a glyph without an image (a space, an empty outline, a failure).
std::optional<GlyphImage> render_glyph(const GlyphKey& key);

}  // namespace backend

}  // namespace zindle::text
