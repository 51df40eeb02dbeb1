// Resolving the sample grid into the frame, a strip of pixel rows at a time: the stages
// that light the samples and fold them into pixels are in mesh3d/resolve_stages.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mesh3d/renderer.h"
#include "mesh3d/sample_grid.h"
#include "mesh3d/shade.h"
#include "mesh3d/stages.h"

namespace zindle {
namespace {

using lanes::LANES;

// Rows of blocks shaded before they are folded.
constexpr std::int32_t STRIP_ROWS = 8;

}  // namespace

std::uint16_t sample_part_id(const MeshRenderer& renderer, std::uint32_t x, std::uint32_t y) {
  return static_cast<std::uint16_t>(
      part_of(renderer.grid->sample_draw[static_cast<std::size_t>(y) * renderer.width + x]));
}

void resolve(MeshRenderer& renderer, canvas::Pixmap& frame) {
  if (static_cast<std::uint32_t>(frame.width) * 2 != renderer.width ||
      static_cast<std::uint32_t>(frame.height) * 2 != renderer.height) {
    return;
  }
  SampleGrid& grid = *renderer.grid;
  const SampleRect& written = grid.written;
  if (written.x0 >= written.x1 || written.y0 >= written.y1) return;
  const std::int32_t col0 = written.x0 / 2;
  const std::int32_t col1 = (written.x1 + 1) / 2;
  const std::size_t span = 2 * static_cast<std::size_t>(col1 - col0);
  const auto rows = static_cast<std::int32_t>(renderer.height / 2);
  const auto columns = static_cast<std::int32_t>(renderer.width / 2);
  const std::size_t corners = static_cast<std::size_t>(rows) * columns + LANES;
  if (grid.corner_depth.size() != corners) {
    grid.corner_depth.resize(corners);
    grid.corner_part.resize(corners);
  }
  // Blocks reach CONTACT_REACH samples, half as many blocks, past the written rectangle.
  constexpr std::int32_t CORNER_MARGIN = CONTACT_REACH / 2;
  const RenderStages& stages = render_stages();
  stages.gather_corners(renderer, std::max(written.y0 / 2 - CORNER_MARGIN, 0),
                        std::min((written.y1 + 1) / 2 + CORNER_MARGIN, rows), std::max(col0 - CORNER_MARGIN, 0),
                        std::min(col1 + CORNER_MARGIN, columns));
  // Rows of blocks are shaded a strip at a time, so that a draw's packs fill across rows.
  // The fold's last group of a row may read up to 2 LANES - 1 colours past the strip.
  const std::size_t strip_size = 2 * static_cast<std::size_t>(STRIP_ROWS) * span + 2 * LANES;
  if (grid.row_colours.size() < strip_size) grid.row_colours.resize(strip_size);
  if (grid.sample_packs.size() < renderer.draws.size()) grid.sample_packs.resize(renderer.draws.size());
  const std::size_t row_attribute_size = 6 * row_attribute_stride(renderer);
  if (grid.row_attributes.size() < row_attribute_size) grid.row_attributes.resize(row_attribute_size);
  grid.lane_shading.resize(renderer.draws.size());
  for (std::size_t draw = 0; draw < renderer.draws.size(); ++draw) {
    grid.lane_shading[draw] = shading::lane_constants(grid.draw_shading[draw]);
  }
  std::uint32_t* colours = grid.row_colours.data();
  const std::int32_t row1 = (written.y1 + 1) / 2;
  for (std::int32_t row0 = written.y0 / 2; row0 < row1; row0 += STRIP_ROWS) {
    const std::int32_t strip_end = std::min(row0 + STRIP_ROWS, row1);
    stages.shade_strip(renderer, 2 * strip_end, 2 * col1, {colours, 2 * row0, 2 * col0, span});
    for (std::int32_t row = row0; row < strip_end; ++row) {
      stages.resolve_pixel_row(renderer, frame, row, col0, col1,
                               colours + 2 * static_cast<std::size_t>(row - row0) * span, span);
    }
  }
}

}  // namespace zindle
