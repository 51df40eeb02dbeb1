// Vectors and the placement algebra of the figures' 3D parts.
#include <cmath>

#include "mesh3d/mesh.h"

namespace zindle {

Transform3 translation(float x, float y, float z) { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {x, y, z}}; }

Transform3 scaling(float sx, float sy, float sz) { return {{sx, 0, 0, 0, sy, 0, 0, 0, sz}, {}}; }

Transform3 rotation_y(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {{c, 0, s, 0, 1, 0, -s, 0, c}, {}};
}

Transform3 rotation_z(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {{c, -s, 0, s, c, 0, 0, 0, 1}, {}};
}

Transform3 align_y(Vec3 direction) {
  const Vec3 d = normalise(direction);
  // Any axis not parallel to d serves to build the frame; x when d is nearly vertical.
  const Vec3 helper = std::fabs(d.y) > 0.99f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  const Vec3 x = normalise(cross(d, helper));
  const Vec3 z = cross(x, d);
  return {{x.x, d.x, z.x, x.y, d.y, z.y, x.z, d.z, z.z}, {}};
}

Transform3 compose(const Transform3& a, const Transform3& b) {
  Transform3 result;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      result.m[row * 3 + col] =
          a.m[row * 3] * b.m[col] + a.m[row * 3 + 1] * b.m[3 + col] + a.m[row * 3 + 2] * b.m[6 + col];
    }
  }
  result.t = apply_matrix(a.m, b.t) + a.t;
  return result;
}

std::array<float, 9> normal_matrix(const Transform3& transform) {
  const auto& m = transform.m;
  const std::array<float, 9> cofactor{m[4] * m[8] - m[5] * m[7], m[5] * m[6] - m[3] * m[8], m[3] * m[7] - m[4] * m[6],
                                      m[2] * m[7] - m[1] * m[8], m[0] * m[8] - m[2] * m[6], m[1] * m[6] - m[0] * m[7],
                                      m[1] * m[5] - m[2] * m[4], m[2] * m[3] - m[0] * m[5], m[0] * m[4] - m[1] * m[3]};
  const float det = m[0] * cofactor[0] + m[1] * cofactor[1] + m[2] * cofactor[2];
  // A (nearly) flattened placement has no inverse; lighting with M itself still looks sane.
  if (!(std::fabs(det) >= 1e-12f)) return m;
  std::array<float, 9> result;
  for (int i = 0; i < 9; ++i) result[i] = cofactor[i] / det;
  return result;
}

}  // namespace zindle
