// The canvas's own guarantees: exact coverage, the non-zero rule where contours overlap,
// no cracks between shapes that meet, clean refusal of bad input, exact blending.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "canvas/canvas.h"

namespace zindle::canvas {
namespace {

constexpr Colour WHITE{255, 255, 255, 255};
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The result is dereferenced unchecked, so the size must be one create_pixmap accepts.
Pixmap blank(int width, int height) { return *create_pixmap(width, height); }

// Sums the alpha bytes and gives the area in pixels, so one pixel at alpha 128 adds 0.502. It
// walks the whole byte vector, so guard bytes that a test appends are included at their alpha
// positions.
double total_coverage(const Pixmap& p) {
  double sum = 0;
  for (std::size_t i = 3; i < p.pixels.size(); i += 4) sum += p.pixels[i];
  return sum / 255;
}

long touched_pixels(const Pixmap& p) {
  long n = 0;
  for (std::size_t i = 3; i < p.pixels.size(); i += 4) n += p.pixels[i] != 0;
  return n;
}

int alpha(const Pixmap& p, int x, int y) { return p.row(y)[x * 4 + 3]; }

Path polygon(const std::vector<Point>& points) {
  Path path;
  move_to(path, points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) line_to(path, points[i].x, points[i].y);
  close_path(path);
  return path;
}

// Joins the verbs and points of both paths in step. The added polygon begins with its own move, so
// it stays a separate contour and its points still match its verbs.
void append_polygon(Path& path, const std::vector<Point>& points) {
  const Path more = polygon(points);
  path.verbs.insert(path.verbs.end(), more.verbs.begin(), more.verbs.end());
  path.points.insert(path.points.end(), more.points.begin(), more.points.end());
}

// Counts the edges that cross a ray going right from the point: +1 for one heading down the
// screen, -1 for one heading up. Each edge includes its upper end and leaves out its lower one, so
// a vertex level with the point is not counted twice, and horizontal edges never count. For (5, 5)
// in a square from (0, 0) to (10, 10) running clockwise, the right edge gives side = 50 and
// winding 1, while the left edge fails its sign test.
int winding_at(const std::vector<std::vector<Point>>& contours, double x, double y) {
  int winding = 0;
  for (const auto& pts : contours) {
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Point a = pts[i], b = pts[(i + 1) % pts.size()];
      const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
      if (a.y <= y && b.y > y && side > 0) ++winding;
      if (b.y <= y && a.y > y && side < 0) --winding;
    }
  }
  return winding;
}

// Coverage by brute force: the share of n x n samples per pixel with a non-zero winding.
std::vector<double> sampled_coverage(const std::vector<std::vector<Point>>& contours, int width, int height, int n) {
  std::vector<double> out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int inside = 0;
      for (int j = 0; j < n; ++j) {
        // Samples sit in the middle of their cells, at (i + 0.5) / n, so with n = 64 the first is
        // 1/128 of a pixel in and none lies on a pixel's border.
        for (int i = 0; i < n; ++i) inside += winding_at(contours, x + (i + 0.5) / n, y + (j + 0.5) / n) != 0;
      }
      out[static_cast<std::size_t>(y) * width + x] = 255.0 * inside / (n * n);
    }
  }
  return out;
}

struct Error {
  double mean = 0;
  double max = 0;
};

// The mean is over the whole pixmap, empty pixels included, so a limit that suits one size and
// shape is looser on a larger, emptier pixmap. Values are in levels of 0 to 255.
Error against(const Pixmap& p, const std::vector<double>& reference) {
  Error e;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double d = std::abs(alpha(p, x, y) - reference[static_cast<std::size_t>(y) * p.width + x]);
      e.mean += d;
      e.max = std::max(e.max, d);
    }
  }
  e.mean /= static_cast<double>(p.width) * p.height;
  return e;
}

struct ContourCase {
  const char* name;
  std::vector<std::vector<Point>> contours;
};

// Fills the contours as one path on a 32 x 20 pixmap and compares it with the coverage
// that sampling the non-zero winding gives.
void expect_filled_as_sampled(const ContourCase& c, double mean_limit) {
  Path path;
  for (const auto& contour : c.contours) append_polygon(path, contour);
  Pixmap p = blank(32, 20);
  fill_path(p, path, WHITE, identity(), true);
  // 64 x 64 samples make one sample worth about 0.06 of a level, so most of the permitted
  // difference is for how an edge falls between samples and for rounding to a byte.
  const Error e = against(p, sampled_coverage(c.contours, 32, 20, 64));
  EXPECT_LT(e.mean, mean_limit) << c.name;
  EXPECT_LT(e.max, 3.0) << c.name;
}

