// The drawing helpers: animation curves, colours, and the overlay shapes' own rules on
// top of the canvas (stroke floor, no-stroke kind, empty ellipses, glows, plates).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "canvas/shapes.h"

namespace zindle {
namespace {

using canvas::Pixmap;

// Renders the drawing helpers into small in-memory pixmaps and checks the bytes that come out,
// after testing the curves and colour packing as plain arithmetic. The image checks compare summed
// alpha with the area that geometry predicts, compare two pixmaps byte for byte, or read single
// pixels. Shapes reach a pixmap through a DrawTarget, which carries a transform, while plates and
// ringed circles take the pixmap itself. Each test builds its own pixmaps, so no test depends on
// another having run.
constexpr std::uint32_t WHITE = 0xFFFFFFFFu;
constexpr std::uint32_t CLEAR = 0;
// NaN fails every <, > and == test, so a size limit has to be written with it in mind; the stroke,
// ellipse and glow tests pass it in to check that.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

Pixmap blank(int width = 40, int height = 40) { return *canvas::create_pixmap(width, height); }

// Alpha is every fourth byte from index 3, so the sum over 255 is an area in fully covered pixels.
// An opaque shape gives its geometric area only while it lies wholly inside the pixmap.
double total_coverage(const Pixmap& p) {
  double sum = 0;
  for (std::size_t i = 3; i < p.pixels.size(); i += 4) sum += p.pixels[i];
  return sum / 255;
}

int alpha(const Pixmap& p, int x, int y) { return p.row(y)[x * 4 + 3]; }

TEST(DrawCurves, WaveIsASmoothedSine) {
  struct Case {
    double x, expected;
  };
  // At the quarter points a plain sine gives the same values, so only the 1/12 case proves the
  // smoothing: unsmoothed it would be 0.75. The 1.25 and -0.25 cases check that the curve repeats
  // in both directions.
  const Case cases[] = {{0, 0.5},
                        {0.25, 1},
                        {0.5, 0.5},
                        {0.75, 0},
                        {1.25, 1},
                        {-0.25, 0},
                        // v = sin(2 pi / 12) / 2 + 1/2 = 0.75: v^2 (3 - 2v) = 0.84375
                        {1.0 / 12, 0.84375}};
  for (const Case& c : cases) EXPECT_NEAR(wave(c.x), c.expected, 1e-12) << c.x;
}

TEST(DrawCurves, SpringSettlesAtOneAndRestsBeforeTime) {
  // Time zero already counts as rest: the formula itself would give 1 - 1 = 0 here, not the fourth
  // argument.
  EXPECT_EQ(spring(6, 4.4 * std::numbers::pi, 0, 8.8), 8.8);
  EXPECT_EQ(spring(6, 4.4 * std::numbers::pi, -1, 0), 0);
  EXPECT_NEAR(spring(6, 4.4 * std::numbers::pi, 0.25, 0), 1 - std::exp(-1.5) * std::cos(1.1 * std::numbers::pi), 1e-12);
  // By time 20 the decay factor is exp(-90), far below the tolerance.
  EXPECT_NEAR(spring(4.5, 3.2 * std::numbers::pi, 20, 0), 1, 1e-12);
  // A NaN time must also give the rest value, which a bare "t <= 0" check would miss.
  EXPECT_EQ(spring(5, 1, std::numeric_limits<double>::quiet_NaN(), 3), 3);
}

TEST(DrawColours, HexColoursParseToOpaquePackedColours) {
  EXPECT_EQ(parse_hex_colour("#ffd94d"), 0xFF4DD9FFu);
  EXPECT_EQ(parse_hex_colour("6EE7FF"), 0xFFFFE76Eu);
  EXPECT_EQ(parse_hex_colour("#000000"), 0xFF000000u);
  // These cover wrong lengths, a doubled hash, a non-hex digit and spaces, some of them with an
  // otherwise acceptable length.
  for (const char* bad : {"", "#", "#ffd94", "#ffd94d0", "##ffd94d", "#gfd94d", " ffd94d", "#ff d94d"}) {
    EXPECT_FALSE(parse_hex_colour(bad)) << "'" << bad << "'";
  }
}

TEST(DrawColours, PackedColoursPutRedLowAndAlphaHigh) {
  EXPECT_EQ(pack_colour(0xd8, 0x38, 0x2c), 0xFF2C38D8u);
  // Only the top byte changes (60 is 0x3C); the colour bytes are not scaled by the new alpha.
  EXPECT_EQ(with_alpha(0xFF2C38D8u, 60), 0x3C2C38D8u);
  EXPECT_EQ(unpack_colour(0x3C2C38D8u), (canvas::Colour{0xd8, 0x38, 0x2c, 60}));
}

TEST(DrawShapes, StrokesAreNeverThinnerThanATenth) {
  Pixmap floor = blank();
  const DrawTarget floor_target = pixel_target(floor);
  stroke_line(floor_target, 3.3f, 5.2f, 35.1f, 30.6f, {WHITE, 0.1f, STROKE_BUTT});
  // Without this, stroking nothing at all would make every comparison below pass.
  ASSERT_GT(total_coverage(floor), 0);
  for (const float width : {0.0f, 0.05f, -3.0f, NaN}) {
    Pixmap p = blank();
    stroke_line(pixel_target(p), 3.3f, 5.2f, 35.1f, 30.6f, {WHITE, width, STROKE_BUTT});
    EXPECT_EQ(p.pixels, floor.pixels) << "width " << width;
  }
}

TEST(DrawShapes, KindTwoOnlyFillsButALineStillStrokes) {
  Pixmap fill_only = blank(), no_stroke = blank(), stroked = blank();
  draw_rect(pixel_target(fill_only), 5.5f, 6.5f, 20, 12, 0xFF0000FFu, {WHITE, 0.1f, STROKE_NONE});
  // The reference fills the same rectangle straight through the canvas: 5.5 + 20 = 25.5 and 6.5 +
  // 12 = 18.5. A byte-for-byte match then shows that no trace of a stroke was added.
  canvas::fill_path(no_stroke, canvas::rect_path({5.5f, 6.5f, 25.5f, 18.5f}), canvas::Colour{255, 0, 0, 255},
                    canvas::identity(), true);
  EXPECT_EQ(fill_only.pixels, no_stroke.pixels);
  draw_rect(pixel_target(stroked), 5.5f, 6.5f, 20, 12, 0xFF0000FFu, {WHITE, 2, STROKE_BUTT});
  EXPECT_NE(stroked.pixels, no_stroke.pixels);

  // An unknown kind is no stroke either.
  Pixmap unknown_kind = blank();
  draw_rect(pixel_target(unknown_kind), 5.5f, 6.5f, 20, 12, 0xFF0000FFu, {WHITE, 2, 7});
  EXPECT_EQ(unknown_kind.pixels, no_stroke.pixels);

  Pixmap butt = blank();
  stroke_line(pixel_target(butt), 4, 4, 30, 20, {WHITE, 3, STROKE_BUTT});
  EXPECT_GT(total_coverage(butt), 0);
  // A line has no fill to fall back on, so the kinds that switch off a rectangle's stroke draw a
  // line exactly as butt caps do.
  for (const std::uint8_t kind : {STROKE_NONE, std::uint8_t{7}}) {
    Pixmap line = blank();
    stroke_line(pixel_target(line), 4, 4, 30, 20, {WHITE, 3, kind});
    EXPECT_EQ(line.pixels, butt.pixels) << "kind " << int{kind};
  }
}

TEST(DrawShapes, RoundCapsReachPastTheEnds) {
  Pixmap butt = blank(), round = blank();
  // The caps have radius 2, half the width. The butt line starts at x = 10, while the round one
  // reaches back to x = 8 and so nearly fills pixel 8.
  stroke_line(pixel_target(butt), 10, 20.3f, 30, 20.3f, {WHITE, 4, STROKE_BUTT});
  stroke_line(pixel_target(round), 10, 20.3f, 30, 20.3f, {WHITE, 4, STROKE_ROUND});
  EXPECT_EQ(alpha(butt, 8, 20), 0);
  EXPECT_GT(alpha(round, 8, 20), 200);
  // Two half discs; each edge pixel may round by half a level.
  EXPECT_NEAR(total_coverage(round) - total_coverage(butt), std::numbers::pi * 4, 0.15);
}

TEST(DrawShapes, AnEllipseWithNoAreaDrawsNothing) {
  for (const auto& [width, height] : {std::pair{0.0f, 10.0f}, {10.0f, 0.0f}, {NaN, 10.0f}}) {
    Pixmap p = blank();
    // The stroke is 2 wide, so an empty pixmap shows that the outline is skipped along with the
    // fill.
    draw_ellipse(pixel_target(p), 10, 10, width, height, WHITE, {WHITE, 2, STROKE_ROUND});
    EXPECT_EQ(total_coverage(p), 0) << width << " x " << height;
  }
  Pixmap p = blank();
  draw_ellipse(pixel_target(p), 5, 10, 30, 12, WHITE, {WHITE, 1, STROKE_NONE});
  // The position is the corner of the bounding box, so the half axes are 15 and 6 and the area is
  // about 282.7.
  EXPECT_NEAR(total_coverage(p), std::numbers::pi * 15 * 6, 1.5);
}

TEST(DrawShapes, GlowFadesToNothingAtItsRadius) {
  Pixmap p = blank();
  // Pixel 20 has its centre at 20.5, so distances along the row are whole numbers. Alpha falls off
  // linearly: 5 pixels out it is 200 x (1 - 5 / 10) = 100.
  glow(pixel_target(p), 20.5f, 20.5f, 10, 0xFF5FF2FFu, 200);
  EXPECT_EQ(alpha(p, 20, 20), 200);      // at the centre
  EXPECT_EQ(alpha(p, 25, 20), 100);      // half way out
  EXPECT_EQ(alpha(p, 30, 20), 0);        // at the radius
  EXPECT_EQ(p.row(20)[20 * 4 + 2], 75);  // blue 0x5f premultiplied by 200 / 255, rounded
  EXPECT_EQ(alpha(p, 20, 31), 0);
}

TEST(DrawShapes, GlowRadiusIsFlooredAtATenth) {
  Pixmap floor = blank();
  glow(pixel_target(floor), 20.5f, 20.5f, 0.1f, WHITE, 170);
  EXPECT_EQ(alpha(floor, 20, 20), 170);  // the one pixel whose centre is inside
  EXPECT_EQ(total_coverage(floor), 170.0 / 255);
  for (const float radius : {0.0f, -5.0f, NaN}) {
    Pixmap p = blank();
    glow(pixel_target(p), 20.5f, 20.5f, radius, WHITE, 170);
    EXPECT_EQ(p.pixels, floor.pixels) << "radius " << radius;
  }
}

TEST(DrawShapes, TheTargetTransformPlacesEveryShape) {
  Pixmap plain = blank(80, 80), scaled = blank(80, 80);
  fill_circle(pixel_target(plain), 12.3f, 14.6f, 6, WHITE);
  // The centre lands at (24.6, 29.2) with radius 12, so the area is four times as large. The
  // target's third value does not affect a plain fill.
  fill_circle({scaled, canvas::scale(2), 1.394f}, 12.3f, 14.6f, 6, WHITE);
  EXPECT_NEAR(total_coverage(scaled), 4 * total_coverage(plain), 0.5);
  EXPECT_GT(alpha(scaled, 24, 29), 250);

  // A confetti-like quadrilateral keeps its area under a rotation.
  const std::vector<canvas::Point> quad{{-3, -1.8f}, {3, -1.8f}, {3, 1.8f}, {-3, 1.8f}};
  Pixmap turned = blank(80, 80);
  draw_polygon({turned, canvas::multiply(canvas::translate(40, 40), canvas::rotate_degrees(37)), 1}, quad, WHITE,
               {CLEAR, 0, STROKE_NONE});
  // The sides are 6 and 3.6, an area of 21.6. The turned shape must stay inside the pixmap, or
  // clipping would lose coverage.
  EXPECT_NEAR(total_coverage(turned), 6 * 3.6, 0.1);
  Pixmap nothing = blank();
  draw_polygon(pixel_target(nothing), {}, WHITE, {WHITE, 2, STROKE_BUTT});
  EXPECT_EQ(total_coverage(nothing), 0);
}

TEST(DrawPlates, RoundedRectStartsAtTheTopEdgeAndGoesClockwise) {
  // The rectangle is 16 high, so the radius cannot exceed 8; the straight top edge then runs from
  // 10 + 8 = 18 to 110 - 8 = 102.
  const canvas::Path path = rounded_rect_path({10, 20, 110, 36}, 10);  // the radius is cut to 8
  ASSERT_GE(path.points.size(), 5u);
  EXPECT_EQ(path.verbs[0], canvas::Verb::MOVE);
  EXPECT_EQ(path.points[0], (canvas::Point{18, 20}));
  EXPECT_EQ(path.points[1], (canvas::Point{102, 20}));  // top edge, left to right
  EXPECT_EQ(path.verbs[2], canvas::Verb::CUBIC);
  // 0.5523 is the usual control point distance, as a share of the radius, for a cubic that
  // approximates a quarter circle.
  EXPECT_NEAR(path.points[2].x, 102 + 0.5523 * 8, 1e-4);  // first control point
  EXPECT_EQ(path.points[2].y, 20);
  EXPECT_NEAR(path.points[3].y, 28 - 0.5523 * 8, 1e-4);
  EXPECT_EQ(path.points[4], (canvas::Point{110, 28}));  // down the right side next
  EXPECT_EQ(path.verbs.back(), canvas::Verb::CLOSE);
}

TEST(DrawPlates, GlowPlateRingsFadeOutwards) {
  // Seven rings of one pixel each: ring l (1..6) reaches l pixels out with alpha
  // floor((1 - l / 7)^2 x 92) = 67, 46, 30, 16, 7, 1; there is no ring 0 or 7.
  Pixmap p = blank(60, 40);
  glow_plate(p, {20, 15, 40, 25}, 3, 0xFFFACD6Eu, 92, 7, 7);
  const int ring_alpha[] = {0, 67, 46, 30, 16, 7, 1};
  for (int band = 0; band <= 7; ++band) {
    // The pixel centred band - 0.5 pixels to the right of the plate lies in rings band..6.
    double remaining = 1;
    // Each ring is filled over the ones before it, so what stays transparent is a product. Band 5
    // has rings 5 and 6: 255 x (1 - 248/255 x 254/255) is about 8. Band 0 lies inside the plate
    // and gets all six rings, as band 1 does; band 7 gets none.
    for (int ring = std::max(band, 1); ring <= 6; ++ring) remaining *= 1 - ring_alpha[ring] / 255.0;
    EXPECT_NEAR(alpha(p, 40 + band - 1, 20), 255 * (1 - remaining), 1.0) << "band " << band;
  }
  // This is the band 7 pixel again, now without the tolerance that would let an alpha of 1 pass.
  EXPECT_EQ(alpha(p, 40 + 6, 20), 0);
}

TEST(DrawPlates, CircleWithAndWithoutARing) {
  Pixmap disc = blank(), ringed = blank();
  draw_circle(disc, 20.5f, 20.5f, 8, 0xDC1A1005u);
  draw_circle(ringed, 20.5f, 20.5f, 8, 0xDC1A1005u, Ring{0xF5FFFAE6u, 1.5f});
  // The colour's alpha byte is 0xDC = 220, hence the factor.
  EXPECT_NEAR(total_coverage(disc), std::numbers::pi * 64 * 220 / 255, 0.5);
  // The edge is at x = 28.5; the ring straddles it by 0.75 either side.
  EXPECT_EQ(alpha(disc, 29, 20), 0);
  // The ring ends at x = 29.25 and covers about a quarter of this pixel: 245 / 4 is roughly 61.
  EXPECT_GT(alpha(ringed, 29, 20), 50);
  EXPECT_GT(alpha(ringed, 28, 20), alpha(disc, 28, 20));
  EXPECT_EQ(alpha(ringed, 20, 20), alpha(disc, 20, 20));
}

}  // namespace
}  // namespace zindle
