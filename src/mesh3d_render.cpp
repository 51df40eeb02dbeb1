// The renderer's frame: clear the grid, fill triangles with a depth test, resolve.
//
// Drawing keeps, per sample, only the depth, the winning triangle and two of its
// barycentric weights; the lighting runs once per visible sample in resolve, grouped by
// draw so that the shader loop sees one material at a time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "mesh3d.h"
#include "mesh3d_shade.h"

namespace zindle {
namespace {

// Larger depth is nearer, so any finite depth beats this value, and a finiteness test tells
// covered samples from empty ones.
constexpr float EMPTY_DEPTH = -std::numeric_limits<float>::infinity();
constexpr std::uint16_t MAX_PART_ID = 65535;

// Float to integer the way the grid's bounds need it: saturating, NaN giving 0.
std::int32_t saturating_i32(float value) {
  // Only NaN differs from itself. It must be caught here, since it would fail both range tests
  // below and reach the cast, which is undefined for it.
  if (!(value == value)) return 0;
  // As a float this bound is 2^31, one past the largest integer, so everything below it fits the
  // cast.
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

bool is_empty(const SampleRect& rect) { return rect.x0 >= rect.x1 || rect.y0 >= rect.y1; }

void include(SampleRect& total, const SampleRect& rect) {
  // An empty total is replaced, not merged: the zero corner of a fresh rectangle would otherwise
  // stretch the union to the grid's origin.
  if (is_empty(total)) {
    total = rect;
    return;
  }
  total = {std::min(total.x0, rect.x0), std::min(total.y0, rect.y0), std::max(total.x1, rect.x1),
           std::max(total.y1, rect.y1)};
}

// Resets depth and winner only. The weights keep old values, which is harmless because they are
// read only where a sample names a triangle, and the fill writes them together with it.
void clear_samples(MeshRenderer& renderer, const SampleRect& rect) {
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * renderer.width;
    std::fill(renderer.depth.begin() + row + rect.x0, renderer.depth.begin() + row + rect.x1, EMPTY_DEPTH);
    std::fill(renderer.sample_triangle.begin() + row + rect.x0, renderer.sample_triangle.begin() + row + rect.x1,
              NO_TRIANGLE);
  }
}

float blend(std::uint32_t mask, float chosen, float kept) {
  // Works on the bits, so either float comes through unchanged. The mask must be all ones (take
  // chosen) or all zeros (keep kept).
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(chosen) & mask) | (std::bit_cast<std::uint32_t>(kept) & ~mask));
}

// Fills one triangle's box. Weights and depth are computed exactly as written in the
// rasteriser's rules so that every renderer of these rules agrees bit for bit.
ZINDLE_MULTIVERSION
void fill_triangle(MeshRenderer& renderer, const ProjectedVertex a, const ProjectedVertex b, const ProjectedVertex c,
                   float area, const SampleRect box, std::uint32_t triangle) {
  // The box must already be clipped to the grid, as the row pointers below are not checked.
  // Samples sit at cell centres, hence the added 0.5.
  for (std::int32_t y = box.y0; y < box.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    const float ay = a.y - py;
    const float by = b.y - py;
    const float cy = c.y - py;
    const std::size_t row = static_cast<std::size_t>(y) * renderer.width + box.x0;
    float* __restrict depth = renderer.depth.data() + row;
    std::uint32_t* __restrict winner = renderer.sample_triangle.data() + row;
    float* __restrict weight_a = renderer.sample_wa.data() + row;
    float* __restrict weight_b = renderer.sample_wb.data() + row;
    const std::int32_t count = box.x1 - box.x0;
    for (std::int32_t i = 0; i < count; ++i) {
      const float px = static_cast<float>(box.x0 + i) + 0.5f;
      const float ax = a.x - px;
      const float bx = b.x - px;
      const float cx = c.x - px;
      // Each weight is the signed area of the part opposite its corner over the whole signed area,
      // so both windings give positive weights inside. With a (0,0), b (4,0), c (0,4) the area is
      // 16, and the sample at (0.5, 0.5) gets wa = (12.25 - 0.25) / 16 = 0.75 and wb = wc = 0.125.
      const float wa = (bx * cy - by * cx) / area;
      const float wb = (cx * ay - ax * cy) / area;
      const float wc = 1.0f - wa - wb;
      const float z = wa * a.z + wb * b.z + wc * c.z;
      // A weight of exactly zero counts as inside, so samples on an edge belong to the triangle.
      // The single & avoids the branches that && could bring.
      const bool inside = !(wa < 0.0f) & !(wb < 0.0f) & !(wc < 0.0f);
      // Only a strictly nearer depth wins. On a tie the earlier triangle stays, which also settles
      // samples on an edge shared by two triangles at equal depth.
      const bool write = inside & !(depth[i] >= z);
      // Bitwise blends and unconditional stores: the compiler turns ternaries into
      // branches here, which would stop the row from vectorising.
      const std::uint32_t mask = 0u - static_cast<std::uint32_t>(write);
      depth[i] = blend(mask, z, depth[i]);
      winner[i] = (triangle & mask) | (winner[i] & ~mask);
      weight_a[i] = blend(mask, wa, weight_a[i]);
      weight_b[i] = blend(mask, wb, weight_b[i]);
    }
  }
}

