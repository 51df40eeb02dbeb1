// The renderer's hot stages, in the order a frame runs them, as one table of entry points
// per instruction set, and the table this processor runs.
//
// Each stage has one body (mesh3d/draw_stages.h, mesh3d/resolve_stages.h), built once per
// instruction set by stages_<set>.cpp: the baseline; AVX2, which needs about half the
// instructions; and AVX-512, whose 32 vector registers and mask registers spare the AVX2
// copy's spills and read-backs. The table is chosen at run time, on first use, since
// loaders that pick a copy when the program starts (ifunc) exist on Linux only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "canvas/pixmap.h"
#include "canvas/shapes.h"
#include "mesh3d/lanes.h"
#include "mesh3d/mesh.h"
#include "mesh3d/renderer.h"
#include "mesh3d/sample_grid.h"
#include "mesh3d/shade.h"

namespace zindle {

// The instruction sets that the stages are built for, in rising order.
enum class InstructionSet { BASELINE, AVX2, AVX512 };

constexpr bool is_wide(InstructionSet set) { return set != InstructionSet::BASELINE; }

// The frame's 2D transform and the draw's placement, as the vertex stage applies them.
struct VertexStage {
  Transform3 placement;
  std::array<float, 9> normals;
  Transform2 frame;
  float depth_bias;
};

// The grid arrays the fill writes, fetched once per draw: the compiler cannot know
// that the stores leave the renderer's own pointers alone.
struct FillTarget {
  float* __restrict depth;
  std::uint32_t* __restrict draw;
  std::uint32_t* __restrict triangle;
  float* __restrict weights[2];
};

// A draw's projected vertices, as the fill reads them.
struct MeshVertices {
  const PlacedPoint* placed;
  const GridPoint* points;
  const VertexAttributes* attributes;
  std::size_t count;
};

// What the fill of a draw adds to the frame: the rectangle written so far, grown by its
// boxes, and the count of triangle attributes, grown by those it filled.
struct FillProgress {
  SampleRect written;
  std::uint32_t triangle_count;
};

// Where the colours of a strip of sample rows go: row y0 + j, column x0 + i is entry
// j * span + i.
struct StripColours {
  std::uint32_t* colours;
  std::int32_t y0;
  std::int32_t x0;
  std::size_t span;
};

struct RenderStages {
  // Places and projects vertices [0, count) of a mesh.
  void (*project_vertices)(const VertexStage& stage, const Vec3* positions, const Vec3* normals, std::size_t count,
                           PlacedPoint* placed, GridPoint* points, VertexAttributes* attributes);
  // Culls and fills the mesh's triangles in list order, recording each filled triangle's
  // attributes; `triangles` has room for one per triangle of the mesh past the count.
  FillProgress (*fill_triangles)(FillTarget target, std::uint32_t grid_width, std::uint32_t grid_height,
                                 const Mesh& mesh, MeshVertices vertices, bool double_sided, std::uint32_t draw_tag,
                                 FillProgress progress, TriangleAttributes* triangles);
  // Copies the depth and part id of the top-left sample of every block in rows row0 to
  // row1, columns col0 to col1, into the corner grid.
  void (*gather_corners)(MeshRenderer& renderer, std::int32_t row0, std::int32_t row1, std::int32_t col0,
                         std::int32_t col1);
  // Lights the covered samples of sample rows strip.y0 to y1, columns strip.x0 to x1, into
  // the strip's colours.
  void (*shade_strip)(MeshRenderer& renderer, std::int32_t y1, std::int32_t x1, const StripColours& strip);
  // Folds the 2x2 blocks of one pixel row, columns col0 to col1, into the frame; `colours`
  // holds the row's two sample rows, `span` apart.
  void (*resolve_pixel_row)(const MeshRenderer& renderer, canvas::Pixmap& frame, std::int32_t row, std::int32_t col0,
                            std::int32_t col1, const std::uint32_t* colours, std::size_t span);
  // shade over arrays of samples that share one draw. Works in whole lane groups: the
  // arrays must hold count rounded up to a multiple of LANES entries, and the extra outputs
  // are written with meaningless values.
  void (*shade_samples)(const shading::LaneShadeConstants& k, const float* nx, const float* ny, const float* nz,
                        const float* qx, const float* qy, const float* qz, std::uint32_t* out, std::size_t count);
};

// The tables, each defined by the stages_<set>.cpp of its set; those for AVX2 and AVX-512
// exist where ZINDLE_MULTIVERSION is set.
extern const RenderStages BASELINE_STAGES;
extern const RenderStages AVX2_STAGES;
extern const RenderStages AVX512_STAGES;

// The highest set whose stages this processor and system run, held to the limit below.
InstructionSet instruction_set();
// Runs no stages above `highest` from now on, so that tests can check every copy on one
// processor.
void limit_instruction_set(InstructionSet highest);
// The stages this processor runs: those of instruction_set().
const RenderStages& render_stages();
// The stages built for the set, which this processor must run.
const RenderStages& stages_for(InstructionSet set);

}  // namespace zindle