TEST(CanvasPixmap, RefusesEmptyAndAbsurdSizes) {
  for (const auto& [width, height] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {MAX_PIXMAP_SIDE + 1, 1}, {1, 1 << 30}}) {
    EXPECT_FALSE(create_pixmap(width, height)) << width << " x " << height;
  }
  // The largest side itself is still accepted, unlike the one just past it above. Rows are packed
  // at 4 bytes a pixel with no padding, and a new pixmap starts fully transparent.
  const auto p = create_pixmap(MAX_PIXMAP_SIDE, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->stride(), static_cast<std::size_t>(MAX_PIXMAP_SIDE) * 4);
  EXPECT_EQ(total_coverage(*p), 0);
}

TEST(CanvasCoverage, CircleCoverageMatchesItsArea) {
  for (const float r : {0.3f, 0.55f, 1.0f, 2.5f, 7.2f, 20.0f, 60.0f}) {
    Pixmap p = blank(130, 130);
    fill_path(p, circle_path(64.37f, 65.81f, r), WHITE, identity(), true);
    // At r = 0.3 the area is 0.283 and half a per cent of it 0.0014, but the circle touches two
    // pixels, so 0.5 / 255 * 2 = 0.0039 is allowed instead.
    const double area = std::numbers::pi * r * r;
    // Below a pixel or so of area the rounding of each pixel to a byte dominates.
    const double allowed = std::max(0.005 * area, 0.5 / 255 * touched_pixels(p));
    EXPECT_NEAR(total_coverage(p), area, allowed) << "radius " << r;
  }
}

TEST(CanvasCoverage, ThinNearlyHorizontalStrokeHasExactArea) {
  // Sub-sampling rasterisers quantise such a line in y; exact area coverage does not.
  Path line;
  move_to(line, 2.2f, 3.7f);
  line_to(line, 60.1f, 6.3f);
  Pixmap p = blank(64, 10);
  stroke_path(p, line, {0.1f, LineCap::BUTT, 4}, WHITE, identity());
  const float dx = 60.1f - 2.2f, dy = 6.3f - 3.7f, length = std::hypot(dx, dy);
  // This is the unit normal times half the width of 0.1. Offsetting both ends to either side gives
  // the rectangle a butt-capped stroke covers, built without the canvas so that it can serve as
  // the reference.
  const float nx = -dy / length * 0.05f, ny = dx / length * 0.05f;
  const std::vector<Point> outline{
      {2.2f + nx, 3.7f + ny}, {60.1f + nx, 6.3f + ny}, {60.1f - nx, 6.3f - ny}, {2.2f - nx, 3.7f - ny}};
  const Error e = against(p, sampled_coverage({outline}, 64, 10, 64));
  EXPECT_LT(e.mean, 0.2);
  EXPECT_LT(e.max, 2.5);
}

TEST(CanvasNonZero, OverlappingContoursFillAsTheirUnion) {
  const std::vector<Point> left_half{{3.3f, 2.6f}, {20.7f, 2.6f}, {20.7f, 17.2f}, {3.3f, 17.2f}};
  const std::vector<Point> right_half{{14.1f, 2.6f}, {28.4f, 2.6f}, {28.4f, 17.2f}, {14.1f, 17.2f}};
  // The same rectangle as right_half, walked the other way. Where it overlaps left_half, from x =
  // 14.1 to 20.7, the windings 1 and -1 cancel and leave a gap; the rest has winding 1 or -1 and
  // is filled.
  const std::vector<Point> reversed{{14.1f, 17.2f}, {28.4f, 17.2f}, {28.4f, 2.6f}, {14.1f, 2.6f}};
  const std::vector<Point> tilted{{5.2f, 9.1f}, {26.3f, 1.4f}, {27.9f, 12.2f}, {8.1f, 18.6f}};
  const ContourCase cases[] = {
      {"two halves overlapping in the middle", {left_half, right_half}},
      {"the same contour twice", {left_half, left_half}},
      {"opposite directions cut a hole", {left_half, reversed}},
      {"three contours crossing at angles", {left_half, right_half, tilted}},
  };
  for (const ContourCase& c : cases) expect_filled_as_sampled(c, 0.3);
}

