// The canvas against cairo on a table of shapes: the same path, paint and transform go to
// both, and the pictures must agree to within a level per pixel on average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "support/cairo_reference.h"

namespace zindle::canvas {
namespace {

// Both pictures are SIZE pixels square, and compare indexes all three of its pixmaps by it, so
// shapes below are placed to fit 0 to 160 unless they mean to be clipped.
constexpr int SIZE = 160;
constexpr Colour BLUE{30, 144, 255, 255};
constexpr Colour TRANSLUCENT{250, 120, 40, 150};

enum class Kind { FILL, FILL_ALIASED, STROKE };

struct Case {
  std::string name;
  Path path;
  Kind kind = Kind::FILL;
  Transform transform;
  Stroke stroke;
  Paint paint = BLUE;
  bool on_background = false;
};

Path polygon(std::initializer_list<Point> points) { return polyline_path(points, true); }

Path open_polyline(std::initializer_list<Point> points) { return polyline_path(points, false); }

// Each step turns 144 degrees, starting straight up, so the outline visits every second vertex and
// crosses itself. The inner pentagon has winding 2, which the non-zero rule fills and an even-odd
// rule would leave empty.
Path star(float cx, float cy, float r) {
  Path path;
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const float x = cx + r * static_cast<float>(std::cos(a)), y = cy + r * static_cast<float>(std::sin(a));
    if (i == 0)
      move_to(path, x, y);
    else
      line_to(path, x, y);
  }
  close_path(path);
  return path;
}

// The last cubic ends on the starting point, so closing adds no visible edge. Its stroked form
// therefore tests a join between curves there.
Path bezier_blob() {
  Path path;
  move_to(path, 20.3f, 80.1f);
  cubic_to(path, 30, 10, 120, 20, 130.6f, 70.2f);
  quad_to(path, 150, 140, 80.4f, 130.7f);
  cubic_to(path, 40, 125, 60, 95, 20.3f, 80.1f);
  close_path(path);
  return path;
}

Path s_curve() {
  Path path;
  move_to(path, 15.2f, 120.4f);
  cubic_to(path, 60, 10, 100, 150, 145.7f, 35.3f);
  return path;
}

Path line(float x0, float y0, float x1, float y1) { return open_polyline({{x0, y0}, {x1, y1}}); }

// The 4 is the miter limit: a corner keeps its point while 1 / sin(angle / 2) stays within it, and
// is cut to a bevel beyond.
Stroke pen(float width, LineCap cap) { return {width, cap, 4}; }

Case make_case(std::string name, Path path, Kind kind, Transform t) {
  Case c;
  c.name = std::move(name);
  c.path = std::move(path);
  c.kind = kind;
  c.transform = t;
  return c;
}

Case fill(std::string name, Path path, Transform t = {}) {
  return make_case(std::move(name), std::move(path), Kind::FILL, t);
}

Case stroked(std::string name, Path path, Stroke stroke, Transform t = {}) {
  Case c = make_case(std::move(name), std::move(path), Kind::STROKE, t);
  c.stroke = stroke;
  return c;
}

// The gradient has the circle's own centre and radius and fades from alpha 170 to 0, so the
// aliased edge falls where the paint is almost gone. The result is dereferenced unchecked, so r
// must be finite and above zero.
Case glow_case(std::string name, float cx, float cy, float r, Transform t = {}) {
  Case c = make_case(std::move(name), circle_path(cx, cy, r), Kind::FILL_ALIASED, t);
  c.paint = *make_radial_gradient({cx, cy}, r, {0, {94, 242, 255, 170}}, {1, {94, 242, 255, 0}});
  return c;
}

std::vector<Case> cases() {
  // The rightmost factor applies first: rotate by -7.3 degrees, move by (52, 50), then scale by
  // 2.091. The shape's origin lands at about (108.7, 104.6), so shapes drawn around (0, 0) stay on
  // the picture.
  const Transform figure = multiply(scale(1.394f * 1.5f), multiply(translate(52, 50), rotate_degrees(-7.3f)));
  std::vector<Case> c;
  // The radii run from a circle smaller than one pixel to one spanning x = 20.37 to 140.37, none
  // reaching the picture's edge; clipping has its own case next.
  for (const float r : {0.3f, 0.55f, 1.0f, 2.5f, 7.2f, 20.0f, 60.0f}) {
    c.push_back(fill("circle r" + std::to_string(r), circle_path(80.37f, 79.81f, r)));
  }
  c.push_back(fill("circle clipped by the edges", circle_path(150.2f, 10.7f, 30)));
  c.push_back(fill("ellipse wide", ellipse_path({10.3f, 60.6f, 150.2f, 99.1f})));
  c.push_back(fill("ellipse tall thin", ellipse_path({75.1f, 5.4f, 79.9f, 154.2f})));
  c.push_back(fill("ellipse in the figure transform", ellipse_path({-20, -10, 25, 14}), figure));
  c.push_back(fill("rect rotated 30", rect_path({-40, -25.5f, 40, 25.5f}),
                   multiply(translate(80.2f, 80.4f), rotate_degrees(30))));
  c.push_back(fill("rect rotated 73 small", rect_path({-6.1f, -2.3f, 6.1f, 2.3f}),
                   multiply(translate(40.6f, 120.3f), rotate_degrees(73))));
  // The determinant is -1.2 * 0.9 - 0.3 * 0.1 = -1.11. Being negative, it reverses the direction
  // of the contour, and the fill must not depend on that.
  c.push_back(
      fill("rect mirrored and sheared", rect_path({10.2f, 20.7f, 70.4f, 90.1f}), {-1.2f, 0.3f, 0.1f, 0.9f, 150, 10}));
  c.push_back(fill("hexagon", polygon({{80, 20}, {132, 50}, {132, 110}, {80, 140}, {28, 110}, {28, 50}})));
  c.push_back(fill("concave arrow", polygon({{20.5f, 70.2f},
                                             {90.3f, 70.2f},
                                             {90.3f, 40.7f},
                                             {140.8f, 80.1f},
                                             {90.3f, 120.4f},
                                             {90.3f, 90.9f},
                                             {20.5f, 90.9f}})));
  c.push_back(fill("self-intersecting star", star(80.3f, 82.1f, 70)));
  c.push_back(fill("bezier blob", bezier_blob()));
  c.push_back(fill("figure bezier", bezier_blob(), multiply(translate(20, 10), scale(0.6f))));
  for (const LineCap cap : {LineCap::BUTT, LineCap::ROUND}) {
    const std::string name = cap == LineCap::BUTT ? " butt" : " round";
    c.push_back(stroked("thin line" + name, line(10.2f, 20.7f, 150.1f, 60.3f), pen(0.1f, cap)));
    c.push_back(stroked("hairline line" + name, line(30.5f, 150.2f, 120.3f, 10.9f), pen(1.0f, cap)));
    c.push_back(stroked("thick line" + name, line(30.5f, 40.2f, 120.3f, 120.9f), pen(17.0f, cap)));
    // A segment without length has no direction to build an outline from. When neither library
    // draws anything for it, compare returns zeros and the case passes.
    c.push_back(stroked("zero-length line" + name, line(80.3f, 80.3f, 80.3f, 80.3f), pen(9.0f, cap)));
    c.push_back(stroked("polyline" + name, open_polyline({{20, 140}, {50.5f, 30.2f}, {90.7f, 120.1f}, {140, 25}}),
                        pen(6.0f, cap)));
    c.push_back(stroked("s-curve" + name, s_curve(), pen(4.5f, cap)));
  }
  c.push_back(stroked("sharp miter cut to a bevel", open_polyline({{20, 130}, {80.3f, 20.5f}, {100.1f, 135}}),
                      pen(12, LineCap::BUTT)));
  c.push_back(stroked("miter within the limit", open_polyline({{20, 130}, {70.3f, 30.5f}, {140.1f, 100}}),
                      pen(12, LineCap::BUTT)));
  // The legs meet at about 5 degrees, where a miter would be some 23 pen widths long, so the limit
  // applies; the two legs also overlap near the turn.
  c.push_back(stroked("folded back on itself", open_polyline({{20, 60.5f}, {140.2f, 62.1f}, {30.4f, 70.3f}}),
                      pen(7, LineCap::ROUND)));
  c.push_back(stroked("closed square", rect_path({30.3f, 30.6f, 130.2f, 120.7f}), pen(8, LineCap::BUTT)));
  c.push_back(stroked("ring", circle_path(80.2f, 80.6f, 50), pen(3, LineCap::BUTT)));
  c.push_back(stroked("thin ring", circle_path(60.2f, 70.6f, 9), pen(0.1f, LineCap::BUTT)));
  // Half the pen is 10 against a radius of 12, which leaves a hole of radius 2 inside an outer
  // edge of radius 22.
  c.push_back(stroked("thick ring", circle_path(80.2f, 80.6f, 12), pen(20, LineCap::BUTT)));
  c.push_back(stroked("bezier outline", bezier_blob(), pen(2.5f, LineCap::BUTT)));
  c.push_back(stroked("star outline", star(80.3f, 82.1f, 60), pen(3, LineCap::BUTT)));
  c.push_back(stroked("stroke in the figure transform", line(-20, -5, 22, 9), pen(1.3f, LineCap::ROUND), figure));
  // Stretching x threefold and leaving y alone turns the circle into an ellipse whose centre line
  // runs from x = 20 to 140 and y = 60 to 100.
  c.push_back(stroked("stroke stretched", circle_path(0, 0, 20), pen(4, LineCap::BUTT), {3, 0, 0, 1, 80, 80}));
  c.push_back(glow_case("glow small", 40.3f, 40.6f, 3.1f));
  c.push_back(glow_case("glow medium", 80.3f, 80.6f, 12.4f));
  c.push_back(glow_case("glow large", 80.5f, 80.5f, 60.3f));
  c.push_back(glow_case("glow in the figure transform", 0, 0, 8, figure));
  // The range-for keeps the temporary vector alive for the whole loop, so its elements can be
  // changed and moved from.
  for (Case& aliased : std::vector<Case>{fill("aliased circle", circle_path(80.37f, 79.81f, 33.3f)),
                                         fill("aliased rotated rect", rect_path({-40, -25.5f, 40, 25.5f}),
                                              multiply(translate(80.2f, 80.4f), rotate_degrees(30))),
                                         fill("aliased star", star(80.3f, 82.1f, 70))}) {
    aliased.kind = Kind::FILL_ALIASED;
    c.push_back(std::move(aliased));
  }
  Case translucent = fill("translucent ellipse over a background", ellipse_path({10.3f, 30.6f, 150.2f, 129.1f}));
  translucent.paint = TRANSLUCENT;
  translucent.on_background = true;
  c.push_back(std::move(translucent));
  Case stroke_over = stroked("stroke over a background", s_curve(), pen(5, LineCap::ROUND));
  stroke_over.on_background = true;
  c.push_back(std::move(stroke_over));
  return c;
}

struct Difference {
  double mean = 0;  // over the bounding box of the pixels either drawing touched
  int max = 0;
  long touched = 0;
  long far_apart = 0;  // pixels more than 32 levels apart in some channel
};

// A pixel counts as touched when either drawing changed it from the picture before, so a shape
// missing from one side still shows up. The figures for max and far_apart look at all four
// channels, the mean at alpha alone.
Difference compare(const Pixmap& ours, const Pixmap& theirs, const Pixmap& before) {
  // The box starts inside out, so the first touched pixel sets all four sides, and a right still
  // at -1 means nothing was touched.
  int left = SIZE, top = SIZE, right = -1, bottom = -1;
  Difference d;
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const std::uint8_t* a = ours.row(y) + x * 4;
      const std::uint8_t* b = theirs.row(y) + x * 4;
      const std::uint8_t* o = before.row(y) + x * 4;
      if (std::equal(a, a + 4, o) && std::equal(b, b + 4, o)) continue;
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
      ++d.touched;
      int most = 0;
      for (int k = 0; k < 4; ++k) most = std::max(most, std::abs(a[k] - b[k]));
      d.max = std::max(d.max, most);
      if (most > 32) ++d.far_apart;
    }
  }
  if (right < 0) return d;
  double sum = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) sum += std::abs(ours.row(y)[x * 4 + 3] - theirs.row(y)[x * 4 + 3]);
  }
  // Both ends of the box are included, hence the + 1. Untouched pixels inside the box add zero to
  // the sum but do count in the divisor.
  d.mean = sum / ((right - left + 1.0) * (bottom - top + 1.0));
  return d;
}

