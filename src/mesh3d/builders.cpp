// The parametric shapes the figures are assembled from, and the two draws built on them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "mesh3d/mesh.h"
#include "mesh3d/renderer.h"

namespace zindle {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;

// sign(x) |x|^e, with the sign taken from the sign bit so that -0 counts as negative.
float signed_power(float x, float e) {
  // The power is taken of the magnitude because a negative base with a fractional exponent gives
  // NaN; the sign returns below, so x = -0.25 with e = 0.5 gives -0.5.
  const float magnitude = std::pow(std::fabs(x), e);
  return std::signbit(x) ? -magnitude : magnitude;
}

void push_point(Mesh& mesh, const SurfacePoint& point) {
  mesh.positions.push_back(point.position);
  mesh.normals.push_back(point.normal);
}

}  // namespace

// Phi runs from the bottom (y = -1) at 0 to the top at PI, and theta goes from +x at 0 to +z at PI
// / 2. With both exponents 1 this is the unit sphere.
SurfacePoint superquadric_point(float theta, float phi, float e1, float e2) {
  const float latitude = phi - PI / 2;
  const float sp = std::sin(latitude);
  const float cp = std::cos(latitude);
  const float st = std::sin(theta);
  const float ct = std::cos(theta);
  const Vec3 position{signed_power(cp, e1) * signed_power(ct, e2), signed_power(sp, e1),
                      signed_power(cp, e1) * signed_power(st, e2)};
  // The exponents 2 - e give the direction of the implicit surface's gradient, which is the true
  // normal. An exponent above 2 would make that power negative and infinite wherever a sine or
  // cosine is 0.
  const Vec3 normal = normalise({signed_power(cp, 2 - e1) * signed_power(ct, 2 - e2), signed_power(sp, 2 - e1),
                                 signed_power(cp, 2 - e1) * signed_power(st, 2 - e2)});
  return {position, normal};
}

// Both counts must be at least 1, since they divide the angles. Column `slices` repeats column 0
// at a full turn, so quads need no wrap-around.
Mesh superellipsoid(std::uint32_t slices, std::uint32_t stacks, float e1, float e2) {
  Mesh mesh;
  for (std::uint32_t i = 0; i <= stacks; ++i) {
    for (std::uint32_t j = 0; j <= slices; ++j) {
      push_point(mesh, superquadric_point(static_cast<float>(j) * TAU / static_cast<float>(slices),
                                          static_cast<float>(i) * PI / static_cast<float>(stacks), e1, e2));
    }
  }
  for (std::uint32_t i = 0; i < stacks; ++i) {
    for (std::uint32_t j = 0; j < slices; ++j) {
      // A row holds slices + 1 vertices: with 32 slices, row 1 starts at 33 and its first quad is
      // 33, 66, 67, 34.
      const std::uint32_t v = i * (slices + 1) + j;
      mesh.triangles.push_back({v, v + slices + 1, v + slices + 2});
      mesh.triangles.push_back({v, v + slices + 2, v + 1});
    }
  }
  orient_outward(mesh);
  return mesh;
}

// Vertex 0 is the bottom pole, then come stacks - 1 rings of `slices` vertices, then the top pole:
// 262 vertices for 20 by 14. Stacks must be at least 2, or stacks - 2 below wraps around.
Mesh uv_sphere(std::uint32_t slices, std::uint32_t stacks) {
  Mesh mesh;
  mesh.positions.push_back({0, -1, 0});
  for (std::uint32_t i = 1; i < stacks; ++i) {
    const float phi = static_cast<float>(i) * PI / static_cast<float>(stacks);
    for (std::uint32_t j = 0; j < slices; ++j) {
      const float theta = static_cast<float>(j) * TAU / static_cast<float>(slices);
      mesh.positions.push_back({std::cos(theta) * std::sin(phi), -std::cos(phi), std::sin(theta) * std::sin(phi)});
    }
  }
  mesh.positions.push_back({0, 1, 0});
  // On a unit sphere about the origin each position is its own normal.
  mesh.normals = mesh.positions;

  const auto ring_start = [slices](std::uint32_t ring) { return 1 + ring * slices; };
  for (std::uint32_t k = 0; k < slices; ++k) {
    // Rings store no repeated seam vertex, so the modulo closes the fan: with 20 slices the last
    // triangle is 0, 20, 1.
    mesh.triangles.push_back({0, k + 1, (k + 1) % slices + 1});
  }
  // Joins neighbouring rings, stacks - 2 bands in all. Writing the bound as r + 3 avoids an
  // unsigned subtraction that could wrap.
  for (std::uint32_t r = 0; r + 3 <= stacks; ++r) {
    for (std::uint32_t k = 0; k < slices; ++k) {
      const std::uint32_t next = (k + 1) % slices;
      // Rings count from 0 here, and `upper` is the one nearer vertex 0, so it has the smaller y.
      const std::uint32_t upper = ring_start(r);
      const std::uint32_t lower = ring_start(r + 1);
      mesh.triangles.push_back({upper + k, lower + k, lower + next});
      mesh.triangles.push_back({upper + k, lower + next, upper + next});
    }
  }
  const auto last = static_cast<std::uint32_t>(mesh.positions.size() - 1);
  const std::uint32_t last_ring = ring_start(stacks - 2);
  for (std::uint32_t k = 0; k < slices; ++k) {
    mesh.triangles.push_back({last, last_ring + k, last_ring + (k + 1) % slices});
  }
  orient_outward(mesh);
  return mesh;
}