TEST(CanvasNonZero, ContoursThatDoNotCrossFollowTheRuleToo) {
  // Shapes whose contours never cross are filled by plain signed area, which is exact only
  // while the winding stays 0 or one same 1 or -1; the others must still come out right.
  const auto square = [](float x0, float y0, float x1, float y1, bool clockwise) {
    std::vector<Point> s{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // The points as listed go right and then down, which is clockwise on screen because y points
    // down.
    if (!clockwise) std::reverse(s.begin(), s.end());
    return s;
  };
  // This triangle ends at x = 10.3 and the next begins at 10.7, both in row 8, so pixel (10, 8)
  // gets a little of each. They turn opposite ways, so adding signed areas there would cancel
  // coverage that should add up.
  const std::vector<Point> left_turn{{3.2f, 3.1f}, {10.3f, 8.4f}, {3.6f, 16.7f}};
  const std::vector<Point> right_turn{{10.7f, 8.9f}, {17.9f, 16.2f}, {17.4f, 2.8f}};
  const ContourCase cases[] = {
      {"opposite turns side by side, sharing pixels", {left_turn, right_turn}},
      {"the same turn side by side, sharing a pixel",
       {square(2.3f, 2.6f, 9.4f, 17.2f, true), square(9.7f, 4.1f, 16.2f, 15.5f, true)}},
      {"a hole turning the other way",
       {square(2.3f, 2.6f, 29.4f, 17.2f, true), square(8.6f, 6.3f, 20.2f, 12.9f, false)}},
      {"nested, turning the same way",
       {square(2.3f, 2.6f, 29.4f, 17.2f, true), square(8.6f, 6.3f, 20.2f, 12.9f, true)}},
      {"an island in a hole",
       {square(2.3f, 2.6f, 29.4f, 17.2f, true), square(6.6f, 4.3f, 24.2f, 15.9f, false),
        square(10.4f, 7.7f, 18.1f, 11.3f, true)}},
  };
  // Up to three outlines of edge pixels, each off the sampled reference by a little.
  for (const ContourCase& c : cases) expect_filled_as_sampled(c, 0.4);
}

TEST(CanvasNonZero, RandomSelfIntersectingPolygonsMatchSampledWinding) {
  std::mt19937 random(7);
  // The range reaches 4 pixels past the 40 x 40 pixmap on all sides, so some polygons also need
  // clipping. The fixed seed repeats the same sequence from run to run, and the rounds use 5 to 11
  // points.
  std::uniform_real_distribution<float> coordinate(-4.0f, 44.0f);
  for (int round = 0; round < 12; ++round) {
    std::vector<Point> points(5 + round % 7);
    for (Point& p : points) p = {coordinate(random), coordinate(random)};
    Pixmap p = blank(40, 40);
    fill_path(p, polygon(points), WHITE, identity(), true);
    // 32 x 32 samples resolve an edge's coverage to within a few levels.
    const Error e = against(p, sampled_coverage({points}, 40, 40, 32));
    EXPECT_LT(e.mean, 0.6) << "round " << round;
    EXPECT_LT(e.max, 12.0) << "round " << round;
  }
}

TEST(CanvasNonZero, ShapesMeetingAtAPointLeaveNoCracksOrOverlaps) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 8; ++round) {
    const Point centre{20 + unit(random) * 10, 20 + unit(random) * 10};
    std::vector<float> angles(3 + round);
    for (float& a : angles) a = unit(random) * 2 * std::numbers::pi_v<float>;
    // Sorting makes neighbouring rim points the ends of one triangle. The triangles tile the rim
    // polygon as long as neighbouring angles, the last and first included, are less than half a
    // turn apart, which depends on the seed and the number of angles.
    std::sort(angles.begin(), angles.end());
    std::vector<Point> rim;
    for (const float a : angles) rim.push_back({centre.x + 17 * std::cos(a), centre.y + 17 * std::sin(a)});

    Pixmap whole = blank(50, 50);
    fill_path(whole, polygon(rim), WHITE, identity(), true);
    // The first vector adds up the alpha the triangles give each pixel, the second counts how many
    // touched it. The count sets the tolerance: four pieces at one pixel allow 4 / 2 + 1 = 3
    // levels.
    std::vector<int> sum(50 * 50, 0), pieces(50 * 50, 0);
    for (std::size_t i = 0; i < rim.size(); ++i) {
      Pixmap piece = blank(50, 50);
      // Alternate the winding direction: the rule must not care.
      std::vector<Point> triangle{centre, rim[i], rim[(i + 1) % rim.size()]};
      if (i % 2) std::swap(triangle[1], triangle[2]);
      fill_path(piece, polygon(triangle), WHITE, identity(), true);
      for (int k = 0; k < 50 * 50; ++k) {
        sum[k] += piece.pixels[k * 4 + 3];
        pieces[k] += piece.pixels[k * 4 + 3] != 0;
      }
    }
    for (int k = 0; k < 50 * 50; ++k) {
      // Each piece rounds its own coverage to a byte: half a level each at most.
      ASSERT_LE(std::abs(sum[k] - whole.pixels[k * 4 + 3]), pieces[k] / 2 + 1)
          << "round " << round << " pixel " << k % 50 << "," << k / 50;
    }
  }
}

