/*
 * Turns packed colours and plain float measures into canvas fills and strokes. Most shape helpers
 * build a path and hand it to fill_path and stroke_path, which unpack the colour and apply the
 * target's transform; glow and draw_circle call the canvas themselves. Where a shape has both, the
 * fill goes down before the stroke. The colour parser and the two animation curves stand apart and
 * touch no pixmap.
 */
#include "canvas/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zindle {
namespace {

canvas::Stroke pen(const StrokeStyle& style) {
  // fmax also turns a NaN width into the floor.
  return {std::fmax(style.width, MIN_STROKE_WIDTH),
          style.kind == STROKE_ROUND ? canvas::LineCap::ROUND : canvas::LineCap::BUTT, 4.0f};
}

void fill_and_stroke(const DrawTarget& target, const canvas::Path& path, std::uint32_t fill_colour,
                     const StrokeStyle& style) {
  // The stroke straddles the path, so its inner half lies over the fill; in the other order the
  // fill would cover that half.
  fill_path(target, path, fill_colour);
  stroke_path(target, path, style);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One leading # is dropped, then exactly six hex digits of either case must remain. "#ff8000"
// gives the bytes 255, 128, 0 and packs to 0xFF0080FF.
std::optional<std::uint32_t> parse_hex_colour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return pack_colour(bytes[0], bytes[1], bytes[2]);
}

// The sine is shifted to 0..1, then eased so that it lingers near both ends. x = 0 gives 0.5, x =
// 1/12 gives v = 0.75 and so 0.84375, x = 0.25 gives 1.
double wave(double x) {
  const double v = std::clamp(std::sin(2 * std::numbers::pi * x) * 0.5 + 0.5, 0.0, 1.0);
  return v * v * (3 - 2 * v);
}

double spring(double k, double f, double t, double rest) {
  // The negated test also sends a NaN t to rest. Later the curve passes 1 whenever the cosine is
  // negative: k = 2, f = pi, t = 1 gives about 1.135.
  if (!(t > 0)) return rest;
  return 1 - std::exp(-k * t) * std::cos(f * t);
}

void fill_path(const DrawTarget& target, const canvas::Path& path, std::uint32_t colour) {
  canvas::fill_path(target.pixmap, path, unpack_colour(colour), target.transform, true);
}

void stroke_path(const DrawTarget& target, const canvas::Path& path, const StrokeStyle& style) {
  // Only the two stroke kinds stroke; STROKE_NONE and any unknown kind only fill.
  if (style.kind != STROKE_BUTT && style.kind != STROKE_ROUND) return;
  canvas::stroke_path(target.pixmap, path, pen(style), unpack_colour(style.colour), target.transform);
}

void fill_circle(const DrawTarget& target, float cx, float cy, float radius, std::uint32_t colour) {
  fill_path(target, canvas::circle_path(cx, cy, radius), colour);
}

void glow(const DrawTarget& target, float cx, float cy, float radius, std::uint32_t rgb, std::uint8_t alpha) {
  const float r = std::fmax(radius, MIN_GLOW_RADIUS);
  const canvas::Colour inner = unpack_colour(with_alpha(rgb, alpha));
  // Same red, green and blue as inner, so only the alpha changes towards the edge.
  const canvas::Colour outer = unpack_colour(with_alpha(rgb, 0));
  const auto gradient = canvas::make_radial_gradient({cx, cy}, r, {0, inner}, {1, outer});
  if (!gradient) return;
  canvas::fill_path(target.pixmap, canvas::circle_path(cx, cy, r), *gradient, target.transform, false);
}

void stroke_line(const DrawTarget& target, float x0, float y0, float x1, float y1, const StrokeStyle& style) {
  canvas::Path path;
  canvas::move_to(path, x0, y0);
  canvas::line_to(path, x1, y1);
  StrokeStyle line_style = style;
  // stroke_path drops STROKE_NONE and unknown kinds, so they become butt here to keep the line
  // visible.
  if (line_style.kind != STROKE_ROUND) line_style.kind = STROKE_BUTT;
  stroke_path(target, path, line_style);
}

void draw_rect(const DrawTarget& target, float x, float y, float width, float height, std::uint32_t fill_colour,
               const StrokeStyle& style) {
  fill_and_stroke(target, canvas::rect_path(canvas::rect_from_size(x, y, width, height)), fill_colour, style);
}

void draw_ellipse(const DrawTarget& target, float x, float y, float width, float height, std::uint32_t fill_colour,
                  const StrokeStyle& style) {
  // A zero or NaN size draws neither fill nor stroke; a negative size passes.
  if (!(std::abs(width) > 0) || !(std::abs(height) > 0)) return;
  fill_and_stroke(target, canvas::ellipse_path(canvas::rect_from_size(x, y, width, height)), fill_colour, style);
}

void draw_polygon(const DrawTarget& target, std::span<const canvas::Point> points, std::uint32_t fill_colour,
                  const StrokeStyle& style) {
  if (points.empty()) return;
  fill_and_stroke(target, canvas::polyline_path(points, true), fill_colour, style);
}

canvas::Path rounded_rect_path(canvas::Rect rect, float radius) { return canvas::rounded_rect(rect, radius); }

void glow_plate(canvas::Pixmap& pixmap, canvas::Rect rect, float radius, std::uint32_t colour, float max_alpha,
                int count, float spread) {
  const DrawTarget target = pixel_target(pixmap);
  // Each ring is a whole filled shape, so the smaller, stronger ones are painted over the larger.
  // With count 4, max_alpha 100 and spread 8, rings 3, 2, 1 get alpha 6, 25, 56 and grow by 6, 4,
  // 2. A count of 1 or less draws nothing.
  for (int ring = count - 1; ring >= 1; --ring) {
    const double fade = 1.0 - static_cast<double>(ring) / count;
    const double alpha = std::clamp(std::floor(fade * fade * max_alpha), 0.0, 255.0);
    // Skips rings whose alpha floors to 0, and keeps a NaN alpha from reaching the integer cast
    // below.
    if (!(alpha > 0)) continue;
    const float grow = static_cast<float>(ring) * spread / static_cast<float>(count);
    const canvas::Rect grown{rect.left - grow, rect.top - grow, rect.right + grow, rect.bottom + grow};
    // The corner radius grows with the sides, so the corners of all rings share their centres.
    fill_path(target, rounded_rect_path(grown, radius + grow), with_alpha(colour, static_cast<std::uint8_t>(alpha)));
  }
}

void draw_circle(canvas::Pixmap& pixmap, float cx, float cy, float radius, std::uint32_t fill_colour,
                 std::optional<Ring> ring) {
  const canvas::Path circle = canvas::circle_path(cx, cy, radius);
  canvas::fill_path(pixmap, circle, unpack_colour(fill_colour), canvas::identity(), true);
  if (!ring) return;
  // The ring is centred on the circle's edge: radius 10 with width 4 covers 8 to 12.
  canvas::stroke_path(pixmap, circle, {ring->width, canvas::LineCap::BUTT, 4.0f}, unpack_colour(ring->colour),
                      canvas::identity());
}

}  // namespace zindle
