// Affine 2D transform: X = sx*x + kx*y + tx, Y = ky*x + sy*y + ty.
#pragma once

#include "canvas/geometry.h"

namespace zindle::canvas {

// Field order matches the frame transform handed to figures; the default is identity.
struct Transform {
  float sx = 1;
  float kx = 0;
  float ky = 0;
  float sy = 1;
  float tx = 0;
  float ty = 0;
  friend bool operator==(const Transform&, const Transform&) = default;
};

inline constexpr Transform identity() { return {}; }
inline constexpr Transform translate(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
inline constexpr Transform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
inline constexpr Transform scale(float s) { return {s, 0, 0, s, 0, 0}; }

// Rotation with y pointing down: (x, y) -> (x cos q - y sin q, x sin q + y cos q).
Transform rotate_radians(float radians);
Transform rotate_degrees(float degrees);

// The transform that applies b first, then a.
Transform multiply(const Transform& a, const Transform& b);

Point apply(const Transform& t, Point p);

bool is_finite(const Transform& t);

// The inverse, or false when t is singular or not finite.
bool invert(const Transform& t, Transform& inverse);

// The largest factor by which t stretches any length (for flattening tolerances).
float max_scale(const Transform& t);

}  // namespace zindle::canvas