// Lights the covered samples of grid rows y and y + 1, columns x0 to x1, into
// renderer.row_colours (the two rows one after the other; 0 where uncovered).
void shade_row_pair(MeshRenderer& renderer, std::int32_t y, std::int32_t x0, std::int32_t x1) {
  // Positions j from 0 to 2 * span - 1 number the samples of the pair: the upper row first, then
  // the lower. Colours, lit_samples and lit_order all use this numbering, not grid indices.
  const std::size_t span = static_cast<std::size_t>(x1 - x0);
  const std::size_t first_row = static_cast<std::size_t>(y) * renderer.width + x0;
  // Grid index of the j-th sample of the pair.
  const auto grid_index = [&](std::size_t j) { return j < span ? first_row + j : first_row + renderer.width + j - span; };
  std::uint32_t* colours = renderer.row_colours.data();
  std::vector<std::uint32_t>& counts = renderer.draw_counts;
  // The array grows with the draws and is not shrunk, so it may hold more entries than this frame
  // has draws; the extra ones stay zero and do not disturb the sort.
  std::fill(counts.begin(), counts.end(), 0u);
  std::size_t lit = 0;
  for (std::size_t j = 0; j < 2 * span; ++j) {
    const std::uint32_t triangle = renderer.sample_triangle[grid_index(j)];
    colours[j] = 0;
    if (triangle == NO_TRIANGLE) continue;
    const std::uint32_t draw = renderer.triangles[triangle].draw;
    const DrawCall& call = renderer.draws[draw];
    if (call.unlit) {
      // Unlit draws skip the shader: the low three bytes are taken as they are and the top byte,
      // the coverage that resolve reads, is forced to 255.
      colours[j] = (call.colour & 0x00FFFFFFu) | 0xFF000000u;
      continue;
    }
    ++counts[draw];
    renderer.lit_samples[lit++] = static_cast<std::uint32_t>(j);
  }
  if (lit == 0) return;

  // Counting sort of the lit samples by draw; counts become each draw's start offset.
  std::uint32_t offset = 0;
  // After this loop each count is the end of its draw's range: counts 2, 0, 3 become 2, 2, 5. The
  // loop below steps each one down as it places samples, leaving the starts 0, 2, 2.
  for (std::uint32_t& count : counts) {
    offset += count;
    count = offset;
  }
  // Going backwards while filling each range from its end keeps the samples of a draw in their
  // scan order.
  for (std::size_t n = lit; n-- > 0;) {
    const std::uint32_t j = renderer.lit_samples[n];
    const std::uint32_t draw = renderer.triangles[renderer.sample_triangle[grid_index(j)]].draw;
    renderer.lit_order[--counts[draw]] = j;
  }

  // Six arrays share one buffer, a full pair of rows apart, so even a single draw covering every
  // sample fits. begin_frame sizes the buffer for the full grid width.
  const std::size_t capacity = 2 * span;
  float* nx = renderer.shade_inputs.data();
  float* ny = nx + capacity;
  float* nz = ny + capacity;
  float* qx = nz + capacity;
  float* qy = qx + capacity;
  float* qz = qy + capacity;
  std::uint32_t* out = renderer.shade_outputs.data();
  std::size_t start = 0;
  // Each pass takes one run of equal draws from lit_order, gathers its inputs from index 0, shades
  // them with that draw's constants and scatters the results back to their places in the pair.
  while (start < lit) {
    const std::uint32_t draw = renderer.triangles[renderer.sample_triangle[grid_index(renderer.lit_order[start])]].draw;
    std::size_t end = start;
    for (; end < lit; ++end) {
      const std::size_t i = grid_index(renderer.lit_order[end]);
      const FrameTriangle& t = renderer.triangles[renderer.sample_triangle[i]];
      if (t.draw != draw) break;
      const float wa = renderer.sample_wa[i];
      const float wb = renderer.sample_wb[i];
      // The third weight is not stored; it is derived by the same expression as in the fill, so
      // the three match those used for the depth.
      const float wc = 1.0f - wa - wb;
      const ProjectedVertex& a = renderer.vertices[t.a];
      const ProjectedVertex& b = renderer.vertices[t.b];
      const ProjectedVertex& c = renderer.vertices[t.c];
      const std::size_t k = end - start;
      // Blended normals are passed on at whatever length the blend gives; only the vertex normals
      // were normalised.
      nx[k] = wa * a.nx + wb * b.nx + wc * c.nx;
      ny[k] = wa * a.ny + wb * b.ny + wc * c.ny;
      nz[k] = wa * a.nz + wb * b.nz + wc * c.nz;
      qx[k] = wa * a.qx + wb * b.qx + wc * c.qx;
      qy[k] = wa * a.qy + wb * b.qy + wc * c.qy;
      qz[k] = wa * a.qz + wb * b.qz + wc * c.qz;
    }
    shading::shade_samples(renderer.draw_shading[draw], nx, ny, nz, qx, qy, qz, out, end - start);
    for (std::size_t k = start; k < end; ++k) colours[renderer.lit_order[k]] = out[k - start];
    start = end;
  }
}

