// The program's only text path: lay out a text in the one font family the program
// uses and blend its glyph coverage into premultiplied RGBA8 pixmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "canvas/pixmap.h"

namespace zindle::text {

// Family requested by name, weight 400, normal stretch and style; the system's font
// fallback supplies whatever it lacks (a CJK font for Chinese text).
constexpr const char* FONT_FAMILY = "Microsoft YaHei";
// Line height as a multiple of the font size. Text never wraps; only the mandatory
// line breaks (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029) start new lines.
constexpr float LINE_HEIGHT_FACTOR = 1.3f;
// Larger sizes are a caller's mistake, not a text; they lay out as an empty text.
constexpr float MAX_FONT_SIZE = 4096.0f;

// The backend's shaped lines and glyphs; defined by the platform's text backend.
struct TextLayout;

// One laid-out text, ready to be drawn (any number of times) or measured. Cheap to copy.
struct LaidOutText {
  std::shared_ptr<const TextLayout> layout;  // null for an empty text
  float width = 0.0f;                        // the widest line, in pixels
};

// Lays out UTF-8 text at font size `size` (pixels). An empty text, or a size that is
// not in (0, MAX_FONT_SIZE], gives width 0 and draws nothing. Thread-safe; the font
// system is created on the first call (slow: it reads the system's fonts).
LaidOutText layout_text(std::string_view text, float size);

// Draws the layout so that its box is centred on `centre_x`, the first line's box
// starting at `top_y`. `colour` is packed with red in the lowest byte (0xAABBGGRR);
// its alpha is ignored, the glyph coverage supplies the alpha. Pixels outside the
// pixmap are dropped.
void draw_text(canvas::Pixmap& pixmap, const LaidOutText& text, float centre_x, float top_y, std::uint32_t colour);

// layout_text, then draw_text centred on `centre_x`.
void draw_text_centred(canvas::Pixmap& pixmap, std::string_view text, float size, float centre_x, float top_y,
                       std::uint32_t colour);

// layout_text, then draw_text with its box starting at `left_x`; returns the width, so
// a caller can place something right after the text.
float draw_text_left(canvas::Pixmap& pixmap, std::string_view text, float size, float left_x, float top_y,
                     std::uint32_t colour);

// Source-over of a straight-alpha colour 0xAARRGGBB onto one premultiplied pixel, in
// integer arithmetic; nothing for alpha 0 or a pixel outside the pixmap.
void blend_pixel(canvas::Pixmap& pixmap, int x, int y, std::uint32_t argb);

// How many times layout_text has run in this process (for tests that check that
// callers cache their text instead of laying it out every frame).
std::uint64_t text_layout_count();

// How many characters of the layout no installed font has a glyph for (they show as
// the font's "missing glyph" box).
std::size_t missing_glyph_count(const LaidOutText& text);

}  // namespace zindle::text
