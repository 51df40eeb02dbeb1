// Our canvas side by side with cairo on the shapes the program draws, at the sizes it
// draws them (a 340 x 384 pet frame at 200 %). Each benchmark builds its path and draws
// it once per iteration; cairo keeps its default tolerance of 0.1 pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "support/cairo_reference.h"

namespace zindle::canvas {
namespace {

// Times one table of shapes through two renderers. shapes() builds the table, and main registers
// two benchmarks per entry, run_ours and run_cairo, which pick a stroke or a fill from the entry's
// kind. Each entry stores a function that builds its path rather than a finished path, so path
// building counts towards the time on both sides. The drawing surface is made once before the loop
// and kept for all iterations, so its allocation is not timed.
constexpr int WIDTH = 340;
constexpr int HEIGHT = 384;
constexpr Colour COLOUR{30, 144, 255, 200};

// FILL and FILL_ALIASED take the same call and differ only in its last argument, true for FILL and
// false for FILL_ALIASED. STROKE takes the other branch in both runners.
enum class Kind { FILL, FILL_ALIASED, STROKE };

// The runners read stroke only when kind is STROKE; paint and transform apply to every kind.
// Fields a helper does not set keep the defaults given here.
struct Shape {
  std::string name;
  std::function<Path()> path;
  Kind kind = Kind::FILL;
  Transform transform;
  Stroke stroke;
  Paint paint = COLOUR;
};

Path polyline(std::initializer_list<Point> points, bool closed) { return polyline_path(points, closed); }

Path star() {
  Path path;
  for (int i = 0; i < 5; ++i) {
    // Each step turns 144 degrees, two fifths of a circle, so the edges cross and the middle is
    // enclosed twice. The first point is (170, 100), the second about (222.9, 262.8).
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const auto x = static_cast<float>(170 + 90 * std::cos(a)), y = static_cast<float>(190 + 90 * std::sin(a));
    if (i == 0)
      move_to(path, x, y);
    else
      line_to(path, x, y);
  }
  close_path(path);
  return path;
}

// Left open on purpose of its use: it is only stroked, so the round caps at both ends are part of
// the work.
Path curve() {
  Path path;
  move_to(path, 40.2f, 300.4f);
  cubic_to(path, 120, 40, 220, 360, 300.7f, 80.3f);
  return path;
}

Shape fill_shape(std::string name, std::function<Path()> path, Kind kind = Kind::FILL, Transform transform = {}) {
  Shape s;
  s.name = std::move(name);
  s.path = std::move(path);
  s.kind = kind;
  s.transform = transform;
  return s;
}

Shape glow_shape(std::string name, float radius) {
  // The radius is captured by value because the function is called long after glow_shape has
  // returned.
  Shape s = fill_shape(
      std::move(name), [radius] { return circle_path(170.3f, 190.6f, radius); }, Kind::FILL_ALIASED);
  // The gradient shares the circle's centre and radius, so its alpha falls from 170 to 0 just at
  // the rim. The hard edge of an aliased fill therefore lies where the paint has faded out.
  s.paint = *make_radial_gradient({170.3f, 190.6f}, radius, {0, {94, 242, 255, 170}}, {1, {94, 242, 255, 0}});
  return s;
}

Shape stroke_shape(std::string name, std::function<Path()> path, float width, LineCap cap) {
  Shape s = fill_shape(std::move(name), std::move(path), Kind::STROKE);
  s.stroke = {width, cap, 4};
  return s;
}

std::vector<Shape> shapes() {
  const auto hexagon = [] {
    return polyline({{170, 120}, {230, 155}, {230, 225}, {170, 260}, {110, 225}, {110, 155}}, true);
  };
  // A 6.4 x 3.8 piece around the origin; the transform in its table entry enlarges it to about
  // 17.8 x 10.6 pixels and moves it onto the canvas.
  const auto quad = [] { return polyline({{-3.2f, -1.9f}, {3.2f, -1.9f}, {3.2f, 1.9f}, {-3.2f, 1.9f}}, true); };
  const auto line = [] { return polyline({{30.5f, 50.2f}, {300.3f, 330.9f}}, false); };
  const auto zigzag = [] { return polyline({{30, 300}, {100.5f, 60.2f}, {180.7f, 290.1f}, {300, 50}}, false); };
  return {
      fill_shape("circle_small_r4", [] { return circle_path(170.3f, 190.6f, 4); }),
      fill_shape("circle_large_r120", [] { return circle_path(170.3f, 190.6f, 120); }),
      fill_shape("ellipse_shadow",
                 [] {
                   return ellipse_path({84.4f, 306, 256.6f, 326.4f});
                 }),
      fill_shape("ellipse_large",
                 [] {
                   return ellipse_path({30.5f, 60.2f, 310.1f, 330.7f});
                 }),
      fill_shape(
          "rect_rotated",
          [] {
            // The corners are symmetric about the origin, so only the transform brings the
            // rectangle into the frame.
            return rect_path({-80, -50, 80, 50});
          },
          Kind::FILL, multiply(translate(170.2f, 190.4f), rotate_degrees(30))),
      fill_shape("rect_rounded_plate",
                 [] {
                   return rounded_rect({40, 16, 300, 60}, 16);
                 }),
      fill_shape("polygon_hexagon", hexagon),
      fill_shape("polygon_star", star),
      fill_shape("polygon_confetti", quad, Kind::FILL,
                 multiply(translate(120.3f, 80.6f), multiply(scale(2.788f), rotate_degrees(47)))),
      stroke_shape("stroke_thin_line", line, 0.1f, LineCap::BUTT),
      stroke_shape(
          "stroke_face_line_round",
          [] {
            return polyline({{150.2f, 120.3f}, {170.4f, 118.1f}}, false);
          },
          3.2f, LineCap::ROUND),
      stroke_shape("stroke_thick_zigzag_butt", zigzag, 12, LineCap::BUTT),
      stroke_shape("stroke_thick_zigzag_round", zigzag, 12, LineCap::ROUND),
      stroke_shape("stroke_curve", curve, 4, LineCap::ROUND),
      stroke_shape(
          "stroke_ring", [] { return circle_path(170.3f, 190.6f, 16); }, 3, LineCap::BUTT),
      glow_shape("glow_r8", 8),
      glow_shape("glow_r40", 40),
      fill_shape(
          "aliased_circle_r60", [] { return circle_path(170.3f, 190.6f, 60); }, Kind::FILL_ALIASED),
      fill_shape("aliased_polygon_star", star, Kind::FILL_ALIASED),
  };
}

void run_ours(benchmark::State& state, const Shape& shape) {
  Pixmap pixmap = *create_pixmap(WIDTH, HEIGHT);
  for (auto _ : state) {
    const Path path = shape.path();
    if (shape.kind == Kind::STROKE)
      stroke_path(pixmap, path, shape.stroke, shape.paint, shape.transform);
    else
      fill_path(pixmap, path, shape.paint, shape.transform, shape.kind == Kind::FILL);
    benchmark::DoNotOptimize(pixmap.pixels.data());
  }
}

// Must stay in step with run_ours: same path, paint, transform and choice by kind, or the pair
// stops being comparable. Handing our Path over to cairo happens inside the loop and is part of
// its time.
void run_cairo(benchmark::State& state, const Shape& shape) {
  testing::CairoCanvas cairo(WIDTH, HEIGHT, 0.1);
  for (auto _ : state) {
    const Path path = shape.path();
    if (shape.kind == Kind::STROKE)
      cairo.stroke(path, shape.stroke, shape.paint, shape.transform);
    else
      cairo.fill(path, shape.paint, shape.transform, shape.kind == Kind::FILL);
  }
}

}  // namespace
}  // namespace zindle::canvas

int main(int argc, char** argv) {
  using namespace zindle::canvas;
  static const std::vector<Shape> all = shapes();
  for (const Shape& shape : all) {
    // Both names start with the shape's name, so a filter on it selects the two sides together:
    // "star" matches polygon_star and aliased_polygon_star, four benchmarks in all.
    benchmark::RegisterBenchmark((shape.name + "/ours").c_str(), run_ours, shape);
    benchmark::RegisterBenchmark((shape.name + "/cairo").c_str(), run_cairo, shape);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
