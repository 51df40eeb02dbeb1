// The figures' 3D parts: vectors, placements, meshes and their materials, and the
// parametric shapes the figures are assembled from.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zindle {

// #rrggbb written as the hex literal 0xrrggbb, packed opaque (0xFFBBGGRR): serves as a 3D
// draw colour (top byte ignored) and as a 2D colour alike.
constexpr std::uint32_t rgb(std::uint32_t rrggbb) {
  return 0xFF000000u | (rrggbb >> 16 & 0xFFu) | (rrggbb & 0xFF00u) | (rrggbb & 0xFFu) << 16;
}

struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// v / |v|; a vector shorter than 1e-9 becomes (0, 1, 0).
inline Vec3 normalise(Vec3 v) {
  const float len = length(v);
  if (len < 1e-9f) return {0, 1, 0};
  return {v.x / len, v.y / len, v.z / len};
}

// Triangles are wound so that (b - a) x (c - a) points outwards.
struct Mesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

inline std::size_t usable_vertex_count(const Mesh& mesh) {
  return mesh.positions.size() < mesh.normals.size() ? mesh.positions.size() : mesh.normals.size();
}

// Affine placement: a 3x3 matrix row by row, then a translation; p' = M p + t.
struct Transform3 {
  std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3 t;
};

Transform3 translation(float x, float y, float z);
inline Transform3 translation(Vec3 p) { return translation(p.x, p.y, p.z); }
Transform3 scaling(float sx, float sy, float sz);
inline Transform3 scaling(float s) { return scaling(s, s, s); }
Transform3 rotation_y(float angle);
Transform3 rotation_z(float angle);
// A rotation that maps the local y axis onto the direction.
Transform3 align_y(Vec3 direction);
// Applies b first, then a.
Transform3 compose(const Transform3& a, const Transform3& b);
inline Vec3 apply_point(const Transform3& transform, Vec3 p) {
  const auto& m = transform.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + transform.t.x, m[3] * p.x + m[4] * p.y + m[5] * p.z + transform.t.y,
          m[6] * p.x + m[7] * p.y + m[8] * p.z + transform.t.z};
}
// The matrix that carries normals: the inverse transpose, or M itself when M is singular.
std::array<float, 9> normal_matrix(const Transform3& transform);
// Row r of the matrix dotted with v gives component r.
inline Vec3 apply_matrix(const std::array<float, 9>& m, Vec3 v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

struct Material {
  float roughness;  // clamped to [0.08, 1]: width of the main highlight
  float metallic;   // tints reflections, weakens the diffuse part
  float clearcoat;  // environment reflection, rim light and the sharp second highlight
  float grain;      // amplitude of the procedural surface grain
};

constexpr Material DEFAULT_MATERIAL{0.27f, 0.38f, 0.65f, 0.022f};
// The figures' shared materials.
constexpr Material METAL{0.23f, 0.88f, 0.18f, 0.012f};
constexpr Material MATTE{0.76f, 0.0f, 0.04f, 0.055f};
constexpr Material GLOSS{0.12f, 0.18f, 1.0f, 0.0f};
constexpr Material CLOTH{0.92f, 0.0f, 0.0f, 0.065f};

// --- Shape kit ---------------------------------------------------------------------------

struct SurfacePoint {
  Vec3 position;
  Vec3 normal;
};

// A point of the superellipsoid with polar axis y; phi 0 is the top pole (y = -1), theta
// pi/2 faces the viewer. Exponents below 1 are boxy, 1 is the unit sphere.
SurfacePoint superquadric_point(float theta, float phi, float e1, float e2);

Mesh uv_sphere(std::uint32_t slices, std::uint32_t stacks);
Mesh superellipsoid(std::uint32_t slices, std::uint32_t stacks, float e1, float e2);
// Radius 1 from y = 0 to y = 1, 20 segments, no caps.
Mesh open_cylinder();
// A truncated cone from y = 0 to y = 1 over the arc from start_angle to 2 pi.
Mesh tapered_tube(std::uint32_t segments, float bottom_radius, float top_radius, float start_angle);
// Not turned outwards: the caller chooses the winding.
Mesh single_triangle(Vec3 a, Vec3 b, Vec3 c);

struct SurfaceAngle {
  float theta;
  float phi;
};

// A decal lying on superellipsoid(e1, e2), filled from (pi/2, centre_phi) out to the outline.
Mesh surface_patch(float e1, float e2, const std::vector<SurfaceAngle>& outline, float centre_phi, std::uint32_t rings);
// A rounded rectangle on the unit sphere just above its equator, facing the viewer.
Mesh squircle_patch(float half_width, float half_height);
// A band of the superellipsoid(e1, e2): rings phi0 + i dphi for i = 0 ... ring_steps, 40
// columns from theta pi/2 round.
Mesh surface_band(float e1, float e2, float phi0, float dphi, std::uint32_t ring_steps);
// Swaps the winding of every triangle whose face normal points towards the mesh's origin.
void orient_outward(Mesh& mesh);

}  // namespace zindle
