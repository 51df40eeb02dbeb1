// The renderer's sample grid, shared by the renderer's own files only: what each sample
// keeps between drawing and resolving, and the scratch that spares every frame its
// allocations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "mesh3d/grid_allocator.h"
#include "mesh3d/lanes.h"
#include "mesh3d/renderer.h"
#include "mesh3d/shade.h"

namespace zindle {

constexpr float EMPTY_DEPTH = -std::numeric_limits<float>::infinity();
constexpr std::uint32_t MAX_PART_ID = 65535;

// How far, in samples, contact shading looks from a block's top-left sample: its longest
// step.
constexpr std::int32_t CONTACT_REACH = 10;

// The part id of a sample whose draw tag (draw index plus one, 0 for none) is given.
inline std::uint32_t part_of(std::uint32_t draw_tag) { return draw_tag < MAX_PART_ID ? draw_tag : MAX_PART_ID; }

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

struct SampleGrid {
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

  // Each of this frame's draws' shading factors.
  std::vector<shading::ShadeConstants> draw_shading;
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
  // array after another, row_attribute_stride apart.
  std::vector<float> row_attributes;
  // The depth and part id of every block's top-left sample, a row of the frame's width per
  // pixel row: the samples that contact shading compares.
  std::vector<float> corner_depth;
  std::vector<std::uint32_t> corner_part;
  // A pack per draw, and the draws whose packs have been filled since they were last shaded.
  std::vector<SamplePack> sample_packs;
  // Each draw's shading factors in lanes, made once per resolve.
  std::vector<shading::LaneShadeConstants> lane_shading;
  std::vector<std::uint32_t> packed_draws;
  std::uint32_t pack_colours[PACK_CAPACITY + 8];
};

// Entries per array of the row attributes: a row interpolated in whole lane groups.
inline std::size_t row_attribute_stride(const MeshRenderer& renderer) { return renderer.width + 2 * lanes::LANES; }

}  // namespace zindle
