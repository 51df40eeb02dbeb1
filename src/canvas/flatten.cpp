#include "canvas/flatten.h"

#include <algorithm>
#include <cmath>

namespace zindle::canvas {
namespace {

// A huge curve is cut into at most this many pieces: beyond it the curve is far outside
// any pixmap we can make, and an unbounded count would stall the user-interface thread.
constexpr double MAX_CURVE_SEGMENTS = 4096;
// A curve is flattened to at most this fraction of its control polygon's length, so the
// polygon's area error stays a small fraction of the shape's area at every size.
constexpr double RELATIVE_TOLERANCE = 0.001;
// The same bound for arcs, as a fraction of the radius.
constexpr double RELATIVE_ARC_TOLERANCE = 0.0017;

double distance(Point a, Point b) { return std::hypot(double{a.x} - b.x, double{a.y} - b.y); }

double length_of(double x, double y) { return std::hypot(x, y); }

int segment_count(double error_factor, double curve_length, double tolerance) {
  const double tol = std::min(tolerance, RELATIVE_TOLERANCE * curve_length);
  if (!(tol > 0) || !(error_factor > 0)) return 1;
  const double n = std::ceil(std::sqrt(error_factor / tol));
  return static_cast<int>(std::clamp(n, 1.0, MAX_CURVE_SEGMENTS));
}

void add_quad(std::vector<Point>& out, Point p0, Point p1, Point p2, double tolerance) {
  // Chord error with n even steps is at most |p0 - 2 p1 + p2| / (8 n^2).
  const double dd = length_of(double{p0.x} - 2.0 * p1.x + p2.x, double{p0.y} - 2.0 * p1.y + p2.y);
  const int n = segment_count(dd / 8, distance(p0, p1) + distance(p1, p2), tolerance);
  for (int i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    out.push_back({static_cast<float>(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x),
                   static_cast<float>(u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y)});
  }
  out.push_back(p2);
}

void add_cubic(std::vector<Point>& out, Point p0, Point p1, Point p2, Point p3, double tolerance) {
  // Chord error with n even steps is at most 3/4 max|second differences| / n^2.
  const double dd1 = length_of(double{p0.x} - 2.0 * p1.x + p2.x, double{p0.y} - 2.0 * p1.y + p2.y);
  const double dd2 = length_of(double{p1.x} - 2.0 * p2.x + p3.x, double{p1.y} - 2.0 * p2.y + p3.y);
  const int n =
      segment_count(0.75 * std::max(dd1, dd2), distance(p0, p1) + distance(p1, p2) + distance(p2, p3), tolerance);
  for (int i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back({static_cast<float>(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
                   static_cast<float>(a * p0.y + b * p1.y + c * p2.y + d * p3.y)});
  }
  out.push_back(p3);
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The number of points each verb takes, so a hand-built path with too few is refused.
std::size_t points_needed(const Path& path) {
  std::size_t needed = 0;
  for (const Verb verb : path.verbs) {
    switch (verb) {
      case Verb::MOVE:
      case Verb::LINE: needed += 1; break;
      case Verb::QUAD: needed += 2; break;
      case Verb::CUBIC: needed += 3; break;
      case Verb::CLOSE: break;
    }
  }
  return needed;
}

}  // namespace

void clear(Polylines& polylines) {
  polylines.points.clear();
  polylines.contours.clear();
}

bool flatten(const Path& path, const Transform& transform, float tolerance, Polylines& out) {
  clear(out);
  if (!is_finite(transform) || points_needed(path) > path.points.size()) return false;
  std::size_t index = 0;
  Point current{};
  bool open = false;
  auto next_point = [&]() { return apply(transform, path.points[index++]); };
  auto start_contour = [&](Point at) {
    out.contours.push_back({static_cast<std::uint32_t>(out.points.size()), 0, false});
    out.points.push_back(at);
    open = true;
  };
  auto finish_contour = [&](bool closed) {
    if (!open) return;
    out.contours.back().end = static_cast<std::uint32_t>(out.points.size());
    out.contours.back().closed = closed;
    open = false;
  };
  for (const Verb verb : path.verbs) {
    if (verb != Verb::MOVE && verb != Verb::CLOSE && !open) start_contour(current);
    switch (verb) {
      case Verb::MOVE:
        finish_contour(false);
        current = next_point();
        if (!finite(current)) return false;
        start_contour(current);
        break;
      case Verb::LINE:
        current = next_point();
        if (!finite(current)) return false;
        out.points.push_back(current);
        break;
      case Verb::QUAD: {
        const Point c = next_point(), end = next_point();
        if (!finite(c) || !finite(end)) return false;
        add_quad(out.points, current, c, end, tolerance);
        current = end;
        break;
      }
      case Verb::CUBIC: {
        const Point c1 = next_point(), c2 = next_point(), end = next_point();
        if (!finite(c1) || !finite(c2) || !finite(end)) return false;
        add_cubic(out.points, current, c1, c2, end, tolerance);
        current = end;
        break;
      }
      case Verb::CLOSE:
        if (open) current = out.points[out.contours.back().begin];
        finish_contour(true);
        break;
    }
  }
  finish_contour(false);
  return true;
}

void append_arc(std::vector<Point>& points, Point centre, float radius, float start, float sweep, float tolerance) {
  const double r = std::abs(double{radius});
  const double tol = std::min(double{tolerance}, RELATIVE_ARC_TOLERANCE * r);
  // The sagitta of a step of angle a is r (1 - cos(a / 2)).
  const double step = tol > 0 && tol < r ? 2 * std::acos(1 - tol / r) : std::abs(double{sweep});
  const double wanted = step > 0 ? std::ceil(std::abs(double{sweep}) / step) : 1;
  const int n = static_cast<int>(std::clamp(wanted, 1.0, MAX_CURVE_SEGMENTS));
  // Turn a unit vector step by step rather than calling cos and sin for every point.
  const double step_angle = sweep / n;
  const double c = std::cos(step_angle), s = std::sin(step_angle);
  double ux = std::cos(double{start}), uy = std::sin(double{start});
  for (int i = 1; i <= n; ++i) {
    const double nx = ux * c - uy * s;
    uy = ux * s + uy * c;
    ux = nx;
    points.push_back({static_cast<float>(centre.x + r * ux), static_cast<float>(centre.y + r * uy)});
  }
}

bool bounds(const Polylines& polylines, Rect& out) {
  if (polylines.points.empty()) return false;
  out = {polylines.points[0].x, polylines.points[0].y, polylines.points[0].x, polylines.points[0].y};
  for (const Point p : polylines.points) {
    out.left = std::min(out.left, p.x);
    out.top = std::min(out.top, p.y);
    out.right = std::max(out.right, p.x);
    out.bottom = std::max(out.bottom, p.y);
  }
  return true;
}

}  // namespace zindle::canvas
