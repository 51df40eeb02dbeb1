// The renderer's frame set-up and its draws; the stages that place, project and fill a
// draw's triangles are in mesh3d/draw_stages.h.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mesh3d/renderer.h"
#include "mesh3d/sample_grid.h"
#include "mesh3d/shade.h"
#include "mesh3d/stages.h"

namespace zindle {
namespace {

using lanes::LANES;

// Resets depth and draw tag alone. Triangle indices and weights stay stale, since a zero tag marks
// the sample as uncovered. NO_SAMPLES has y0 above y1, so the loop then runs zero times.
void clear_samples(SampleGrid& grid, std::uint32_t width, const SampleRect& rect) {
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    std::fill(grid.depth + row + rect.x0, grid.depth + row + rect.x1, EMPTY_DEPTH);
    std::fill(grid.sample_draw + row + rect.x0, grid.sample_draw + row + rect.x1, 0u);
  }
}

// Places and projects the mesh's vertices into the grid's vertex scratch; returns how
// many there are.
std::size_t project_mesh(const RenderStages& stages, MeshRenderer& renderer, const Mesh& mesh,
                         const Transform3& placement, float depth_bias) {
  SampleGrid& grid = *renderer.grid;
  const std::size_t count = usable_vertex_count(mesh);
  // The size of `placed` stands for all three arrays, so they must grow together. They never
  // shrink here; a smaller mesh leaves old entries past `count`.
  if (grid.placed.size() < count) {
    grid.placed.resize(count);
    grid.grid_points.resize(count);
    // One more: a vertex's attributes are copied as a whole lane group.
    grid.attributes.resize(count + 1);
  }
  stages.project_vertices({placement, normal_matrix(placement), renderer.transform, depth_bias}, mesh.positions.data(),
                          mesh.normals.data(), count, grid.placed.data(), grid.grid_points.data(),
                          grid.attributes.data());
  return count;
}

// Gives the grid's per-sample arrays their place in one zeroed allocation, the depth
// cleared to empty. Lane groups may reach up to LANES - 1 samples past the last sample.
void place_sample_arrays(SampleGrid& grid, std::size_t samples) {
  constexpr std::size_t ARRAYS = 5;
  constexpr std::size_t PAGE = 4096;
  constexpr std::size_t ARRAY_STEP = 512;
  constexpr std::size_t LINE = 64;
  // Rounds up to whole pages, then adds one step, so array k starts k * 512 bytes further into its
  // page than array 0. For 80000 samples, 80008 floats take 320032 bytes, hence 79 pages and
  // 324096 bytes per array.
  const std::size_t pages = ((samples + LANES) * sizeof(float) + PAGE - 1) / PAGE;
  const std::size_t array_bytes = pages * PAGE + ARRAY_STEP;
  // Zeroing makes every draw tag 0 (nothing drawn) and every triangle index 0, the reserved entry.
  // The extra LINE bytes leave room for the alignment shift below, at most 63 bytes.
  grid.sample_storage.assign(ARRAYS * array_bytes + LINE, std::byte{0});
  std::byte* base = grid.sample_storage.data();
  // The outer remainder turns a shift of 64 into 0 when the storage is already aligned.
  base += (LINE - reinterpret_cast<std::uintptr_t>(base) % LINE) % LINE;
  const auto array = [&](std::size_t k) { return base + k * array_bytes; };
  grid.depth = reinterpret_cast<float*>(array(0));
  grid.sample_draw = reinterpret_cast<std::uint32_t*>(array(1));
  grid.sample_triangle = reinterpret_cast<std::uint32_t*>(array(2));
  for (std::size_t k = 0; k < 2; ++k) grid.sample_weights[k] = reinterpret_cast<float*>(array(3 + k));
  std::fill_n(grid.depth, samples + LANES, EMPTY_DEPTH);
}

}  // namespace

