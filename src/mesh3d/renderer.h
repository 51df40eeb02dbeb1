// The figures' software 3D renderer.
//
// Meshes are placed in 3D, projected orthographically through the frame's 2D transform
// and filled into a sample grid twice the frame's size in each direction. Drawing keeps
// per sample what lighting will need; lighting runs once per visible sample when the grid
// is resolved into the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/pixmap.h"
#include "canvas/shapes.h"
#include "mesh3d/mesh.h"

namespace zindle {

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

// The samples and the scratch of the renderer's stages, known only to its own files.
struct SampleGrid;

struct MeshRenderer {
  MeshRenderer();
  ~MeshRenderer();
  MeshRenderer(MeshRenderer&&) noexcept;
  MeshRenderer& operator=(MeshRenderer&&) noexcept;

  // The sample grid's size: twice the frame's in each direction.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Transform2 transform{0, 0, 0, 0, 0, 0};
  std::uint16_t next_part_id = 1;
  // This frame's draws.
  std::vector<DrawCall> draws;
  std::unique_ptr<SampleGrid> grid;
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
