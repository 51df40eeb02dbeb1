// Vector paths stored flat, as verbs plus points, in the tradition of 2D graphics libraries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "canvas/geometry.h"

namespace zindle::canvas {

enum class Verb : std::uint8_t {
  MOVE,   // 1 point
  LINE,   // 1 point
  QUAD,   // 2 points: control, end
  CUBIC,  // 3 points: control 1, control 2, end
  CLOSE,  // 0 points
};

struct Path {
  std::vector<Verb> verbs;
  std::vector<Point> points;
};

// Starts a new contour. A line or curve with no contour open starts one at the last
// point (the origin for an empty path), so every contour begins with MOVE.
void move_to(Path& path, float x, float y);
void line_to(Path& path, float x, float y);
void quad_to(Path& path, float cx, float cy, float x, float y);
void cubic_to(Path& path, float c1x, float c1y, float c2x, float c2y, float x, float y);
void close_path(Path& path);

bool is_empty(const Path& path);

// Builders. Each gives one closed contour, clockwise on the screen (y pointing down); a
// coordinate that is not finite, or a negative circle radius, gives an empty path.
Path rect_path(Rect rect);
Path circle_path(float cx, float cy, float radius);
// The oval inscribed in the rectangle.
Path ellipse_path(Rect rect);
// Starts at (left + r, top); corners are cubic curves with controls 0.5523 r from their
// end points; r is limited to half the width and half the height.
Path rounded_rect(Rect rect, float radius);

// Straight lines through the points in order, one contour, closed when asked; no points
// give an empty path.
Path polyline_path(std::span<const Point> points, bool closed);

}  // namespace zindle::canvas
