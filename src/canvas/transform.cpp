/*
 * Builds, combines, applies and inverts affine transforms, each function working on its arguments
 * alone. Inversion and scale measurement compute in double and narrow to float at the end.
 */
#include "canvas/transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zindle::canvas {

Transform rotate_radians(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {c, -s, s, c, 0, 0};
}

Transform rotate_degrees(float degrees) {
  // Exact quarter turns keep axis-aligned shapes free of rounding noise.
  const float turns = degrees / 90.0f;
  if (turns == std::floor(turns)) {
    // The second remainder brings negative turns into 0..3: -90 degrees gives -1, then 3, the
    // default case.
    switch (((static_cast<long long>(turns) % 4) + 4) % 4) {
      case 0: return identity();
      case 1: return {0, -1, 1, 0, 0, 0};
      case 2: return {-1, 0, 0, -1, 0, 0};
      default: return {0, 1, -1, 0, 0, 0};
    }
  }
  return rotate_radians(static_cast<float>(static_cast<double>(degrees) * (std::numbers::pi / 180.0)));
}

// Order matters: scale by 2 after a shift of 3 takes x = 1 to 8, the other order to 5.
Transform multiply(const Transform& a, const Transform& b) {
  return {
      a.sx * b.sx + a.kx * b.ky, a.sx * b.kx + a.kx * b.sy,        a.ky * b.sx + a.sy * b.ky,
      a.ky * b.kx + a.sy * b.sy, a.sx * b.tx + a.kx * b.ty + a.tx, a.ky * b.tx + a.sy * b.ty + a.ty,
  };
}

Point apply(const Transform& t, Point p) { return {t.sx * p.x + t.kx * p.y + t.tx, t.ky * p.x + t.sy * p.y + t.ty}; }

bool is_finite(const Transform& t) {
  return std::isfinite(t.sx) && std::isfinite(t.kx) && std::isfinite(t.ky) && std::isfinite(t.sy) &&
         std::isfinite(t.tx) && std::isfinite(t.ty);
}

// On an early false, inverse is left untouched; on the last check it has already been written, so
// use it only after true.
bool invert(const Transform& t, Transform& inverse) {
  if (!is_finite(t)) return false;
  const double det = static_cast<double>(t.sx) * t.sy - static_cast<double>(t.kx) * t.ky;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return false;
  const double sx = t.sy / det;
  const double kx = -t.kx / det;
  const double ky = -t.ky / det;
  const double sy = t.sx / det;
  // The shift is undone through the inverted linear part: scale 2 with tx 6 gives scale 0.5 with
  // tx -3.
  inverse = {static_cast<float>(sx),
             static_cast<float>(kx),
             static_cast<float>(ky),
             static_cast<float>(sy),
             static_cast<float>(-(sx * t.tx + kx * t.ty)),
             static_cast<float>(-(ky * t.tx + sy * t.ty))};
  return is_finite(inverse);
}

float max_scale(const Transform& t) {
  // The larger singular value of the linear part.
  const double a = t.sx, b = t.kx, c = t.ky, d = t.sy;
  const double s1 = a * a + b * b + c * c + d * d;
  const double det = a * d - b * c;
  // s1 is the sum of the squared singular values and det their product up to sign, so root is the
  // difference of the squares. For scale(3, 2), s1 is 13, det 6, root 5 and the result 3. The max
  // absorbs rounding below zero when both values are equal.
  const double root = std::sqrt(std::max(0.0, s1 * s1 - 4 * det * det));
  return static_cast<float>(std::sqrt((s1 + root) / 2));
}

}  // namespace zindle::canvas
