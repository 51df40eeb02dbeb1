/*
 * Builds the outline of a stroke by offsetting each centre line half a width to both sides.
 * stroke_outline first reduces a contour to distinct points, then picks a dot, an open band or a
 * closed ring by point count and closedness. The band and ring builders compute one segment per
 * edge, let join place the points at each vertex, and append the two sides to the output. The
 * working lists are shared and overwritten for each contour, so nothing in them outlives the
 * contour being built.
 */
#include "canvas/stroker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zindle::canvas {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

struct Vec {
  float x = 0;
  float y = 0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k}; }
Point operator+(Point p, Vec v) { return {p.x + v.x, p.y + v.y}; }
// Positive when b is turned from a towards +y: (1, 0) and (0, 1) give 1.
float cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

struct Segment {
  Vec direction;  // unit
  Vec normal;     // direction turned a quarter towards +y
  float length = 0;
};

// The points must differ, since a zero length would make the direction NaN; distinct_points sees
// to that. From (0, 0) to (3, 4) the length is 5, the direction (0.6, 0.8) and the normal (-0.8,
// 0.6).
Segment segment_between(Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::hypot(dx, dy);
  const Vec d{dx / length, dy / length};
  return {d, {-d.y, d.x}, length};
}

// Working lists kept between strokes, so a stroke allocates nothing once warmed up.
struct Buffers {
  std::vector<Point> pts;
  std::vector<Segment> segments;
  std::vector<Point> side_a;
  std::vector<Point> side_b;
};

// One set per thread, so strokes on different threads do not share lists.
Buffers& buffers() {
  thread_local Buffers b;
  return b;
}

struct Stroker {
  float half_width;
  float miter_limit;
  float tolerance;
  Polylines& out;
  Buffers& work;

  // The end stays 0 until end_contour, so the two calls must pair up, with only this contour's
  // points added between them.
  void begin_contour() { out.contours.push_back({static_cast<std::uint32_t>(out.points.size()), 0, true}); }
  void end_contour() { out.contours.back().end = static_cast<std::uint32_t>(out.points.size()); }

  // The offset points of one side (side = +1 or -1 along the normals) at the vertex p
  // joining segment a to segment b.
  void join(std::vector<Point>& side_points, Point p, const Segment& a, const Segment& b, float side) const {
    const Point from = p + a.normal * (side * half_width);
    const Point to = p + b.normal * (side * half_width);
    const float turn = cross(a.direction, b.direction);
    const float cosine = dot(a.direction, b.direction);
    // The path bends towards this side, so the two offset lines overlap here; on the other side
    // they leave a gap. A straight or fully reversed joint has turn 0 and counts as outer on both
    // sides.
    const bool inner = side * turn > 0;
    // Where the two offset lines meet, when they meet at all.
    const auto meeting_point = [&]() { return p + (a.normal + b.normal) * (side * half_width / (1 + cosine)); };
    if (inner) {
      // The offset lines cross close to the vertex: their crossing is the outline. When the
      // segments are too short for that, going through the vertex keeps the winding right.
      const float reach = half_width * std::abs(turn) / (1 + cosine);
      // reach is how far along each segment the crossing lies, half_width times the tangent of
      // half the turn. A right angle with half_width 2 has reach 2, so both segments must be at
      // least 4 long; the other half is left for the joint at the far end. A cosine rounded below
      // -1 would make reach negative and pass the length test, hence the first check.
      if (cosine > -1 && reach <= 0.5f * std::min(a.length, b.length)) {
        side_points.push_back(meeting_point());
      } else {
        side_points.push_back(from);
        side_points.push_back(p);
        side_points.push_back(to);
      }
      return;
    }
    // The tip lies sqrt(2 / (1 + cosine)) half widths from p, and this compares the squares
    // without dividing. A limit of 4 keeps the tip down to cosine -0.875, a turn of about 151
    // degrees; sharper turns are bevelled. A full reversal fails the test, so meeting_point never
    // divides by zero here.
    if ((1 + cosine) * miter_limit * miter_limit >= 2) {
      side_points.push_back(meeting_point());
    } else {
      side_points.push_back(from);
      side_points.push_back(to);
    }
  }

  // The negative half turn leads from one side to the other around the outside of the line's end,
  // because the normal is a quarter turn ahead of the direction.
  void round_cap(Point centre, Vec normal, float from_angle_offset) {
    const float start = std::atan2(normal.y, normal.x) + from_angle_offset;
    append_arc(out.points, centre, half_width, start, -PI, tolerance);
  }

