// The figures' software 3D renderer and its kit of parametric shapes.
//
// Meshes are placed in 3D, projected orthographically through the frame's 2D transform
// and filled into a sample grid twice the frame's size in each direction. Drawing keeps
// per sample what lighting will need; lighting runs once per visible sample when the grid
// is resolved into the frame.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "canvas/pixmap.h"
#include "canvas/shapes.h"
#include "mesh3d/grid_allocator.h"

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

// A draw's colour and material folded into the factors the shader uses (mesh3d_shade.h).
struct ShadeConstants {
  float base[3];
  float metallic;
  float clearcoat;
  float grain;
  float power;
  float power_norm;
  float diffuse_weight;  // 1 - 0.58 metallic
  float f0_dielectric;   // 0.055 (1 - metallic)
  float env_base;        // 0.055 + 0.16 metallic
  float env_weight;      // 0.45 + 1.25 metallic + 0.35 clearcoat
  float rim_weight;      // 0.025 + 0.055 clearcoat
  float half_vector[3];  // the key light's half vector with the view direction
  float double_sided;    // 1 when back faces are lit with their flipped normal
};

using ShadeLanes = float __attribute__((vector_size(32)));

// ShadeConstants with every factor in all eight lanes of the shader's lane groups: its loop,
// short of registers, reads each from memory as it uses it instead of broadcasting it first.
// Aligned explicitly: code built without AVX gives 32-byte vectors only 16-byte alignment.
struct alignas(32) LaneShadeConstants {
  ShadeLanes base[3];
  ShadeLanes metallic;
  ShadeLanes clearcoat;
  ShadeLanes grain;
  ShadeLanes power;
  ShadeLanes power_norm;
  ShadeLanes diffuse_weight;
  ShadeLanes f0_dielectric;
  ShadeLanes env_base;
  ShadeLanes env_weight;
  ShadeLanes rim_weight;
  ShadeLanes half_vector[3];
  bool double_sided;
  bool grained;
  // The same factors once each, for the AVX-512 copy: its instructions broadcast a factor
  // from memory as they use it.
  ShadeConstants scalars;
};

// One draw of the current frame; the mesh must outlive the frame.
struct DrawCall {
  const Mesh* mesh;
  Transform3 placement;
  std::uint32_t colour;  // 0x00BBGGRR, top byte ignored
  Material material;
  bool unlit;
  bool double_sided;
  float depth_bias;
  std::uint16_t part_id;
};

// A vertex after projection, split by use: the fill reads the grid position and depth,
// the shading the unit normal and the model-space position.
struct GridPoint {
  float x, y, z;
};
// A placed vertex as culling sees it: its depth plays no part.
struct PlacedPoint {
  float x, y;
};
struct VertexAttributes {
  float nx, ny, nz;
  float qx, qy, qz;
};

// The attributes of a filled triangle's vertices a, b and c, each as a lane group whose
// first six lanes are (nx, ny, nz, qx, qy, qz): a sample's are wa a + wb b + wc c.
struct TriangleAttributes {
  float corners[3][8];
};

