/*
 * Appends verbs and their points to two separate vectors, where each verb tells a reader how many
 * points to consume. Lines and curves first make sure a contour is open, adding a MOVE if not, so
 * the two vectors stay in step. The rectangle and oval builders turn away non-finite input, then
 * reserve exact room and issue these same calls, while the polyline builder fills the vectors
 * directly.
 */
#include "canvas/path.h"

#include <algorithm>
#include <cmath>

namespace zindle::canvas {
namespace {

// Control-point distance, as a fraction of the radius, for a quarter circle by one cubic.
constexpr float CIRCLE_KAPPA = 0.5522847498f;
// The rounded rectangle's own (slightly rounder) constant.
constexpr float ROUNDED_RECT_KAPPA = 0.5523f;

// The nearest MOVE or CLOSE from the end decides, as drawing verbs leave the state alone; an empty
// path counts as not open.
bool contour_open(const Path& path) {
  for (auto verb = path.verbs.rbegin(); verb != path.verbs.rend(); ++verb) {
    if (*verb == Verb::CLOSE) return false;
    if (*verb == Verb::MOVE) return true;
  }
  return false;
}

// The point a new contour starts from after a CLOSE: the start of the closed contour.
Point contour_start(const Path& path) {
  // One past the points of the verbs still to be walked. For MOVE, LINE, LINE, CLOSE with 3 points
  // it goes 3, 3, 2, 1, and MOVE returns points[0].
  std::size_t point_index = path.points.size();
  for (auto verb = path.verbs.rbegin(); verb != path.verbs.rend(); ++verb) {
    switch (*verb) {
      case Verb::MOVE: return path.points[point_index - 1];
      case Verb::LINE: point_index -= 1; break;
      case Verb::QUAD: point_index -= 2; break;
      case Verb::CUBIC: point_index -= 3; break;
      case Verb::CLOSE: break;
    }
  }
  return {};
}

void ensure_contour(Path& path) {
  if (contour_open(path)) return;
  const Point start = path.verbs.empty() ? Point{} : contour_start(path);
  path.verbs.push_back(Verb::MOVE);
  path.points.push_back(start);
}

// Room for the verbs and points a builder is about to add, so they go in without regrowing.
void reserve(Path& path, std::size_t verbs, std::size_t points) {
  path.verbs.reserve(verbs);
  path.points.reserve(points);
}

bool finite_rect(Rect r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// Four quarter arcs clockwise from the right-most point, with k the control distance.
Path oval(float cx, float cy, float rx, float ry) {
  Path path;
  reserve(path, 6, 13);
  const float kx = rx * CIRCLE_KAPPA;
  const float ky = ry * CIRCLE_KAPPA;
  move_to(path, cx + rx, cy);
  cubic_to(path, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  cubic_to(path, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  cubic_to(path, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  // Ends on the very coordinates of the opening move, so closing leaves no gap.
  cubic_to(path, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  close_path(path);
  return path;
}

}  // namespace

void move_to(Path& path, float x, float y) {
  path.verbs.push_back(Verb::MOVE);
  path.points.push_back({x, y});
}

void line_to(Path& path, float x, float y) {
  ensure_contour(path);
  path.verbs.push_back(Verb::LINE);
  path.points.push_back({x, y});
}

void quad_to(Path& path, float cx, float cy, float x, float y) {
  ensure_contour(path);
  path.verbs.push_back(Verb::QUAD);
  path.points.push_back({cx, cy});
  path.points.push_back({x, y});
}

void cubic_to(Path& path, float c1x, float c1y, float c2x, float c2y, float x, float y) {
  ensure_contour(path);
  path.verbs.push_back(Verb::CUBIC);
  path.points.push_back({c1x, c1y});
  path.points.push_back({c2x, c2y});
  path.points.push_back({x, y});
}

void close_path(Path& path) {
  // A second close in a row, or one on an empty path, adds nothing.
  if (contour_open(path)) path.verbs.push_back(Verb::CLOSE);
}

bool is_empty(const Path& path) { return path.points.empty(); }

Path rect_path(Rect rect) {
  Path path;
  if (!finite_rect(rect)) return path;
  reserve(path, 5, 4);
  move_to(path, rect.left, rect.top);
  line_to(path, rect.right, rect.top);
  line_to(path, rect.right, rect.bottom);
  line_to(path, rect.left, rect.bottom);
  close_path(path);
  return path;
}

Path circle_path(float cx, float cy, float radius) {
  // Written as a negation so that a NaN radius fails too; a zero radius passes and puts every
  // point at the centre.
  if (!(radius >= 0) || !std::isfinite(radius) || !std::isfinite(cx) || !std::isfinite(cy)) return {};
  return oval(cx, cy, radius, radius);
}

Path ellipse_path(Rect rect) {
  if (!finite_rect(rect)) return {};
  // The absolute values let swapped sides work: left 10 and right 4 give centre 7 and radius 3.
  return oval((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, std::abs(rect.right - rect.left) / 2,
              std::abs(rect.bottom - rect.top) / 2);
}

Path rounded_rect(Rect rect, float radius) {
  if (!finite_rect(rect) || !std::isfinite(radius)) return {};
  const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  // A 100 by 20 rectangle with radius 30 gets min(30, 50, 10) = 10. A negative radius or swapped
  // sides end at 0, which collapses each corner curve to a point but keeps the verb count.
  const float rad = std::max(0.0f, std::min({radius, (r - l) / 2, (b - t) / 2}));
  const float k = rad * ROUNDED_RECT_KAPPA;
  Path path;
  reserve(path, 10, 17);
  move_to(path, l + rad, t);
  line_to(path, r - rad, t);
  cubic_to(path, r - rad + k, t, r, t + rad - k, r, t + rad);
  line_to(path, r, b - rad);
  cubic_to(path, r, b - rad + k, r - rad + k, b, r - rad, b);
  line_to(path, l + rad, b);
  cubic_to(path, l + rad - k, b, l, b - rad + k, l, b - rad);
  line_to(path, l, t + rad);
  cubic_to(path, l, t + rad - k, l + rad - k, t, l + rad, t);
  close_path(path);
  return path;
}

Path polyline_path(std::span<const Point> points, bool closed) {
  Path path;
  if (points.empty()) return path;
  // The contour is open from the first point on, so the lines go straight in.
  reserve(path, points.size() + 1, points.size());
  path.verbs.push_back(Verb::MOVE);
  // Cannot wrap below zero, since an empty span has already returned; a single point leaves just
  // the MOVE. Calling line_to instead would walk back over the contour's verbs for each point.
  path.verbs.insert(path.verbs.end(), points.size() - 1, Verb::LINE);
  path.points.assign(points.begin(), points.end());
  if (closed) path.verbs.push_back(Verb::CLOSE);
  return path;
}

}  // namespace zindle::canvas