TEST(CanvasAliased, PixelsAreInWhenTheirCentreIs) {
  struct Case {
    Rect rect;
    int x0, y0, x1, y1;  // covered pixels, ends exclusive
  };
  // In the first case columns 0 to 3 have centres 0.5 to 3.5, all between 0.4 and 3.6, so x1 is 4.
  // The second spans 0.6 to 3.4 and loses both outer columns. In the third, the centre at 3.5 lies
  // on the right edge and is out.
  const Case cases[] = {
      {{0.4f, 0.4f, 3.6f, 2.6f}, 0, 0, 4, 3},
      {{0.6f, 0.6f, 3.4f, 2.4f}, 1, 1, 3, 2},
      {{1.5f, 1.5f, 3.5f, 2.5f}, 1, 1, 3, 2},  // a centre on the left or top edge is in
      {{2.1f, 1.2f, 2.4f, 5.0f}, 0, 0, 0, 0},  // between two centres: nothing
  };
  for (const Case& c : cases) {
    Pixmap p = blank(6, 6);
    fill_path(p, rect_path(c.rect), WHITE, identity(), false);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        EXPECT_EQ(alpha(p, x, y), in ? 255 : 0) << x << "," << y << " of " << c.rect.left << "," << c.rect.top;
      }
    }
  }
}

// Bad input: nothing is drawn, and nothing is written past the pixmap's own bytes.
TEST(CanvasDegenerate, BadInputDrawsNothing) {
  Path nan_point = rect_path({1, 1, 9, 9});
  nan_point.points[2].x = NaN;
  Path inf_point = rect_path({1, 1, 9, 9});
  inf_point.points[1].y = INF;
  Path move_only;
  move_to(move_only, 3, 3);
  Path one_point;
  move_to(one_point, 3, 3);
  line_to(one_point, 3, 3);
  close_path(one_point);
  Path too_few_points = rect_path({1, 1, 9, 9});
  // The verbs still call for all the rectangle's points but two remain, so a reader that trusted
  // the verbs would run past the end of the vector.
  too_few_points.points.resize(2);
  Path nan_curve;
  move_to(nan_curve, 1, 1);
  cubic_to(nan_curve, NaN, 3, 4, 5, 6, 7);
  const Path square = rect_path({1, 1, 9, 9});

  struct Case {
    const char* name;
    Path path;
    Transform transform;
  };
  const Case cases[] = {
      {"empty path", Path{}, {}},
      {"NaN coordinate", nan_point, {}},
      {"infinite coordinate", inf_point, {}},
      {"NaN control point", nan_curve, {}},
      {"a verb without its points", too_few_points, {}},
      {"NaN circle radius", circle_path(5, 5, NaN), {}},
      {"NaN in the transform", square, {1, 0, 0, NaN, 0, 0}},
      {"singular transform", square, {0, 0, 0, 0, 5, 5}},
      {"far outside", square, translate(-1e30f, 3)},
  };
  // Width and height still say 10 x 10, so the 64 extra bytes are out of bounds for drawing. They
  // hold 16 pixels, more than one row, and a stray white pixel among them would raise
  // total_coverage.
  const auto guarded = [] {
    Pixmap p = blank(10, 10);
    p.pixels.resize(p.pixels.size() + 64, 0);  // guard bytes past the end
    return p;
  };
  for (const Case& c : cases) {
    // All three calls draw on one pixmap, which is checked once, since none of them may leave a
    // mark.
    Pixmap p = guarded();
    fill_path(p, c.path, WHITE, c.transform, true);
    fill_path(p, c.path, WHITE, c.transform, false);
    stroke_path(p, c.path, {2, LineCap::ROUND, 4}, WHITE, c.transform);
    EXPECT_EQ(total_coverage(p), 0) << c.name;
  }
  // Shapes with no area fill nothing; their strokes have no length or no width.
  for (const Path& flat : {rect_path({2, 2, 8, 2}), move_only, one_point}) {
    // These shapes are only filled here: given a real pen width, the flat rectangle would still
    // show as a line.
    Pixmap p = guarded();
    fill_path(p, flat, WHITE, identity(), true);
    fill_path(p, flat, WHITE, identity(), false);
    EXPECT_EQ(total_coverage(p), 0);
  }
  // Both a shape with area and one without length are stroked, because a round cap on a point
  // takes its size from the width alone.
  for (const float width : {0.0f, -1.0f, NaN, INF}) {
    Pixmap p = guarded();
    stroke_path(p, square, {width, LineCap::ROUND, 4}, WHITE, identity());
    stroke_path(p, one_point, {width, LineCap::ROUND, 4}, WHITE, identity());
    EXPECT_EQ(total_coverage(p), 0) << "width " << width;
  }
}