// A rectangle of grid samples, upper ends exclusive; empty when x0 >= x1 or y0 >= y1.
struct SampleRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The empty rectangle that grows into exactly the first rectangle included in it.
constexpr SampleRect NO_SAMPLES{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

// Samples of one draw side by side in a grid row.
struct SampleRun {
  std::uint32_t draw;
  std::uint32_t first;  // grid index of the leftmost
  std::uint32_t count;
};

// Lit samples of one draw gathered from short runs to be shaded together: their attributes
// (nx, ny, nz, qx, qy, qz) and where their colours go. It is shaded once it holds
// PACK_CAPACITY samples, and has room for a lane group more.
constexpr std::uint32_t PACK_CAPACITY = 64;
struct SamplePack {
  float attributes[6][PACK_CAPACITY + 8];
  std::uint32_t targets[PACK_CAPACITY + 8];
  std::uint32_t count = 0;
};

struct MeshRenderer {
  // Move only: the sample arrays point into the renderer's own storage.
  MeshRenderer() = default;
  MeshRenderer(MeshRenderer&&) = default;
  MeshRenderer& operator=(MeshRenderer&&) = default;
  MeshRenderer(const MeshRenderer&) = delete;
  MeshRenderer& operator=(const MeshRenderer&) = delete;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Per sample, indexed y * width + x: the depth; the index of the draw that won it plus
  // one, 0 where nothing was drawn (the part id is this, saturated at 65535); and, where
  // covered, the winning triangle (its entry in triangle_attributes) with the sample's
  // weights wa and wb, from which shading interpolates the normal and model position. All
  // five arrays lie in sample_storage, each a different number of 512-byte steps into a
  // 4 KiB page, so that the stores of a lane group fall in different sets of the
  // first-level cache instead of all in one.
  GridVector<std::byte> sample_storage;
  float* depth = nullptr;
  std::uint32_t* sample_draw = nullptr;
  std::uint32_t* sample_triangle = nullptr;
  std::array<float*, 2> sample_weights{};
  Transform2 transform{0, 0, 0, 0, 0, 0};
  std::uint16_t next_part_id = 1;

  // This frame's draws.
  std::vector<DrawCall> draws;
  std::vector<ShadeConstants> draw_shading;
  // Samples written since begin_frame: the next begin_frame clears only these.
  SampleRect written = NO_SAMPLES;
  // Scratch kept across frames so that no frame allocates: the placed and projected vertices
  // of a draw, which only ever grow (entries past the draw's vertices are stale), and the
  // colours of the sample rows being resolved.
  std::vector<PlacedPoint> placed;
  std::vector<GridPoint> grid_points;
  std::vector<VertexAttributes> attributes;
  std::vector<std::uint32_t> row_colours;
  // The frame's filled triangles, entry 0 all zeros (the triangle of samples never
  // written); the vector only grows, and triangle_count entries are this frame's.
  std::vector<TriangleAttributes> triangle_attributes;
  std::uint32_t triangle_count = 1;
  // The interpolated attributes (nx, ny, nz, qx, qy, qz) of the grid row being shaded, one
  // array after another (mesh3d_resolve.cpp gives their stride).
  std::vector<float> row_attributes;
  // The depth and part id of every block's top-left sample, a row of the frame's width per
  // pixel row: the samples that contact shading compares.
  std::vector<float> corner_depth;
  std::vector<std::uint32_t> corner_part;
  // A pack per draw, and the draws whose packs have been filled since they were last shaded.
  std::vector<SamplePack> sample_packs;
  // Each draw's shading factors in lanes, made once per resolve.
  std::vector<LaneShadeConstants> lane_shading;
  std::vector<std::uint32_t> packed_draws;
  std::uint32_t pack_colours[PACK_CAPACITY + 8];
};

void begin_frame(MeshRenderer& renderer, std::uint32_t frame_width, std::uint32_t frame_height,
                 const Transform2& transform);
// The flags of a draw, named for its callers: unlit draws show their colour unshaded, and
// double-sided ones keep the triangles that face away.
constexpr bool LIT = false;
constexpr bool UNLIT = true;
constexpr bool ONE_SIDED = false;
constexpr bool DOUBLE_SIDED = true;
void draw_mesh(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
               const Material& material, bool unlit, bool double_sided, float depth_bias);
void draw_mesh_default(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
                       bool double_sided, float depth_bias);
// Folds the grid into the frame (premultiplied "over" what it holds); a frame whose size is
// not half the grid's is left alone.
void resolve(MeshRenderer& renderer, canvas::Pixmap& frame);

// The part id that the sample's draw stamped, 0 where nothing was drawn.
std::uint16_t sample_part_id(const MeshRenderer& renderer, std::uint32_t x, std::uint32_t y);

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

// A figure's renderer and the four meshes every figure shares.
struct FigureKit {
  MeshRenderer renderer;
  Mesh smooth_shape;
  Mesh rounded_box;
  Mesh ball;
  Mesh tube;
};

FigureKit make_figure_kit(Mesh smooth_shape);

// A round limb (the tube) from one point to the other.
void draw_segment(FigureKit& kit, Vec3 from, Vec3 to, float radius, std::uint32_t colour,
                  const Material& material = DEFAULT_MATERIAL);
// The ball, scaled by size and turned about the vertical by yaw; `unlit` is LIT or UNLIT.
void draw_blob(FigureKit& kit, Vec3 centre, Vec3 size, float yaw, std::uint32_t colour, const Material& material,
               bool unlit);

}  // namespace zindle
