// Points and rectangles shared by the path builders and the rasteriser.
#pragma once

namespace zindle::canvas {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Edges, not origin and size: a rectangle from (left, top) to (right, bottom).
struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect rect_from_size(float x, float y, float width, float height) { return {x, y, x + width, y + height}; }

}  // namespace zindle::canvas