TEST(CanvasDegenerate, HugeCoordinatesAreClippedToThePixmap) {
  Pixmap p = blank(12, 9);
  p.pixels.resize(p.pixels.size() + 64, 0);
  fill_path(p, rect_path({-1e30f, -1e30f, 1e30f, 1e30f}), WHITE, identity(), true);
  EXPECT_EQ(total_coverage(p), 12 * 9);

  Pixmap q = blank(12, 9);
  q.pixels.resize(q.pixels.size() + 64, 0);
  // The top of the circle is at 1e6 - (1e6 - 4.5) = 4.5. Across 12 columns the curve drops by
  // about 0.00002 of a pixel, so it acts as a level edge: row 3 is empty and row 5 full.
  fill_path(q, circle_path(6, 1e6f, 1e6f - 4.5f), WHITE, identity(), true);  // the bottom 4.5 rows
  EXPECT_NEAR(total_coverage(q), 12 * 4.5, 0.1);
  EXPECT_EQ(alpha(q, 5, 3), 0);
  EXPECT_EQ(alpha(q, 5, 5), 255);

  // A curve reaching far out must flatten in bounded time and still clip cleanly.
  Path reaching;
  move_to(reaching, 1, 1);
  cubic_to(reaching, 1e25f, -1e25f, -1e25f, 1e25f, 11, 8);
  close_path(reaching);
  Pixmap r = blank(12, 9);
  r.pixels.resize(r.pixels.size() + 64, 0);
  const auto start = std::chrono::steady_clock::now();
  fill_path(r, reaching, WHITE, identity(), true);
  stroke_path(r, reaching, {3, LineCap::ROUND, 4}, WHITE, identity());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Just the guard bytes are checked, as the test does not pin down which pixels such a curve
  // covers.
  for (std::size_t i = 12 * 9 * 4; i < r.pixels.size(); ++i) ASSERT_EQ(r.pixels[i], 0);
}

// Shapes wholly inside the pixmap skip clipping; a lone point far outside adds no edge but
// sends every edge through it, and must change no pixel. The shapes cross the 64-pixel
// steps the rasteriser keeps its row bookkeeping in, and one fills the pixmap exactly.
TEST(CanvasClipping, ShapesInsideDrawTheSameAsClippedOnes) {
  // The path is taken by value, so the caller's shape stays without the extra move and can be
  // drawn both ways.
  const auto with_far_point = [](Path path) {
    move_to(path, 5e3f, -7e3f);
    return path;
  };
  // The star runs from x = 40 to 82 and the circle from 54.6 to 74, so both straddle 64, while the
  // rectangle runs past 128 to the right edge at 130.
  const Path star = polygon({{60, 4}, {75, 40}, {40, 16}, {82, 16}, {47, 40}});
  const Path circle = circle_path(64.3f, 20.6f, 9.7f);
  const Path whole = rect_path({0, 0, 130, 44});
  for (const bool anti_alias : {true, false}) {
    for (const Path* shape : {&star, &circle, &whole}) {
      Pixmap inside = blank(130, 44), clipped = blank(130, 44);
      fill_path(inside, *shape, WHITE, identity(), anti_alias);
      fill_path(clipped, with_far_point(*shape), WHITE, identity(), anti_alias);
      EXPECT_EQ(inside.pixels, clipped.pixels);
    }
  }
  // Two equally wrong pictures would pass the comparison above, so the full rectangle is also
  // checked against its known area.
  Pixmap whole_fill = blank(130, 44);
  fill_path(whole_fill, whole, WHITE, identity(), true);
  EXPECT_EQ(total_coverage(whole_fill), 130 * 44);

  Path arc;
  move_to(arc, 50.2f, 30.1f);
  quad_to(arc, 64.5f, 2.3f, 79.6f, 30.4f);
  Pixmap inside = blank(130, 44), clipped = blank(130, 44);
  stroke_path(inside, arc, {1.3f, LineCap::BUTT, 4}, WHITE, identity());
  stroke_path(clipped, with_far_point(arc), {1.3f, LineCap::BUTT, 4}, WHITE, identity());
  // Two blank pixmaps would be equal as well, so the stroke must first be seen to draw something.
  EXPECT_GT(total_coverage(inside), 0);
  EXPECT_EQ(inside.pixels, clipped.pixels);
}