// One ring of neighbours to probe: the offset in samples along each axis, the depth lead a
// neighbour must exceed before it counts, and the most it can add to the sum.
struct ContactStep {
  std::int32_t distance;
  float bias;
  float weight;
};

// There are two samples to a pixel, so the rings lie 2 and 5 pixels away. Over eight directions
// the weights add up to 8 * (1 + 0.65) = 13.2, the divisor in contact_factor.
constexpr ContactStep CONTACT_STEPS[2] = {{4, 0.8f, 1.0f}, {10, 1.4f, 0.65f}};
constexpr std::int32_t CONTACT_DIRECTIONS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// How much to darken a block whose top-left sample is (x, y): nearer different parts
// close beside it shade it by up to 24 %.
float contact_factor(const MeshRenderer& renderer, std::int32_t x, std::int32_t y) {
  const std::size_t origin = static_cast<std::size_t>(y) * renderer.width + x;
  const float z0 = renderer.depth[origin];
  // An empty top-left sample leaves the block undarkened, even if its other samples are covered.
  if (!std::isfinite(z0)) return 1.0f;
  const std::uint16_t id0 = sample_part_id(renderer, x, y);
  float sum = 0.0f;
  for (const auto& direction : CONTACT_DIRECTIONS) {
    for (const ContactStep& step : CONTACT_STEPS) {
      const std::int32_t nx = x + step.distance * direction[0];
      const std::int32_t ny = y + step.distance * direction[1];
      if (nx < 0 || ny < 0 || nx >= static_cast<std::int32_t>(renderer.width) ||
          ny >= static_cast<std::int32_t>(renderer.height)) {
        continue;
      }
      const float zn = renderer.depth[static_cast<std::size_t>(ny) * renderer.width + nx];
      // Part ids are given per draw, so a draw does not darken itself. Empty neighbours are
      // skipped because their infinite depth has no meaning here.
      if (!std::isfinite(zn) || sample_part_id(renderer, nx, ny) == id0) continue;
      const float d = zn - z0 - step.bias;
      // The effect rises linearly over 3 units of depth past the bias. On the near ring a
      // neighbour 2.3 nearer gives d = 1.5 and adds 0.5, which alone darkens by 0.24 * 0.5 / 13.2,
      // about 0.9 %.
      if (d > 0.0f) sum += std::min(d / 3.0f, 1.0f) * step.weight;
    }
  }
  return 1.0f - 0.24f * std::min(sum / 13.2f, 1.0f);
}