class CanvasAgainstCairo : public ::testing::TestWithParam<Case> {};

TEST_P(CanvasAgainstCairo, AgreesWithinALevel) {
  const Case& c = GetParam();
  Pixmap ours = *create_pixmap(SIZE, SIZE);
  // A fine tolerance makes cairo the reference geometry rather than its own approximation.
  testing::CairoCanvas cairo(SIZE, SIZE, 0.005);
  const Path whole = rect_path({0, 0, SIZE, SIZE});
  if (c.on_background) {
    fill_path(ours, whole, Colour{40, 200, 90, 128}, identity(), true);
    cairo.fill(whole, Colour{40, 200, 90, 128}, identity(), true);
  }
  // Taken after the background is painted, so the background itself does not count as touched.
  const Pixmap before = ours;
  switch (c.kind) {
    case Kind::FILL:
    case Kind::FILL_ALIASED:
      fill_path(ours, c.path, c.paint, c.transform, c.kind == Kind::FILL);
      cairo.fill(c.path, c.paint, c.transform, c.kind == Kind::FILL);
      break;
    case Kind::STROKE:
      stroke_path(ours, c.path, c.stroke, c.paint, c.transform);
      cairo.stroke(c.path, c.stroke, c.paint, c.transform);
      break;
  }
  const Difference d = compare(ours, cairo.pixels(), before);
  RecordProperty("mean", std::to_string(d.mean));
  RecordProperty("max", std::to_string(d.max));
  std::printf("%-44s touched %6ld  mean %.3f  max %3d  far apart %ld\n", c.name.c_str(), d.touched, d.mean, d.max,
              d.far_apart);
  EXPECT_LE(d.mean, 1.0) << c.name;
  // Glow cases are aliased too but take the strict branch: their paint is nearly transparent at
  // the edge, so a pixel falling either way changes little.
  if (c.kind == Kind::FILL_ALIASED && std::holds_alternative<Colour>(c.paint)) {
    // Without anti-aliasing a pixel whose centre lies within cairo's 1/256-pixel grid of
    // an edge may fall either way; anything beyond a few such pixels is a real fault.
    EXPECT_LE(d.far_apart, d.touched / 200) << c.name;
  } else {
    EXPECT_LE(d.max, 32) << c.name;
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest wants unique names of letters, digits and underscores. The index keeps names unique
  // even when replacing punctuation makes two alike; inserting a case shifts the index of those
  // after it.
  std::string name = std::to_string(info.index) + "_" + info.param.name;
  for (char& ch : name) {
    // The cast matters because isalnum is undefined for a negative char.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, CanvasAgainstCairo, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace zindle::canvas
