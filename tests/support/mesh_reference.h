// A plain renderer of the mesh rules: every covered sample is shaded at once, in draw
// order, into full colour, depth and part-id grids. The fast renderer must match it.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/pixmap.h"
#include "mesh3d/renderer.h"

namespace zindle::reference {

struct Renderer {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> colour;
  std::vector<float> depth;
  std::vector<std::uint16_t> part_ids;
  Transform2 transform{0, 0, 0, 0, 0, 0};
  std::uint16_t next_part_id = 1;
};

void begin_frame(Renderer& renderer, std::uint32_t frame_width, std::uint32_t frame_height,
                 const Transform2& transform);
void draw_mesh(Renderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
               const Material& material, bool unlit, bool double_sided, float depth_bias);
void resolve(const Renderer& renderer, canvas::Pixmap& frame);

// Draws the frame that the fast renderer recorded again, from begin_frame to its last draw.
void replay(const MeshRenderer& recorded, Renderer& renderer);

}  // namespace zindle::reference
