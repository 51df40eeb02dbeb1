// Paths turned into polylines: curves become line segments within a tolerance.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/path.h"
#include "canvas/transform.h"

namespace zindle::canvas {

struct Contour {
  std::uint32_t begin = 0;  // index of the first point
  std::uint32_t end = 0;    // one past the last point
  bool closed = false;
};

struct Polylines {
  std::vector<Point> points;
  std::vector<Contour> contours;
};

void clear(Polylines& polylines);

// Flattens the path after applying the transform, so the tolerance is in output units.
// Small curves are flattened more finely than the tolerance alone asks, so that even a
// tiny circle keeps its area. Returns false when a coordinate is not finite.
bool flatten(const Path& path, const Transform& transform, float tolerance, Polylines& out);

// Appends points on the arc round centre from angle start through sweep (radians),
// excluding the first and including the last, within the tolerance.
void append_arc(std::vector<Point>& points, Point centre, float radius, float start, float sweep, float tolerance);

// Device bounds of all points; false for no points.
bool bounds(const Polylines& polylines, Rect& out);

}  // namespace zindle::canvas