void resolve_pixel_row(const MeshRenderer& renderer, canvas::Pixmap& frame, std::int32_t row, std::int32_t col0,
                       std::int32_t col1) {
  // Must match the span shade_row_pair used for the same columns, since the second sample row
  // starts right after the first.
  const std::size_t span = static_cast<std::size_t>(col1 - col0) * 2;
  const std::uint32_t* top = renderer.row_colours.data();
  const std::uint32_t* bottom = top + span;
  std::uint8_t* out = frame.row(row);
  for (std::int32_t col = col0; col < col1; ++col) {
    const std::size_t j = static_cast<std::size_t>(col - col0) * 2;
    const std::uint32_t samples[4] = {top[j], top[j + 1], bottom[j], bottom[j + 1]};
    std::uint32_t sums[4] = {0, 0, 0, 0};
    for (std::uint32_t sample : samples) {
      // Sums each byte over the four samples; byte 3 is the coverage. Empty samples are 0, so the
      // averages below are already scaled by coverage.
      for (int k = 0; k < 4; ++k) sums[k] += (sample >> (8 * k)) & 0xFFu;
    }
    const std::uint32_t coverage_sum = sums[3];
    const std::uint32_t coverage = (coverage_sum + 2) >> 2;
    if (coverage == 0) continue;
    // Two samples reach at most 510 and three full ones 765, so contact darkening needs at least
    // three covered samples. Thinner edges are left alone.
    const float darken = coverage_sum >= 642 ? contact_factor(renderer, 2 * col, 2 * row) : 1.0f;
    std::uint8_t* pixel = out + static_cast<std::size_t>(col) * 4;
    // A fully covered block replaces the pixel without reading what was there.
    if (coverage == 255) {
      for (int k = 0; k < 3; ++k) {
        const float value = static_cast<float>((sums[k] + 2) >> 2) * darken;
        pixel[k] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
      }
      pixel[3] = static_cast<std::uint8_t>((sums[3] + 2) >> 2);
      continue;
    }
    const std::uint32_t keep = 255 - coverage;
    for (int k = 0; k < 3; ++k) {
      // Own colour is already scaled by coverage, so only the old pixel is weighted. Two full
      // samples of 200 over 200 give own 100, coverage 128 and keep 127; the old pixel adds 200 *
      // 127 / 255 = 99, making 199. The cap at 255 guards the narrowing to a byte.
      const std::uint32_t own = static_cast<std::uint32_t>(static_cast<float>((sums[k] + 2) >> 2) * darken);
      pixel[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, own + pixel[k] * keep / 255));
    }
    pixel[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, coverage + pixel[3] * keep / 255));
  }
}

}  // namespace