TEST(CanvasDegenerate, NearlyFlatEdgesStayFinite) {
  // An edge 1e-39 high has a slope beyond any float; the triangle must still fill right.
  const Path sliver = polygon({{1, 1e-39f}, {9, 2e-39f}, {5, 8}});
  for (const bool anti_alias : {true, false}) {
    Pixmap p = blank(10, 9);
    p.pixels.resize(p.pixels.size() + 64, 0);
    fill_path(p, sliver, WHITE, identity(), anti_alias);
    // Base 8 and height 8 give an area of 32. Without anti-aliasing pixels are wholly in or out,
    // so the count may miss the area by a few.
    EXPECT_NEAR(total_coverage(p), 32, anti_alias ? 0.1 : 3.0);
    for (std::size_t i = 10 * 9 * 4; i < p.pixels.size(); ++i) ASSERT_EQ(p.pixels[i], 0);
  }
}

TEST(CanvasBlend, SourceOverOnPremultipliedPixelsRoundsExactly) {
  struct Case {
    const char* name;
    Colour under;
    Colour over;
    std::uint8_t expected[4];
  };
  // Expected bytes are premultiplied. In the first case red comes in as (128, 0, 0, 128) and the
  // blue below keeps 255 * (255 - 128) / 255 = 127. In the last, both layers hold 100, and 100 +
  // 100 * 155 / 255 = 160.8 rounds to 161.
  const Case cases[] = {
      {"half red over opaque blue", {0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
      {"opaque replaces", {10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
      {"transparent leaves alone", {10, 20, 30, 255}, {200, 100, 50, 0}, {10, 20, 30, 255}},
      {"premultiplied on the way in", {0, 0, 0, 0}, {255, 128, 1, 60}, {60, 30, 0, 60}},
      {"over a translucent pixel", {0, 255, 0, 100}, {255, 255, 255, 100}, {100, 161, 100, 161}},
  };
  for (const Case& c : cases) {
    Pixmap p = blank(2, 2);
    // The lower colour is itself drawn over transparent pixels, so it is stored premultiplied
    // before the second fill blends with it.
    fill_path(p, rect_path({0, 0, 2, 2}), c.under, identity(), true);
    fill_path(p, rect_path({0, 0, 2, 2}), c.over, identity(), true);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.pixels[k], c.expected[k]) << c.name << " byte " << k;
  }
  // Half coverage of an opaque colour: half the colour.
  Pixmap half = blank(2, 1);
  fill_path(half, rect_path({0, 0, 1.5f, 1}), Colour{255, 0, 0, 255}, identity(), true);
  // Bytes 4 and 7 are the red and alpha of the second pixel. It is covered from 1 to 1.5, and
  // 127.5 rounds up to 128.
  EXPECT_EQ(half.pixels[4], 128);
  EXPECT_EQ(half.pixels[7], 128);
}

TEST(CanvasGradient, TwoStopsInterpolateAndPadBeyond) {
  const Colour inner{200, 40, 0, 255};
  const Colour outer{0, 40, 200, 55};
  const auto gradient = make_radial_gradient({10.5f, 10.5f}, 8, {0.25f, inner}, {0.75f, outer});
  ASSERT_TRUE(gradient);
  Pixmap p = blank(30, 21);
  fill_path(p, rect_path({0, 0, 30, 21}), *gradient, identity(), false);
  // Row 10 has its centre at y = 10.5, level with the gradient's centre, so distance there depends
  // on x alone.
  const auto pixel = [&](int x) { return std::vector<int>(p.row(10) + x * 4, p.row(10) + x * 4 + 4); };
  // Pixel x has its centre at t = (x - 10) / 8.
  const std::vector<int> first{200, 40, 0, 255};
  // Pixel 11 is at t = 0.125, before the first stop, and pixel 12 exactly on it at 0.25, so both
  // show the inner colour.
  EXPECT_EQ(pixel(11), first);
  EXPECT_EQ(pixel(12), first);
  // Colours are mixed first and premultiplied after: 100 * 155 / 255 gives 61. Mixing stops that
  // were already premultiplied would give a red of 100.
  EXPECT_EQ(pixel(14), (std::vector<int>{61, 24, 61, 155})) << "half way: (100, 40, 100, 155) premultiplied";
  // The outer colour premultiplied: 40 * 55 / 255 = 8.6 rounds to 9, and 200 * 55 / 255 = 43.1 to
  // 43.
  const std::vector<int> padded{0, 9, 43, 55};
  EXPECT_EQ(pixel(16), padded);
  EXPECT_EQ(pixel(17), padded);
  EXPECT_EQ(pixel(29), padded);  // far beyond the radius

  // No gradient comes back for a zero or NaN radius, stops in falling order, or a NaN centre, so
  // callers have to test the result before using it.
  EXPECT_FALSE(make_radial_gradient({0, 0}, 0, {0, inner}, {1, outer}));
  EXPECT_FALSE(make_radial_gradient({0, 0}, NaN, {0, inner}, {1, outer}));
  EXPECT_FALSE(make_radial_gradient({0, 0}, 5, {0.8f, inner}, {0.2f, outer}));
  EXPECT_FALSE(make_radial_gradient({NaN, 0}, 5, {0, inner}, {1, outer}));
}

TEST(CanvasGradient, MovesWithTheTransform) {
  const auto gradient = make_radial_gradient({0, 0}, 4, {0, {255, 0, 0, 255}}, {1, {255, 0, 0, 0}});
  Pixmap p = blank(40, 20);
  fill_path(p, circle_path(0, 0, 4), *gradient, {2, 0, 0, 1, 20, 10}, false);
  EXPECT_EQ(alpha(p, 20, 10), 219);  // its centre maps to (0.25, 0.5): t = 0.14
  // The pixel's centre maps back to (3.25, 0.5), inside the radius of 4, while that of (20, 14)
  // maps to (0.25, 4.5), outside it.
  EXPECT_GT(alpha(p, 26, 10), 0);    // the gradient is stretched along x ...
  EXPECT_EQ(alpha(p, 20, 14), 0);    // ... but not along y
}

struct StrokeArea {
  const char* name;
  Path path;
  Stroke stroke;
  double area;
};

Path open_polyline(const std::vector<Point>& points) {
  Path path = polygon(points);
  // The last verb is the close, which carries no point, so dropping it leaves verbs and points in
  // step.
  path.verbs.pop_back();
  return path;
}

TEST(CanvasStroke, OutlineAreasMatchTheirGeometry) {
  const double pi = std::numbers::pi;
  // Areas are worked out by hand: two round caps of radius 3 make one disc of 9 pi, and a pen of 4
  // on a 40 x 30 rectangle covers 44 x 34 less 36 x 26. The miter limit is left at its default,
  // which must allow a right angle's 1 / sin(45 degrees) = 1.41.
  const StrokeArea cases[] = {
      {"butt caps add nothing", open_polyline({{10.3f, 20.2f}, {90.3f, 20.2f}}), {6, LineCap::BUTT}, 80.0 * 6},
      {"round caps add a disc",
       open_polyline({{10.3f, 20.2f}, {90.3f, 20.2f}}),
       {6, LineCap::ROUND},
       80.0 * 6 + pi * 9},
      // The legs overlap in one quarter of the corner and the miter fills the outer quarter.
      {"a right-angle miter fills its corner",
       open_polyline({{10.3f, 10.2f}, {60.3f, 10.2f}, {60.3f, 50.2f}}),
       {6, LineCap::BUTT},
       50.0 * 6 + 40.0 * 6},
      {"a closed square has no caps",
       rect_path({20.5f, 20.5f, 60.5f, 50.5f}),
       {4, LineCap::ROUND},
       44.0 * 34 - 36.0 * 26},
      {"a ring", circle_path(50.2f, 35.7f, 20), {5, LineCap::BUTT}, pi * (22.5 * 22.5 - 17.5 * 17.5)},
      {"a dot for a zero-length round stroke",
       open_polyline({{40.5f, 30.5f}, {40.5f, 30.5f}}),
       {10, LineCap::ROUND},
       pi * 25},
  };
  for (const StrokeArea& c : cases) {
    Pixmap p = blank(100, 70);
    stroke_path(p, c.path, c.stroke, WHITE, identity());
    EXPECT_NEAR(total_coverage(p), c.area, 0.004 * c.area + 0.5) << c.name;
  }
}

TEST(CanvasStroke, MiterLimitFourCutsSharperCornersToBevels) {
  // The miter's length over the width is 1 / sin(angle / 2): 4 at about 28.96 degrees.
  for (const double degrees : {20.0, 28.0, 30.0, 60.0}) {
    const double half = degrees / 2 * std::numbers::pi / 180;
    const Point apex{50.0f, 10.0f};
    const float length = 60;
    // The legs hang below the apex at equal angles, so the miter points straight up along x = 50.
    const Point a{apex.x - length * static_cast<float>(std::sin(half)),
                  apex.y + length * static_cast<float>(std::cos(half))};
    const Point b{apex.x + length * static_cast<float>(std::sin(half)), a.y};
    Pixmap p = blank(100, 90);
    stroke_path(p, open_polyline({a, apex, b}), {2, LineCap::BUTT, 4}, WHITE, identity());
    // The miter tip would reach 1 / sin(half) above the apex; probe just short of it.
    const double tip = 1 / std::sin(half);
    // At 30 degrees the tip is at 10 - 3.86 = 6.14 and the probe is row floor(6.74) = 6, which the
    // tip just enters. At 28 degrees the probe is also row 6, but the bevel stops near y = 9.76
    // and leaves it empty.
    const int probe_y = static_cast<int>(std::floor(apex.y - tip + 0.6));
    const bool mitered = degrees > 28.96;
    if (mitered) {
      EXPECT_GT(alpha(p, 50, probe_y), 0) << degrees << " degrees";
    } else {
      EXPECT_EQ(alpha(p, 50, probe_y), 0) << degrees << " degrees";
    }
  }
}

TEST(CanvasStroke, WidthScalesWithTheTransform) {
  Pixmap plain = blank(60, 30), scaled = blank(60, 30);
  const Path line = open_polyline({{5.2f, 10.1f}, {25.2f, 10.1f}});
  stroke_path(plain, line, {3, LineCap::BUTT}, WHITE, identity());
  stroke_path(scaled, line, {3, LineCap::BUTT}, WHITE, scale(2));
  // Length and width both double, so 20 x 3 = 60 pixels become 40 x 6 = 240. A pen left unscaled
  // would cover only 120.
  EXPECT_NEAR(total_coverage(scaled), 4 * total_coverage(plain), 0.5);
}

TEST(CanvasTransform, ComposesRightToLeft) {
  const Transform t = multiply(translate(10, 0), scale(2));  // scale first, then move
  EXPECT_EQ(apply(t, {1, 1}), (Point{12, 2}));
  // The other order moves first, so x becomes (1 + 10) * 2 = 22 instead of 1 * 2 + 10 = 12.
  EXPECT_EQ(apply(multiply(scale(2), translate(10, 0)), {1, 1}), (Point{22, 2}));
  EXPECT_EQ(apply(rotate_degrees(90), {1, 0}), (Point{0, 1}));  // y points down: clockwise on screen
  const Point r = apply(rotate_radians(std::numbers::pi_v<float> / 6), {2, 0});
  EXPECT_NEAR(r.x, std::sqrt(3.0f), 1e-6);
  EXPECT_NEAR(r.y, 1.0f, 1e-6);
  Transform inverse;
  const Transform skewed{1.5f, 0.3f, -0.2f, 0.8f, 4, -7};
  ASSERT_TRUE(invert(skewed, inverse));
  const Point back = apply(inverse, apply(skewed, {3, 5}));
  EXPECT_NEAR(back.x, 3, 1e-5);
  EXPECT_NEAR(back.y, 5, 1e-5);
  // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse and the call has to report that.
  EXPECT_FALSE(invert({1, 2, 2, 4, 0, 0}, inverse));
  // The larger of the two axis factors is expected, and the rotation around them must not change
  // it.
  EXPECT_NEAR(max_scale(multiply(rotate_degrees(33), scale(2, 3))), 3, 1e-5);
}

TEST(CanvasPath, ContoursAlwaysStartWithAMove) {
  Path path;
  line_to(path, 4, 5);  // no contour yet: starts at the origin
  close_path(path);
  line_to(path, 7, 8);  // after a close: starts where the closed contour began
  // The five are move, line, close, move, line. The close holds no point, so points[2] belongs to
  // the second move.
  ASSERT_EQ(path.verbs.size(), 5u);
  EXPECT_EQ(path.verbs[0], Verb::MOVE);
  EXPECT_EQ(path.points[0], (Point{0, 0}));
  EXPECT_EQ(path.verbs[3], Verb::MOVE);
  EXPECT_EQ(path.points[2], (Point{0, 0}));
  close_path(path);
  close_path(path);  // a second close adds nothing
  EXPECT_EQ(path.verbs.size(), 6u);
}

}  // namespace
}  // namespace zindle::canvas