// Radius 1 and y from 0 to 1, without caps, so draw_segment can scale it straight to a radius and
// a length. Even indices are the bottom rim, odd ones the top.
Mesh open_cylinder() {
  constexpr std::uint32_t SEGMENTS = 20;
  Mesh mesh;
  for (std::uint32_t i = 0; i < SEGMENTS; ++i) {
    const float theta = static_cast<float>(i) * TAU / SEGMENTS;
    const Vec3 normal{std::cos(theta), 0, std::sin(theta)};
    mesh.positions.push_back({normal.x, 0, normal.z});
    mesh.positions.push_back({normal.x, 1, normal.z});
    mesh.normals.push_back(normal);
    mesh.normals.push_back(normal);
  }
  for (std::uint32_t i = 0; i < SEGMENTS; ++i) {
    const std::uint32_t next = (i + 1) % SEGMENTS;
    mesh.triangles.push_back({2 * i, 2 * next, 2 * next + 1});
    mesh.triangles.push_back({2 * i, 2 * next + 1, 2 * i + 1});
  }
  orient_outward(mesh);
  return mesh;
}

Mesh tapered_tube(std::uint32_t segments, float bottom_radius, float top_radius, float start_angle) {
  Mesh mesh;
  for (std::uint32_t k = 0; k <= segments; ++k) {
    // The sweep starts at start_angle and ends at a full turn, leaving a gap as wide as
    // start_angle; at 0 the tube closes with its first pair of vertices repeated.
    const float theta = static_cast<float>(k) * (TAU - start_angle) / static_cast<float>(segments) + start_angle;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // The wall rises 1 while its radius changes by top - bottom, so this is perpendicular to it:
    // radii 1 and 0.5 tilt the normal upwards by 0.5 before normalising.
    const Vec3 normal = normalise({c, bottom_radius - top_radius, s});
    mesh.positions.push_back({bottom_radius * c, 0, bottom_radius * s});
    mesh.positions.push_back({top_radius * c, 1, top_radius * s});
    mesh.normals.push_back(normal);
    mesh.normals.push_back(normal);
  }
  // Each step joins two vertex pairs; with 4 segments the last i is 6 and reaches index 9, the
  // final vertex.
  for (std::uint32_t i = 0; i + 2 <= 2 * segments; i += 2) {
    mesh.triangles.push_back({i, i + 2, i + 3});
    mesh.triangles.push_back({i, i + 3, i + 1});
  }
  orient_outward(mesh);
  return mesh;
}

// The order of the corners decides which side the normal and the winding face, as orient_outward
// is not applied here.
Mesh single_triangle(Vec3 a, Vec3 b, Vec3 c) {
  const Vec3 normal = normalise(cross(b - a, c - a));
  return {{a, b, c}, {normal, normal, normal}, {{0, 1, 2}}};
}

// Covers an outline given in surface angles with rings shrunk towards the centre (PI / 2,
// centre_phi), so the patch follows the curve instead of cutting across it. Rings must be at least
// 1, because the central fan uses the first ring.
Mesh surface_patch(float e1, float e2, const std::vector<SurfaceAngle>& outline, float centre_phi,
                   std::uint32_t rings) {
  Mesh mesh;
  const auto n = static_cast<std::uint32_t>(outline.size());
  push_point(mesh, superquadric_point(PI / 2, centre_phi, e1, e2));
  for (std::uint32_t r = 1; r <= rings; ++r) {
    // The last ring has t = 1 and lies on the outline itself.
    const float t = static_cast<float>(r) / static_cast<float>(rings);
    for (const SurfaceAngle& point : outline) {
      push_point(mesh, superquadric_point(PI / 2 + t * (point.theta - PI / 2),
                                          centre_phi + t * (point.phi - centre_phi), e1, e2));
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) mesh.triangles.push_back({0, k + 1, (k + 1) % n + 1});
  for (std::uint32_t r = 1; r < rings; ++r) {
    const std::uint32_t inner = 1 + (r - 1) * n;
    const std::uint32_t outer = inner + n;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t next = (k + 1) % n;
      mesh.triangles.push_back({inner + k, outer + k, outer + next});
      mesh.triangles.push_back({inner + k, outer + next, inner + next});
    }
  }
  orient_outward(mesh);
  return mesh;
}