// Starts a frame and must come before its draws. The grid has two samples per pixel along each
// axis, and its arrays are reallocated only when the size changes.
void begin_frame(MeshRenderer& renderer, std::uint32_t frame_width, std::uint32_t frame_height,
                 const Transform2& transform) {
  const std::uint32_t width = frame_width * 2;
  const std::uint32_t height = frame_height * 2;
  if (width != renderer.width || height != renderer.height) {
    renderer.width = width;
    renderer.height = height;
    const std::size_t samples = static_cast<std::size_t>(width) * height;
    renderer.depth.assign(samples, EMPTY_DEPTH);
    renderer.sample_triangle.assign(samples, NO_TRIANGLE);
    renderer.sample_wa.assign(samples, 0.0f);
    renderer.sample_wb.assign(samples, 0.0f);
    // The row buffers hold two sample rows, as shading works on one pixel row at a time.
    const std::size_t row_samples = 2 * static_cast<std::size_t>(width);
    renderer.row_colours.assign(row_samples, 0);
    renderer.lit_samples.assign(row_samples, 0);
    renderer.lit_order.assign(row_samples, 0);
    renderer.shade_inputs.assign(6 * row_samples, 0.0f);
    renderer.shade_outputs.assign(row_samples, 0);
  } else {
    // Only what the last frame wrote can be dirty.
    clear_samples(renderer, renderer.written);
  }
  // Must follow the clearing above, which still needs the last frame's rectangle.
  renderer.written = {};
  renderer.next_part_id = 1;
  renderer.transform = transform;
  renderer.draws.clear();
  renderer.draw_shading.clear();
  renderer.vertices.clear();
  // Entry 0 is a placeholder, so drawn triangles are numbered from 1.
  renderer.triangles.assign(1, FrameTriangle{0, 0, 0, 0});
}

// Call between begin_frame and resolve. Vertices, triangles and shading constants pile up across
// draws, because resolve lights samples of all of them at the end.
void draw_mesh(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
               const Material& material, bool unlit, bool double_sided, float depth_bias) {
  const std::uint16_t part_id = renderer.next_part_id;
  // Ids start at 1, as 0 means no part. At the maximum the counter stops rather than wrapping, so
  // any further draws share one id and cast no contact shade on each other.
  if (renderer.next_part_id < MAX_PART_ID) ++renderer.next_part_id;
  const auto draw = static_cast<std::uint32_t>(renderer.draws.size());
  renderer.draws.push_back({&mesh, placement, colour, material, unlit, double_sided, depth_bias, part_id});
  renderer.draw_shading.push_back(shading::shade_constants(colour, material, double_sided));
  if (renderer.draw_counts.size() < renderer.draws.size()) renderer.draw_counts.resize(renderer.draws.size());

  const std::size_t vertex_count = usable_vertex_count(mesh);
  const std::array<float, 9> normals = normal_matrix(placement);
  const Transform2& t = renderer.transform;
  // Mesh indices count from 0 in each draw; adding base turns them into indices of the frame's
  // shared vertex list. The placed positions serve only this draw and are overwritten by the next.
  const auto base = static_cast<std::uint32_t>(renderer.vertices.size());
  renderer.placed.resize(vertex_count);
  for (std::size_t i = 0; i < vertex_count; ++i) {
    const Vec3 model = mesh.positions[i];
    const Vec3 p = apply_point(placement, model);
    const Vec3 n = normalise(apply_matrix(normals, mesh.normals[i]));
    renderer.placed[i] = p;
    // The factor 2 turns frame pixels into grid samples. The bias shifts depth alone, not the
    // position on screen, and the untransformed model position is carried along for the shader.
    renderer.vertices.push_back({2.0f * (t.sx * p.x + t.kx * p.y + t.tx), 2.0f * (t.ky * p.x + t.sy * p.y + t.ty),
                                 p.z + depth_bias, n.x, n.y, n.z, model.x, model.y, model.z});
  }

  const auto grid_width = static_cast<std::int32_t>(std::min<std::uint32_t>(renderer.width, INT32_MAX));
  const auto grid_height = static_cast<std::int32_t>(std::min<std::uint32_t>(renderer.height, INT32_MAX));
  for (const auto& indices : mesh.triangles) {
    // A builder bug must not read beyond the vertices; such a triangle is skipped.
    if (indices[0] >= vertex_count || indices[1] >= vertex_count || indices[2] >= vertex_count) continue;
    if (!double_sided) {
      // Culling looks at the placed positions, so a mirroring frame transform culls the same.
      const Vec3 pa = renderer.placed[indices[0]];
      const Vec3 pb = renderer.placed[indices[1]];
      const Vec3 pc = renderer.placed[indices[2]];
      // Corners (0,0), (1,0), (0,1) give +1 and are kept; the reverse order gives -1 and is
      // dropped, as is a triangle with no area.
      if ((pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y) <= 0.0f) continue;
    }
    const ProjectedVertex& a = renderer.vertices[base + indices[0]];
    const ProjectedVertex& b = renderer.vertices[base + indices[1]];
    const ProjectedVertex& c = renderer.vertices[base + indices[2]];
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    // The fill divides by this area, so slivers are dropped here. Written as a negated >= so that
    // a NaN area is dropped too.
    if (!(std::fabs(area) >= 1e-7f)) continue;
    // Rounds outward to half-open bounds, then clips to the grid: x from 2.3 to 5.1 gives columns
    // 2 up to but not including 6. A triangle wholly off the grid ends up empty.
    const SampleRect box{
        std::max(0, saturating_i32(std::floor(std::min({a.x, b.x, c.x})))),
        std::max(0, saturating_i32(std::floor(std::min({a.y, b.y, c.y})))),
        std::min(grid_width, saturating_i32(std::ceil(std::max({a.x, b.x, c.x})))),
        std::min(grid_height, saturating_i32(std::ceil(std::max({a.y, b.y, c.y})))),
    };
    if (is_empty(box)) continue;
    const auto triangle = static_cast<std::uint32_t>(renderer.triangles.size());
    renderer.triangles.push_back({base + indices[0], base + indices[1], base + indices[2], draw});
    // Records the whole box, even if no sample in it is won, so that the rectangle surely covers
    // all that resolve must read and the next begin_frame must clear.
    include(renderer.written, box);
    fill_triangle(renderer, a, b, c, area, box, triangle);
  }
}

