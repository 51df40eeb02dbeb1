/*
 * Rasterises triangle meshes at twice the frame's width and height, then averages each 2 by 2
 * block of samples into a frame pixel. begin_frame sizes and clears the sample buffers, draw_mesh
 * fills them with colour, depth and part id, and resolve blends them over the frame. The three
 * must run in that order, and resolve reads the depths and part ids to darken pixels that lie near
 * higher parts. replay feeds the recorded draws of another renderer through the first two steps.
 */
#include "support/mesh_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh3d/shade.h"

namespace zindle::reference {
namespace {

// x and y are in samples, z is the biased depth, nx to nz the placed normal, and qx to qz the
// position before placement, which goes to the shader.
struct ProjectedVertex {
  float x, y, z;
  float nx, ny, nz;
  float qx, qy, qz;
};

// Casting a float outside the integer range is undefined, so this saturates and turns NaN into 0.
// The upper test uses >= because 2147483647.0f rounds up to 2147483648.
std::int32_t to_i32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

void begin_frame(Renderer& renderer, std::uint32_t frame_width, std::uint32_t frame_height,
                 const Transform2& transform) {
  renderer.width = frame_width * 2;
  renderer.height = frame_height * 2;
  const std::size_t samples = static_cast<std::size_t>(renderer.width) * renderer.height;
  renderer.colour.assign(samples * 4, 0);
  // Greater z is nearer, so minus infinity loses to any finite depth and also marks a sample
  // nothing has drawn. Part id 0 is likewise left to empty samples.
  renderer.depth.assign(samples, -std::numeric_limits<float>::infinity());
  renderer.part_ids.assign(samples, 0);
  renderer.next_part_id = 1;
  renderer.transform = transform;
}

void draw_mesh(Renderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
               const Material& material, bool unlit, bool double_sided, float depth_bias) {
  const std::uint16_t id = renderer.next_part_id;
  // The id stays at 65535 once reached instead of wrapping to 0, so later draws share it.
  if (renderer.next_part_id < 65535) ++renderer.next_part_id;
  const std::array<float, 9> normal_m = normal_matrix(placement);
  const shading::ShadeConstants shade = shading::shade_constants(colour, material, double_sided);
  // Vertices lacking a position or a normal are dropped, and triangles that name them are skipped
  // below.
  const std::size_t count = std::min(mesh.positions.size(), mesh.normals.size());
  const Transform2& t = renderer.transform;

  std::vector<Vec3> placed(count);
  std::vector<ProjectedVertex> projected(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3 p = apply_point(placement, mesh.positions[i]);
    const Vec3 n = normalise(apply_matrix(normal_m, mesh.normals[i]));
    placed[i] = p;
    projected[i] = {2.0f * (t.sx * p.x + t.kx * p.y + t.tx),
                    2.0f * (t.ky * p.x + t.sy * p.y + t.ty),
                    p.z + depth_bias,
                    n.x,
                    n.y,
                    n.z,
                    mesh.positions[i].x,
                    mesh.positions[i].y,
                    mesh.positions[i].z};
  }

  for (const auto& tri : mesh.triangles) {
    if (tri[0] >= count || tri[1] >= count || tri[2] >= count) continue;
    if (!double_sided) {
      const Vec3 pa = placed[tri[0]], pb = placed[tri[1]], pc = placed[tri[2]];
      // Tests the winding before the frame transform, so a mirroring transform does not change
      // which side is culled. Corners (0,0), (1,0), (0,1) give 1 and stay; swapping two gives -1.
      const float cross_z = (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
      if (cross_z <= 0) continue;
    }
    const ProjectedVertex& a = projected[tri[0]];
    const ProjectedVertex& b = projected[tri[1]];
    const ProjectedVertex& c = projected[tri[2]];
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    // The weights below divide by area, so slivers near zero are skipped. Its sign may be either:
    // dividing by it makes the weights positive inside for both windings.
    if (std::fabs(area) < 1e-7f) continue;
    const std::int32_t x0 = std::max(0, to_i32(std::floor(std::min({a.x, b.x, c.x}))));
    const std::int32_t x1 =
        std::min(static_cast<std::int32_t>(renderer.width), to_i32(std::ceil(std::max({a.x, b.x, c.x}))));
    const std::int32_t y0 = std::max(0, to_i32(std::floor(std::min({a.y, b.y, c.y}))));
    const std::int32_t y1 =
        std::min(static_cast<std::int32_t>(renderer.height), to_i32(std::ceil(std::max({a.y, b.y, c.y}))));
    for (std::int32_t y = y0; y < y1; ++y) {
      for (std::int32_t x = x0; x < x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        const float py = static_cast<float>(y) + 0.5f;
        const float wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
        const float wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
        const float wc = 1.0f - wa - wb;
        // A weight of 0 counts as inside, so triangles sharing an edge can both cover a sample on
        // it.
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const float z = wa * a.z + wb * b.z + wc * c.z;
        const std::size_t i = static_cast<std::size_t>(y) * renderer.width + x;
        // On equal depth the earlier draw stays, which makes draw order matter.
        if (renderer.depth[i] >= z) continue;
        renderer.depth[i] = z;
        renderer.part_ids[i] = id;
        std::uint32_t rgba;
        if (unlit) {
          rgba = (colour & 0x00FFFFFFu) | 0xFF000000u;
        } else {
          rgba = shading::shade_sample(shade, wa * a.nx + wb * b.nx + wc * c.nx, wa * a.ny + wb * b.ny + wc * c.ny,
                                       wa * a.nz + wb * b.nz + wc * c.nz, wa * a.qx + wb * b.qx + wc * c.qx,
                                       wa * a.qy + wb * b.qy + wc * c.qy, wa * a.qz + wb * b.qz + wc * c.qz);
        }
        // The lowest byte goes first: an unlit colour of 0x00332211 is stored as 0x11, 0x22, 0x33,
        // 0xFF.
        for (int k = 0; k < 4; ++k) renderer.colour[i * 4 + k] = static_cast<std::uint8_t>(rgba >> (8 * k));
      }
    }
  }
}

void resolve(const Renderer& renderer, canvas::Pixmap& frame) {
  if (static_cast<std::uint32_t>(frame.width) * 2 != renderer.width ||
      static_cast<std::uint32_t>(frame.height) * 2 != renderer.height) {
    return;
  }
  const std::int32_t w = static_cast<std::int32_t>(renderer.width);
  const std::int32_t h = static_cast<std::int32_t>(renderer.height);
  static constexpr std::int32_t DIRECTIONS[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                                    {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  struct Step {
    std::int32_t distance;
    float bias, weight;
  };
  // Distances are in samples, so 4 and 10 reach 2 and 5 frame pixels along each axis moved.
  static constexpr Step STEPS[2] = {{4, 0.8f, 1.0f}, {10, 1.4f, 0.65f}};
  for (std::int32_t row = 0; row < frame.height; ++row) {
    for (std::int32_t col = 0; col < frame.width; ++col) {
      const std::int32_t sx = 2 * col, sy = 2 * row;
      std::uint32_t sums[4] = {0, 0, 0, 0};
      for (std::int32_t dy = 0; dy < 2; ++dy) {
        for (std::int32_t dx = 0; dx < 2; ++dx) {
          const std::size_t i = static_cast<std::size_t>(sy + dy) * w + sx + dx;
          for (int k = 0; k < 4; ++k) sums[k] += renderer.colour[i * 4 + k];
        }
      }
      // A rounded mean of the four alphas: two opaque samples give (510 + 2) >> 2 = 128.
      const std::uint32_t coverage = (sums[3] + 2) >> 2;
      if (coverage == 0) continue;
      float darken = 1.0f;
      const std::size_t origin = static_cast<std::size_t>(sy) * w + sx;
      const float z0 = renderer.depth[origin];
      // 642 is the smallest sum that rounds to a coverage of 161. The top left sample stands for
      // the whole pixel, so if it is empty there is no darkening.
      if (sums[3] >= 642 && std::isfinite(z0)) {
        float sum = 0;
        for (const auto& d : DIRECTIONS) {
          for (const Step& step : STEPS) {
            const std::int32_t nx = sx + step.distance * d[0], ny = sy + step.distance * d[1];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
            const float zn = renderer.depth[n];
            if (!std::isfinite(zn) || renderer.part_ids[n] == renderer.part_ids[origin]) continue;
            // A neighbour must rise above this sample by more than the bias, and counts in full
            // from 3 units beyond it. At distance 4, a rise of 2.3 gives (2.3 - 0.8) / 3 = 0.5.
            const float diff = zn - z0 - step.bias;
            if (diff > 0) sum += std::min(diff / 3.0f, 1.0f) * step.weight;
          }
        }
        // 13.2 is the greatest possible sum, 8 * (1.0 + 0.65), so darken stays between 0.76 and 1.
        darken = 1.0f - 0.24f * std::min(sum / 13.2f, 1.0f);
      }
      std::uint8_t* pixel = frame.row(row) + col * 4;
      if (coverage == 255) {
        for (int k = 0; k < 3; ++k) {
          pixel[k] =
              static_cast<std::uint8_t>(std::clamp(static_cast<float>((sums[k] + 2) >> 2) * darken, 0.0f, 255.0f));
        }
        pixel[3] = static_cast<std::uint8_t>((sums[3] + 2) >> 2);
      } else {
        for (int k = 0; k < 3; ++k) {
          const auto own = static_cast<std::uint32_t>(static_cast<float>((sums[k] + 2) >> 2) * darken);
          // Empty samples added 0 to the sums, so own is already scaled by coverage and only the
          // old pixel is weighted. Coverage 128 with own 100 over 200 gives 100 + 200 * 127 / 255
          // = 199.
          pixel[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, own + pixel[k] * (255 - coverage) / 255));
        }
        pixel[3] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(255, coverage + pixel[3] * (255 - coverage) / 255));
      }
    }
  }
}

void replay(const MeshRenderer& recorded, Renderer& renderer) {
  // The recorded size is in samples and begin_frame doubles what it gets, hence the halving. Draws
  // keep their order because part ids and depth ties depend on it.
  begin_frame(renderer, recorded.width / 2, recorded.height / 2, recorded.transform);
  for (const DrawCall& call : recorded.draws) {
    draw_mesh(renderer, *call.mesh, call.placement, call.colour, call.material, call.unlit, call.double_sided,
              call.depth_bias);
  }
}

}  // namespace zindle::reference