  void dot_at(Point p) {
    begin_contour();
    out.points.push_back({p.x + half_width, p.y});
    append_arc(out.points, p, half_width, 0, 2 * PI, tolerance);
    end_contour();
  }

  // Needs at least two distinct points. From (0, 0) to (10, 0) with half_width 2 the outline is
  // (0, 2), (10, 2), (10, -2), (0, -2), plus the cap arcs when round.
  void open_contour(const std::vector<Point>& pts, bool round) {
    const std::size_t n = pts.size();
    auto& segments = work.segments;
    auto& side_a = work.side_a;
    auto& side_b = work.side_b;
    segments.clear();
    for (std::size_t i = 0; i + 1 < n; ++i) segments.push_back(segment_between(pts[i], pts[i + 1]));
    // An end has only one segment, so it takes a plain offset instead of a join; assign also
    // discards the previous contour's points.
    side_a.assign(1, pts[0] + segments[0].normal * half_width);
    side_b.assign(1, pts[0] + segments[0].normal * -half_width);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      join(side_a, pts[i], segments[i - 1], segments[i], 1);
      join(side_b, pts[i], segments[i - 1], segments[i], -1);
    }
    const Segment& last = segments.back();
    side_a.push_back(pts[n - 1] + last.normal * half_width);
    side_b.push_back(pts[n - 1] + last.normal * -half_width);

    begin_contour();
    out.points.insert(out.points.end(), side_a.begin(), side_a.end());
    if (round) round_cap(pts[n - 1], last.normal, 0);
    out.points.insert(out.points.end(), side_b.rbegin(), side_b.rend());
    if (round) round_cap(pts[0], segments[0].normal, PI);
    end_contour();
  }

  void closed_contour(const std::vector<Point>& pts) {
    const std::size_t n = pts.size();
    auto& segments = work.segments;
    auto& side_a = work.side_a;
    auto& side_b = work.side_b;
    segments.clear();
    side_a.clear();
    side_b.clear();
    for (std::size_t i = 0; i < n; ++i) segments.push_back(segment_between(pts[i], pts[(i + 1) % n]));
    for (std::size_t i = 0; i < n; ++i) {
      // Adding n first keeps the unsigned index from wrapping at i = 0, where the segment before
      // is the closing one.
      const Segment& before = segments[(i + n - 1) % n];
      join(side_a, pts[i], before, segments[i], 1);
      join(side_b, pts[i], before, segments[i], -1);
    }
    begin_contour();
    out.points.insert(out.points.end(), side_a.begin(), side_a.end());
    end_contour();
    begin_contour();
    // Reversed so that the two loops wind against each other: inside the inner loop their windings
    // cancel, and the middle of the ring stays empty.
    out.points.insert(out.points.end(), side_b.rbegin(), side_b.rend());
    end_contour();
  }
};

// The contour's points without repeats (and without a closing copy of the first point).
void distinct_points(const Polylines& centre, const Contour& contour, float epsilon, std::vector<Point>& pts) {
  pts.clear();
  const float eps2 = epsilon * epsilon;
  auto far_apart = [&](Point a, Point b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy > eps2;
  };
  for (std::uint32_t i = contour.begin; i < contour.end; ++i) {
    const Point p = centre.points[i];
    // Compared with the last point kept, not the last one read, so many tiny steps still add up to
    // a new point.
    if (pts.empty() || far_apart(pts.back(), p)) pts.push_back(p);
  }
  if (contour.closed && pts.size() > 1 && !far_apart(pts.front(), pts.back())) pts.pop_back();
}

}  // namespace

void stroke_outline(const Polylines& centre, const Stroke& stroke, float tolerance, Polylines& outline) {
  // Cleared before the width check, so a zero, negative, NaN or infinite width leaves an empty
  // outline. It also means outline must not be the same object as centre.
  clear(outline);
  if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return;
  Buffers& work = buffers();
  // A straight joint has a miter ratio of exactly 1, so a lower limit would bevel even that.
  Stroker stroker{stroke.width / 2, std::max(stroke.miter_limit, 1.0f), tolerance, outline, work};
  const bool round = stroke.cap == LineCap::ROUND;
  std::vector<Point>& pts = work.pts;
  for (const Contour& contour : centre.contours) {
    distinct_points(centre, contour, tolerance * 1e-3f, pts);
    if (pts.empty()) continue;
    if (pts.size() == 1) {
      // A stroke of no length shows only as the dot of its round caps.
      if (round) stroker.dot_at(pts[0]);
    } else if (contour.closed) {
      stroker.closed_contour(pts);
    } else {
      stroker.open_contour(pts, round);
    }
  }
}

}  // namespace zindle::canvas