// Defined here, where SampleGrid is complete: the unique_ptr must be able to delete it.
MeshRenderer::MeshRenderer() : grid(std::make_unique<SampleGrid>()) {}
MeshRenderer::~MeshRenderer() = default;
// The grid changes owner without moving in memory, so its sample pointers stay valid. The
// moved-from renderer holds a null grid and must not be drawn with.
MeshRenderer::MeshRenderer(MeshRenderer&&) noexcept = default;
MeshRenderer& MeshRenderer::operator=(MeshRenderer&&) noexcept = default;

void begin_frame(MeshRenderer& renderer, std::uint32_t frame_width, std::uint32_t frame_height,
                 const Transform2& transform) {
  SampleGrid& grid = *renderer.grid;
  const std::uint32_t width = frame_width * 2;
  const std::uint32_t height = frame_height * 2;
  // Both sides are compared, not the sample count: a 100x50 frame and a 50x100 one need different
  // row lengths.
  if (width != renderer.width || height != renderer.height) {
    renderer.width = width;
    renderer.height = height;
    place_sample_arrays(grid, static_cast<std::size_t>(width) * height);
  } else {
    // Only what the last frame wrote can be dirty.
    clear_samples(grid, width, grid.written);
  }
  // Must follow the clearing above, which still needs the last frame's rectangle.
  grid.written = NO_SAMPLES;
  renderer.next_part_id = 1;
  renderer.transform = transform;
  renderer.draws.clear();
  grid.draw_shading.clear();
  // Entry 0 is reserved for samples never written, so this frame's triangles start at 1.
  if (grid.triangle_attributes.empty()) grid.triangle_attributes.resize(1);
  grid.triangle_count = 1;
}

// Records the draw, then projects and fills it at once; lighting waits for resolve. begin_frame
// must have run first, as it sizes the sample arrays written here.
void draw_mesh(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
               const Material& material, bool unlit, bool double_sided, float depth_bias) {
  SampleGrid& grid = *renderer.grid;
  const std::uint16_t part_id = renderer.next_part_id;
  // Stops at MAX_PART_ID instead of wrapping to 0, so later draws share that id.
  if (renderer.next_part_id < MAX_PART_ID) ++renderer.next_part_id;
  // Taken before the push, this is the draw's index plus one: the first draw gets 1, keeping 0 for
  // empty samples. resolve subtracts the one to index `draws` and `draw_shading`, which must
  // therefore grow in step.
  const auto draw_tag = static_cast<std::uint32_t>(renderer.draws.size() + 1);
  renderer.draws.push_back({&mesh, placement, colour, material, unlit, double_sided, depth_bias, part_id});
  grid.draw_shading.push_back(shading::shade_constants(colour, material, double_sided));

  const RenderStages& stages = render_stages();
  const std::size_t vertex_count = project_mesh(stages, renderer, mesh, placement, depth_bias);
  const FillTarget target{
      grid.depth, grid.sample_draw, grid.sample_triangle, {grid.sample_weights[0], grid.sample_weights[1]}};
  // Taken after project_mesh, whose resizing may move these arrays.
  const MeshVertices vertices{grid.placed.data(), grid.grid_points.data(), grid.attributes.data(), vertex_count};
  // Room for every triangle of the mesh, made beforehand because the fill receives a bare pointer.
  // With a count of 1 and 12 triangles, 13 entries suffice.
  const std::size_t room = static_cast<std::size_t>(grid.triangle_count) + mesh.triangles.size();
  if (grid.triangle_attributes.size() < room) grid.triangle_attributes.resize(room);
  const FillProgress progress =
      stages.fill_triangles(target, renderer.width, renderer.height, mesh, vertices, double_sided, draw_tag,
                            {grid.written, grid.triangle_count}, grid.triangle_attributes.data());
  // The fill was handed the rectangle and count so far, so its results replace them and are not
  // added.
  grid.written = progress.written;
  grid.triangle_count = progress.triangle_count;
}

void draw_mesh_default(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
                       bool double_sided, float depth_bias) {
  draw_mesh(renderer, mesh, placement, colour, DEFAULT_MATERIAL, false, double_sided, depth_bias);
}

}  // namespace zindle