void draw_mesh_default(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement,
                       std::uint32_t colour, bool double_sided, float depth_bias) {
  draw_mesh(renderer, mesh, placement, colour, DEFAULT_MATERIAL, false, double_sided, depth_bias);
}

// Gives 0 for an uncovered sample. The coordinates are not checked and must lie inside the grid.
std::uint16_t sample_part_id(const MeshRenderer& renderer, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t triangle = renderer.sample_triangle[static_cast<std::size_t>(y) * renderer.width + x];
  if (triangle == NO_TRIANGLE) return 0;
  return renderer.draws[renderer.triangles[triangle].draw].part_id;
}

void resolve(MeshRenderer& renderer, canvas::Pixmap& frame) {
  // A frame of another size than begin_frame was given is left untouched.
  if (static_cast<std::uint32_t>(frame.width) * 2 != renderer.width ||
      static_cast<std::uint32_t>(frame.height) * 2 != renderer.height) {
    return;
  }
  const SampleRect& written = renderer.written;
  if (is_empty(written)) return;
  // Rounds outward to whole pixels, since a block is resolved from all four samples: sample
  // columns 3 up to 7 give pixels 1 up to 4, that is samples 2 up to 8. The grid's width and
  // height are even, so this stays inside it.
  const std::int32_t col0 = written.x0 / 2;
  const std::int32_t col1 = (written.x1 + 1) / 2;
  const std::int32_t row0 = written.y0 / 2;
  const std::int32_t row1 = (written.y1 + 1) / 2;
  for (std::int32_t row = row0; row < row1; ++row) {
    // Both calls share row_colours, which holds a single pixel row, so each row must be folded
    // into the frame before the next is shaded.
    shade_row_pair(renderer, 2 * row, 2 * col0, 2 * col1);
    resolve_pixel_row(renderer, frame, row, col0, col1);
  }
}

}  // namespace zindle
