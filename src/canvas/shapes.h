// Small drawing helpers on top of the canvas: the figures' 2D overlay shapes, the plates'
// rounded rectangles and glows, the packed colour form and the animation curves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/canvas.h"

namespace zindle {

using Transform2 = canvas::Transform;

// What a figure draws into: the frame pixmap and the frame's transform.
struct DrawTarget {
  canvas::Pixmap& pixmap;
  Transform2 transform;
  float figure_scale;
};

// A target in plain pixel coordinates (no transform), for plates, buttons and the menu.
inline DrawTarget pixel_target(canvas::Pixmap& pixmap) { return {pixmap, canvas::identity(), 1.0f}; }

constexpr std::uint8_t STROKE_BUTT = 0;
constexpr std::uint8_t STROKE_ROUND = 1;
constexpr std::uint8_t STROKE_NONE = 2;

// colour is packed (0xAABBGGRR); kind is STROKE_BUTT, STROKE_ROUND or STROKE_NONE.
struct StrokeStyle {
  std::uint32_t colour;
  float width;
  std::uint8_t kind;
};

// Strokes are never thinner than this, so a zero width still shows a hairline.
constexpr float MIN_STROKE_WIDTH = 0.1f;
constexpr float MIN_GLOW_RADIUS = 0.1f;

// Packed colours: red in the lowest byte, straight alpha in the highest (0xAABBGGRR).
constexpr std::uint32_t pack_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
}
constexpr std::uint32_t with_alpha(std::uint32_t colour, std::uint8_t alpha) {
  return (colour & 0x00FFFFFFu) | std::uint32_t{alpha} << 24;
}
constexpr canvas::Colour unpack_colour(std::uint32_t colour) {
  return {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
          static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 24)};
}

// "#rrggbb" or "rrggbb" as an opaque packed colour; nothing for any other text.
std::optional<std::uint32_t> parse_hex_colour(std::string_view text);

// A smooth 0..1 oscillation of period 1.
double wave(double x);

// A damped spring settling at 1: 1 - exp(-k t) cos(f t) for t > 0, else rest.
double spring(double k, double f, double t, double rest);

// The figures' 2D overlay shapes, in the target's transform, anti-aliased, source-over.
void fill_circle(const DrawTarget& target, float cx, float cy, float radius, std::uint32_t colour);
// A soft disc fading from (rgb, alpha) at the centre to transparent at the radius; the top
// byte of rgb is ignored.
void glow(const DrawTarget& target, float cx, float cy, float radius, std::uint32_t rgb, std::uint8_t alpha);
// Strokes the segment whatever the kind: round caps for STROKE_ROUND, else butt caps.
void stroke_line(const DrawTarget& target, float x0, float y0, float x1, float y1, const StrokeStyle& style);
void draw_rect(const DrawTarget& target, float x, float y, float width, float height, std::uint32_t fill_colour,
               const StrokeStyle& style);
void draw_ellipse(const DrawTarget& target, float x, float y, float width, float height, std::uint32_t fill_colour,
                  const StrokeStyle& style);
void draw_polygon(const DrawTarget& target, std::span<const canvas::Point> points, std::uint32_t fill_colour,
                  const StrokeStyle& style);

// Any path on a target, for the shapes the list above does not cover (faces, marks).
// stroke_path strokes only for STROKE_BUTT and STROKE_ROUND.
void fill_path(const DrawTarget& target, const canvas::Path& path, std::uint32_t colour);
void stroke_path(const DrawTarget& target, const canvas::Path& path, const StrokeStyle& style);

// The plates' rounded rectangle: see canvas::rounded_rect.
canvas::Path rounded_rect_path(canvas::Rect rect, float radius);

// A halo of count - 1 rounded rings round rect, spread wide, the outermost first, each
// fainter towards the outside; alphas reach at most max_alpha. Pixel coordinates.
void glow_plate(canvas::Pixmap& pixmap, canvas::Rect rect, float radius, std::uint32_t colour, float max_alpha,
                int count, float spread);

struct Ring {
  std::uint32_t colour;
  float width;
};

// A filled circle with an optional ring stroked on its edge. Pixel coordinates.
void draw_circle(canvas::Pixmap& pixmap, float cx, float cy, float radius, std::uint32_t fill_colour,
                 std::optional<Ring> ring = std::nullopt);

}  // namespace zindle