Mesh squircle_patch(float half_width, float half_height) {
  constexpr std::uint32_t POINTS = 48;
  std::vector<SurfaceAngle> outline;
  for (std::uint32_t j = 0; j < POINTS; ++j) {
    const float a = static_cast<float>(j) * TAU / POINTS;
    // An exponent below 1 pushes the diagonals outwards: at 45 degrees the offset is about 0.85 of
    // each half size, against 0.71 for an ellipse. The half sizes are angles in radians.
    outline.push_back({PI / 2 + half_width * signed_power(std::cos(a), 0.48f),
                       1.45f + half_height * signed_power(std::sin(a), 0.48f)});
  }
  // The centre must repeat the outline's 1.45, or the rings would shrink towards a point off its
  // middle.
  return surface_patch(1, 1, outline, 1.45f, 5);
}

// Here dphi is the step between rows, not the whole height: the band ends at phi0 + ring_steps *
// dphi. Its repeated seam column lies at theta = PI / 2.
Mesh surface_band(float e1, float e2, float phi0, float dphi, std::uint32_t ring_steps) {
  constexpr std::uint32_t COLUMNS = 40;
  Mesh mesh;
  for (std::uint32_t i = 0; i <= ring_steps; ++i) {
    for (std::uint32_t j = 0; j <= COLUMNS; ++j) {
      push_point(mesh, superquadric_point(PI / 2 + static_cast<float>(j) * TAU / COLUMNS,
                                          phi0 + static_cast<float>(i) * dphi, e1, e2));
    }
  }
  for (std::uint32_t i = 0; i < ring_steps; ++i) {
    for (std::uint32_t j = 0; j < COLUMNS; ++j) {
      const std::uint32_t v = (COLUMNS + 1) * i + j;
      mesh.triangles.push_back({v, v + COLUMNS + 1, v + COLUMNS + 2});
      mesh.triangles.push_back({v, v + COLUMNS + 2, v + 1});
    }
  }
  orient_outward(mesh);
  return mesh;
}

// Gives triangles the winding that one-sided culling relies on, taking outward to mean away from
// the origin, so shapes must be built around it. Normals are untouched, and indices must already
// be valid because they are not checked here.
void orient_outward(Mesh& mesh) {
  for (auto& triangle : mesh.triangles) {
    const Vec3 a = mesh.positions[triangle[0]];
    const Vec3 b = mesh.positions[triangle[1]];
    const Vec3 c = mesh.positions[triangle[2]];
    const Vec3 centroid = (a + b + c) * (1.0f / 3.0f);
    if (dot(centroid, cross(b - a, c - a)) < 0.0f) std::swap(triangle[1], triangle[2]);
  }
}

FigureKit make_figure_kit(Mesh smooth_shape) {
  FigureKit kit;
  kit.smooth_shape = std::move(smooth_shape);
  kit.rounded_box = superellipsoid(32, 24, 0.62f, 0.7f);
  kit.ball = uv_sphere(20, 14);
  kit.tube = open_cylinder();
  return kit;
}

void draw_segment(FigureKit& kit, Vec3 from, Vec3 to, float radius, std::uint32_t colour, const Material& material) {
  const Vec3 d = to - from;
  // The floor keeps the tube's y scale above zero when both ends coincide.
  const float len = std::max(length(d), 1e-6f);
  const Transform3 placement = compose(compose(translation(from), align_y(d)), scaling(radius, len, radius));
  draw_mesh(kit.renderer, kit.tube, placement, colour, material, LIT, ONE_SIDED, 0.0f);
}

void draw_blob(FigureKit& kit, Vec3 centre, Vec3 size, float yaw, std::uint32_t colour, const Material& material,
               bool unlit) {
  // The ball has radius 1, so `size` holds half extents: a size.x of 2 spans 4 along the blob's
  // own x axis.
  const Transform3 placement = compose(compose(translation(centre), rotation_y(yaw)), scaling(size.x, size.y, size.z));
  draw_mesh(kit.renderer, kit.ball, placement, colour, material, unlit, ONE_SIDED, 0.0f);
}

}  // namespace zindle
