// The renderer's frame set-up and its draws: vertex stage, culling and the triangle fill.
//
// Drawing keeps, per sample, the depth, the winning draw and triangle and the sample's
// weights, and per filled triangle its corners' normals and model positions; resolve
// (mesh3d_resolve.cpp) interpolates and lights each visible sample once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "mesh3d/mesh3d.h"
#include "mesh3d/shade.h"

namespace zindle {
namespace {

using shading::FloatLanes;
using shading::InstructionSet;
using shading::IntLanes;
using shading::LANES;
using shading::less;
using shading::not_less;
using shading::select;

constexpr float EMPTY_DEPTH = -std::numeric_limits<float>::infinity();
constexpr std::uint16_t MAX_PART_ID = 65535;

// floor and ceil of a coordinate that is not NaN, held to [0, limit]: a box's ends that
// saturate beyond the grid give the same (or an equally empty) box.
std::int32_t floor_within(float value, float limit) {
  return static_cast<std::int32_t>(std::clamp(value, 0.0f, limit));
}

std::int32_t ceil_within(float value, float limit) {
  const float held = std::clamp(value, 0.0f, limit);
  const auto truncated = static_cast<std::int32_t>(held);
  return static_cast<float>(truncated) < held ? truncated + 1 : truncated;
}

bool is_empty(const SampleRect& rect) { return rect.x0 >= rect.x1 || rect.y0 >= rect.y1; }

void include(SampleRect& total, const SampleRect& rect) {
  total = {std::min(total.x0, rect.x0), std::min(total.y0, rect.y0), std::max(total.x1, rect.x1),
           std::max(total.y1, rect.y1)};
}

void clear_samples(MeshRenderer& renderer, const SampleRect& rect) {
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * renderer.width;
    std::fill(renderer.depth + row + rect.x0, renderer.depth + row + rect.x1, EMPTY_DEPTH);
    std::fill(renderer.sample_draw + row + rect.x0, renderer.sample_draw + row + rect.x1, 0u);
  }
}

// The triangle as the fill sees it.
struct FillTriangle {
  GridPoint a, b, c;
  float area;
  std::uint32_t draw_tag;  // draw index plus one
  std::uint32_t triangle;  // its entry in the frame's triangle attributes
};

// The weights and the depth at eight sample centres (px, py), computed exactly as the
// rasteriser's rules write them, so that every renderer of these rules agrees bit for bit.
struct LaneTest {
  FloatLanes wa, wb, wc, z;
};

template <bool WIDE>
ZINDLE_ALWAYS_INLINE LaneTest test_lanes(const FillTriangle& t, FloatLanes px, FloatLanes py) {
  const FloatLanes ax = t.a.x - px;
  const FloatLanes bx = t.b.x - px;
  const FloatLanes cx = t.c.x - px;
  const FloatLanes ay = t.a.y - py;
  const FloatLanes by = t.b.y - py;
  const FloatLanes cy = t.c.y - py;
  LaneTest r;
  r.wa = (bx * cy - by * cx) / t.area;
  r.wb = (cx * ay - ax * cy) / t.area;
  r.wc = 1.0f - r.wa - r.wb;
  r.z = r.wa * t.a.z + r.wb * t.b.z + r.wc * t.c.z;
  return r;
}

// The grid arrays at eight lanes: either eight samples of one row or four of two rows.
struct LanePlaces {
  std::size_t first;   // grid index of lane 0
  std::size_t second;  // grid index of lane 4
  bool contiguous;     // second == first + 4
};

// A lane group from two halves goes through registers, since building a vector from two
// halves in memory stalls store forwarding; the baseline copy keeps them a register pair.
using shading::HalfLanes;

template <bool WIDE, class Lanes, class T>
ZINDLE_ALWAYS_INLINE Lanes load_lanes(const T* array, LanePlaces at) {
  Lanes lanes;
  if (at.contiguous) {
    std::memcpy(&lanes, &array[at.first], sizeof lanes);
    return lanes;
  }
  HalfLanes<Lanes> low;
  HalfLanes<Lanes> high;
  std::memcpy(&low, &array[at.first], sizeof low);
  std::memcpy(&high, &array[at.second], sizeof high);
  if constexpr (WIDE) return shading::join<Lanes>(low, high);
  return shading::join_halves<Lanes>(low, high);
}

template <class Lanes, class T>
ZINDLE_ALWAYS_INLINE void store_lanes(T* array, LanePlaces at, const Lanes& lanes, bool second_half) {
  if (at.contiguous) {
    std::memcpy(&array[at.first], &lanes, sizeof lanes);
    return;
  }
  const shading::SplitLanes<Lanes> halves = shading::split(lanes);
  std::memcpy(&array[at.first], &halves.low, sizeof halves.low);
  if (second_half) std::memcpy(&array[at.second], &halves.high, sizeof halves.high);
}

// The grid arrays the fill writes, fetched once per draw: the compiler cannot know
// that the stores leave the renderer's own pointers alone.
struct FillTarget {
  float* __restrict depth;
  std::uint32_t* __restrict draw;
  std::uint32_t* __restrict triangle;
  float* __restrict weights[2];
};

#if ZINDLE_MULTIVERSION
// Lane l of a lane group is bit l.
using LaneBits = std::uint8_t;

// The lanes whose bit is set go to the grid, the others stay as they are.
template <class T, class Lanes>
ZINDLE_ALWAYS_INLINE void store_winning_lanes(T* array, LanePlaces at, Lanes lanes, LaneBits write) {
  const auto values = reinterpret_cast<FloatLanes>(lanes);
  auto* floats = reinterpret_cast<float*>(array);
  if (at.contiguous) {
    __builtin_ia32_storeups256_mask(floats + at.first, values, write);
    return;
  }
  __builtin_ia32_storeups128_mask(floats + at.first, __builtin_shufflevector(values, values, 0, 1, 2, 3), write & 0xF);
  __builtin_ia32_storeups128_mask(floats + at.second, __builtin_shufflevector(values, values, 4, 5, 6, 7), write >> 4);
}

// Lanes where `value` is not below 0 (NaN included), as bits.
ZINDLE_ALWAYS_INLINE LaneBits not_below_zero(FloatLanes value) {
  return __builtin_ia32_cmpps256_mask(value, FloatLanes{}, _CMP_NLT_UQ, 0xFF);
}
#endif

// Tests eight lanes and writes those that win: depth, draw, triangle and the weights wa
// and wb, from which shading interpolates later (only the visible samples, and without the
// six attribute arrays that writing every winner's interpolation would cost). The second
// half is written only when it is real. The AVX-512 copy keeps which lanes win in a mask
// register and stores just those, so it reads nothing back.
template <InstructionSet SET>
ZINDLE_ALWAYS_INLINE void fill_lanes(const FillTarget& target, const FillTriangle& t, FloatLanes px, FloatLanes py,
                                     IntLanes in_box, LanePlaces at, bool second_half) {
  constexpr bool WIDE = shading::is_wide(SET);
  const LaneTest test = test_lanes<WIDE>(t, px, py);
  const FloatLanes depth = load_lanes<WIDE, FloatLanes>(target.depth, at);
  const IntLanes draw_tag = IntLanes{} + static_cast<std::int32_t>(t.draw_tag);
  const IntLanes triangle = IntLanes{} + static_cast<std::int32_t>(t.triangle);
#if ZINDLE_MULTIVERSION
  if constexpr (SET == InstructionSet::AVX512) {
    const LaneBits nearer = __builtin_ia32_cmpps256_mask(depth, test.z, _CMP_NGE_UQ, 0xFF);
    const LaneBits write = __builtin_ia32_cvtd2mask256(in_box) & not_below_zero(test.wa) & not_below_zero(test.wb) &
                           not_below_zero(test.wc) & nearer;
    if (write == 0) return;
    store_winning_lanes(target.depth, at, test.z, write);
    store_winning_lanes(target.draw, at, draw_tag, write);
    store_winning_lanes(target.triangle, at, triangle, write);
    store_winning_lanes(target.weights[0], at, test.wa, write);
    store_winning_lanes(target.weights[1], at, test.wb, write);
    return;
  }
#endif
  const IntLanes inside = ~less<WIDE>(test.wa, 0.0f) & ~less<WIDE>(test.wb, 0.0f) & ~less<WIDE>(test.wc, 0.0f);
  const IntLanes write = in_box & inside & ~not_less<WIDE>(depth, test.z);
  if (!shading::any_lane<WIDE>(write)) return;
  const IntLanes old_draw = load_lanes<WIDE, IntLanes>(target.draw, at);
  const IntLanes old_triangle = load_lanes<WIDE, IntLanes>(target.triangle, at);
  const FloatLanes old_wa = load_lanes<WIDE, FloatLanes>(target.weights[0], at);
  const FloatLanes old_wb = load_lanes<WIDE, FloatLanes>(target.weights[1], at);
  store_lanes(target.depth, at, select<WIDE>(write, test.z, depth), second_half);
  store_lanes(target.draw, at, select<WIDE>(write, draw_tag, old_draw), second_half);
  store_lanes(target.triangle, at, select<WIDE>(write, triangle, old_triangle), second_half);
  store_lanes(target.weights[0], at, select<WIDE>(write, test.wa, old_wa), second_half);
  store_lanes(target.weights[1], at, select<WIDE>(write, test.wb, old_wb), second_half);
}

// Where along each row of its box a triangle can have samples, so that most of a thin
// triangle's box is never tested. Each edge bounds the row by where its line crosses it,
// widened by a margin past which the sample test's own rounding cannot bring a sample back
// inside (derived from the size of the box and the triangle, with a wide safety factor):
// the fill stays exactly the fill of the whole box. Edges nearly parallel to the rows bound
// nothing.
//
// Per row y, the columns worth testing start at max(x0, low[e] + py run_low[e]) and end at
// min(x1, high[e] + py run_high[e]); an edge that bounds nothing on a side has an infinite
// offset and no run there.
struct RowSpans {
  float low[3];
  float run_low[3];
  float high[3];
  float run_high[3];
};

RowSpans row_spans(const FillTriangle& t, const SampleRect& box) {
  constexpr float INFINITE = std::numeric_limits<float>::infinity();
  const float size = static_cast<float>(std::max(box.x1 - box.x0, box.y1 - box.y0)) + 2.0f;
  const float reach_x = std::max({std::fabs(t.a.x), std::fabs(t.b.x), std::fabs(t.c.x)}) + size;
  const float reach_y = std::max({std::fabs(t.a.y), std::fabs(t.b.y), std::fabs(t.c.y)}) + size;
  const float weight_error = 0x1p-18f * (std::fabs(t.area) + 4.0f * size * size);
  const float side = t.area > 0 ? 1.0f : -1.0f;
  // Edge e is the line through the two vertices other than vertex e; beta is how fast its
  // weight's numerator changes along a row.
  const GridPoint* ends[3][2] = {{&t.b, &t.c}, {&t.c, &t.a}, {&t.a, &t.b}};
  RowSpans spans{{-INFINITE, -INFINITE, -INFINITE}, {0, 0, 0}, {INFINITE, INFINITE, INFINITE}, {0, 0, 0}};
  for (int e = 0; e < 3; ++e) {
    const GridPoint& p = *ends[e][0];
    const GridPoint& q = *ends[e][1];
    const float beta = p.y - q.y;
    if (!(std::fabs(beta) >= 0x1p-6f)) continue;
    const float run = (q.x - p.x) / (q.y - p.y);
    // Also covers the rounding of the crossing itself, and the half sample between a
    // sample's index and its centre.
    const float margin =
        weight_error / std::fabs(beta) + 0x1p-20f * (reach_x + 2.0f * reach_y * std::fabs(run) + size) + 1.0f + 0.5f;
    const float crossing_at_zero = p.x - p.y * run;
    if (side * beta > 0) {
      spans.low[e] = crossing_at_zero - margin;
      spans.run_low[e] = run;
    } else {
      spans.high[e] = crossing_at_zero + margin;
      spans.run_high[e] = run;
    }
  }
  return spans;
}

// The columns [x0, x1) of the box worth testing in the row through py.
ZINDLE_ALWAYS_INLINE std::pair<std::int32_t, std::int32_t> row_span(const RowSpans& spans, const SampleRect& box,
                                                                    float py) {
  float low = static_cast<float>(box.x0);
  float high = static_cast<float>(box.x1);
  for (int e = 0; e < 3; ++e) {
    low = std::max(low, spans.low[e] + py * spans.run_low[e]);
    high = std::min(high, spans.high[e] + py * spans.run_high[e]);
  }
  // Both now lie in the box's range, where truncation is floor.
  high = std::min(high, static_cast<float>(box.x1));
  low = std::min(low, high);
  const auto x0 = static_cast<std::int32_t>(low);
  auto x1 = static_cast<std::int32_t>(high);
  if (static_cast<float>(x1) < high) ++x1;
  return {x0, x1};
}

// Fills a box wider than a lane group, each row narrowed to where the triangle can reach.
// Kept out of line: the many small triangles are filled inline, and this loop's
// registers would crowd theirs. The copies take the triangle by reference, so that their
// caller puts it in memory only on the way here; the loop works on its own copy, since a
// reference could alias the grid's floats for all the compiler knows, and every store
// would reload it.
template <InstructionSet SET>
ZINDLE_ALWAYS_INLINE void fill_wide_triangle_lanes(const FillTarget target, std::size_t width, const FillTriangle t,
                                                   const SampleRect box) {
  constexpr bool WIDE = shading::is_wide(SET);
  const IntLanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
  const RowSpans spans = row_spans(t, box);
  for (std::int32_t y = box.y0; y < box.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    const auto [x0, x1] = row_span(spans, box, py);
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (std::int32_t x = x0; x < x1; x += LANES) {
      const IntLanes columns = x + lane;
      const FloatLanes px = __builtin_convertvector(columns, FloatLanes) + 0.5f;
      const std::size_t first = row + static_cast<std::size_t>(x);
      fill_lanes<SET>(target, t, px, FloatLanes{} + py, less<WIDE>(columns, x1), {first, first + 4, true}, true);
    }
  }
}

[[gnu::noinline]] void fill_wide_triangle_baseline(const FillTarget& target, std::size_t width, const FillTriangle& t,
                                                   const SampleRect& box) {
  fill_wide_triangle_lanes<InstructionSet::BASELINE>(target, width, t, box);
}

#if ZINDLE_MULTIVERSION
ZINDLE_AVX2_COPY [[gnu::noinline]] void fill_wide_triangle_avx2(const FillTarget& target, std::size_t width,
                                                                const FillTriangle& t, const SampleRect& box) {
  fill_wide_triangle_lanes<InstructionSet::AVX2>(target, width, t, box);
}

ZINDLE_AVX512_COPY [[gnu::noinline]] void fill_wide_triangle_avx512(const FillTarget& target, std::size_t width,
                                                                    const FillTriangle& t, const SampleRect& box) {
  fill_wide_triangle_lanes<InstructionSet::AVX512>(target, width, t, box);
}
#endif

// Fills one triangle's box, eight lanes at a time from its left edge (unaligned: fewest
// groups). Lanes outside the box are computed but keep what they held. A box at most four
// samples wide is filled two rows at a time, which halves the work for the many tiny
// triangles of small parts.
template <InstructionSet SET>
ZINDLE_ALWAYS_INLINE void fill_triangle(const FillTarget& target, std::size_t width, const FillTriangle t,
                                        const SampleRect box) {
  constexpr bool WIDE = shading::is_wide(SET);
  if (box.x1 - box.x0 <= 4) {
    const IntLanes columns = box.x0 + IntLanes{0, 1, 2, 3, 0, 1, 2, 3};
    const IntLanes row_offsets = {0, 0, 0, 0, 1, 1, 1, 1};
    const FloatLanes px = __builtin_convertvector(columns, FloatLanes) + 0.5f;
    const IntLanes columns_in = less<WIDE>(columns, box.x1);
    for (std::int32_t y = box.y0; y < box.y1; y += 2) {
      const IntLanes rows = y + row_offsets;
      const FloatLanes py = __builtin_convertvector(rows, FloatLanes) + 0.5f;
      const bool two_rows = y + 1 < box.y1;
      const std::size_t first = static_cast<std::size_t>(y) * width + box.x0;
      fill_lanes<SET>(target, t, px, py, columns_in & less<WIDE>(rows, box.y1),
                      {first, two_rows ? first + width : first, false}, two_rows);
    }
    return;
  }
  const IntLanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
  if (box.x1 - box.x0 <= LANES) {
    // One lane group covers each row: narrowing it would cost more than it saves.
    const IntLanes columns = box.x0 + lane;
    const FloatLanes px = __builtin_convertvector(columns, FloatLanes) + 0.5f;
    const IntLanes columns_in = less<WIDE>(columns, box.x1);
    for (std::int32_t y = box.y0; y < box.y1; ++y) {
      const std::size_t first = static_cast<std::size_t>(y) * width + box.x0;
      fill_lanes<SET>(target, t, px, FloatLanes{} + (static_cast<float>(y) + 0.5f), columns_in,
                      {first, first + 4, true}, true);
    }
    return;
  }
  // Through memory only here: the small boxes above keep the triangle in registers.
  const FillTriangle copy = t;
  const SampleRect box_copy = box;
  ZINDLE_COPY_FOR(SET, fill_wide_triangle)(target, width, copy, box_copy);
}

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

// The vertex's attributes as a lane group; the two lanes past them hold whatever follows,
// which the vertex scratch has room for.
void copy_corner(float* corner, const VertexAttributes* attributes, std::uint32_t vertex) {
  std::memcpy(corner, reinterpret_cast<const float*>(attributes + vertex), LANES * sizeof(float));
}

// Culls and fills the mesh's triangles in list order, recording each filled triangle's
// attributes; `triangles` has room for one per triangle of the mesh past the count.
template <InstructionSet SET>
ZINDLE_ALWAYS_INLINE FillProgress fill_triangles_lanes(const FillTarget target, std::uint32_t grid_width,
                                                       std::uint32_t grid_height, const Mesh& mesh,
                                                       const MeshVertices vertices, bool double_sided,
                                                       std::uint32_t draw_tag, FillProgress progress,
                                                       TriangleAttributes* __restrict triangles) {
  const std::size_t width = grid_width;
  const std::size_t vertex_count = vertices.count;
  const PlacedPoint* placed = vertices.placed;
  const GridPoint* points = vertices.points;
  const VertexAttributes* attributes = vertices.attributes;
  const auto width_limit = static_cast<float>(grid_width);
  const auto height_limit = static_cast<float>(grid_height);
  for (const auto& indices : mesh.triangles) {
    // A builder bug must not read beyond the vertices; such a triangle is skipped. No index
    // exceeds the three's bitwise or, so one comparison clears the usual triangle.
    if ((indices[0] | indices[1] | indices[2]) >= vertex_count &&
        ((indices[0] >= vertex_count) | (indices[1] >= vertex_count) | (indices[2] >= vertex_count))) {
      continue;
    }
    if (!double_sided) {
      // Culling looks at the placed positions, so a mirroring frame transform culls the same.
      const PlacedPoint pa = placed[indices[0]];
      const PlacedPoint pb = placed[indices[1]];
      const PlacedPoint pc = placed[indices[2]];
      if ((pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y) <= 0.0f) continue;
    }
    const GridPoint a = points[indices[0]];
    const GridPoint b = points[indices[1]];
    const GridPoint c = points[indices[2]];
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    // This also turns away NaN coordinates, which the box below could not take.
    if (!(std::fabs(area) >= 1e-7f)) continue;
    const SampleRect box{
        floor_within(std::min({a.x, b.x, c.x}), width_limit),
        floor_within(std::min({a.y, b.y, c.y}), height_limit),
        ceil_within(std::max({a.x, b.x, c.x}), width_limit),
        ceil_within(std::max({a.y, b.y, c.y}), height_limit),
    };
    if (is_empty(box)) continue;
    include(progress.written, box);
    const std::uint32_t triangle = progress.triangle_count++;
    for (int corner = 0; corner < 3; ++corner) {
      copy_corner(triangles[triangle].corners[corner], attributes, indices[corner]);
    }
    fill_triangle<SET>(target, width, {a, b, c, area, draw_tag, triangle}, box);
  }
  return progress;
}

FillProgress fill_triangles_baseline(const FillTarget target, std::uint32_t grid_width, std::uint32_t grid_height,
                                     const Mesh& mesh, const MeshVertices vertices, bool double_sided,
                                     std::uint32_t draw_tag, FillProgress progress, TriangleAttributes* triangles) {
  return fill_triangles_lanes<InstructionSet::BASELINE>(target, grid_width, grid_height, mesh, vertices, double_sided,
                                                        draw_tag, progress, triangles);
}

#if ZINDLE_MULTIVERSION
ZINDLE_AVX2_COPY
FillProgress fill_triangles_avx2(const FillTarget target, std::uint32_t grid_width, std::uint32_t grid_height,
                                 const Mesh& mesh, const MeshVertices vertices, bool double_sided,
                                 std::uint32_t draw_tag, FillProgress progress, TriangleAttributes* triangles) {
  return fill_triangles_lanes<InstructionSet::AVX2>(target, grid_width, grid_height, mesh, vertices, double_sided,
                                                    draw_tag, progress, triangles);
}

ZINDLE_AVX512_COPY
FillProgress fill_triangles_avx512(const FillTarget target, std::uint32_t grid_width, std::uint32_t grid_height,
                                   const Mesh& mesh, const MeshVertices vertices, bool double_sided,
                                   std::uint32_t draw_tag, FillProgress progress, TriangleAttributes* triangles) {
  return fill_triangles_lanes<InstructionSet::AVX512>(target, grid_width, grid_height, mesh, vertices, double_sided,
                                                      draw_tag, progress, triangles);
}
#endif

// The frame's 2D transform and the draw's placement, as the vertex stage applies them.
struct VertexStage {
  Transform3 placement;
  std::array<float, 9> normals;
  Transform2 frame;
  float depth_bias;
};

// Projects vertices [first, end) of the mesh, eight at a time while eight remain. Each lane
// does the scalar path's operations in the same order, so both give the same bits.
template <bool WIDE>
ZINDLE_ALWAYS_INLINE void project_range_lanes(const VertexStage& stage, const Vec3* positions, const Vec3* mesh_normals,
                                              std::size_t end, PlacedPoint* __restrict placed,
                                              GridPoint* __restrict points, VertexAttributes* __restrict attributes) {
  const auto& m = stage.placement.m;
  const Vec3 shift = stage.placement.t;
  const auto& r = stage.normals;
  const Transform2& t = stage.frame;
  std::size_t i = 0;
  for (; i + LANES <= end; i += LANES) {
    FloatLanes x, y, z, nx, ny, nz;
    for (int l = 0; l < LANES; ++l) {
      x[l] = positions[i + l].x;
      y[l] = positions[i + l].y;
      z[l] = positions[i + l].z;
      nx[l] = mesh_normals[i + l].x;
      ny[l] = mesh_normals[i + l].y;
      nz[l] = mesh_normals[i + l].z;
    }
    const FloatLanes px = m[0] * x + m[1] * y + m[2] * z + shift.x;
    const FloatLanes py = m[3] * x + m[4] * y + m[5] * z + shift.y;
    const FloatLanes pz = m[6] * x + m[7] * y + m[8] * z + shift.z;
    const FloatLanes gx = 2.0f * (t.sx * px + t.kx * py + t.tx);
    const FloatLanes gy = 2.0f * (t.ky * px + t.sy * py + t.ty);
    const FloatLanes gz = pz + stage.depth_bias;
    FloatLanes ux = r[0] * nx + r[1] * ny + r[2] * nz;
    FloatLanes uy = r[3] * nx + r[4] * ny + r[5] * nz;
    FloatLanes uz = r[6] * nx + r[7] * ny + r[8] * nz;
    const FloatLanes len = shading::square_root(ux * ux + uy * uy + uz * uz);
    const IntLanes degenerate = less<WIDE>(len, 1e-9f);
    ux = select<WIDE>(degenerate, FloatLanes{} + 0.0f, ux / len);
    uy = select<WIDE>(degenerate, FloatLanes{} + 1.0f, uy / len);
    uz = select<WIDE>(degenerate, FloatLanes{} + 0.0f, uz / len);
    for (int l = 0; l < LANES; ++l) {
      placed[i + l] = {px[l], py[l]};
      points[i + l] = {gx[l], gy[l], gz[l]};
      attributes[i + l] = {ux[l], uy[l], uz[l], x[l], y[l], z[l]};
    }
  }
  for (; i < end; ++i) {
    const Vec3 model = positions[i];
    const Vec3 p = apply_point(stage.placement, model);
    const Vec3 n = normalise(apply_matrix(r, mesh_normals[i]));
    placed[i] = {p.x, p.y};
    points[i] = {2.0f * (t.sx * p.x + t.kx * p.y + t.tx), 2.0f * (t.ky * p.x + t.sy * p.y + t.ty),
                 p.z + stage.depth_bias};
    attributes[i] = {n.x, n.y, n.z, model.x, model.y, model.z};
  }
}

void project_range_baseline(const VertexStage& stage, const Vec3* positions, const Vec3* mesh_normals, std::size_t end,
                            PlacedPoint* __restrict placed, GridPoint* __restrict points,
                            VertexAttributes* __restrict attributes) {
  project_range_lanes<false>(stage, positions, mesh_normals, end, placed, points, attributes);
}

#if ZINDLE_MULTIVERSION
ZINDLE_AVX2_COPY
void project_range_avx2(const VertexStage& stage, const Vec3* positions, const Vec3* mesh_normals, std::size_t end,
                        PlacedPoint* __restrict placed, GridPoint* __restrict points,
                        VertexAttributes* __restrict attributes) {
  project_range_lanes<true>(stage, positions, mesh_normals, end, placed, points, attributes);
}

ZINDLE_AVX512_COPY
void project_range_avx512(const VertexStage& stage, const Vec3* positions, const Vec3* mesh_normals, std::size_t end,
                          PlacedPoint* __restrict placed, GridPoint* __restrict points,
                          VertexAttributes* __restrict attributes) {
  project_range_lanes<true>(stage, positions, mesh_normals, end, placed, points, attributes);
}
#endif

// Places and projects the mesh's vertices into the renderer's vertex scratch; returns how
// many there are.
std::size_t project_vertices(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, float depth_bias) {
  const std::size_t count = usable_vertex_count(mesh);
  if (renderer.placed.size() < count) {
    renderer.placed.resize(count);
    renderer.grid_points.resize(count);
    // One more: a vertex's attributes are copied as a whole lane group.
    renderer.attributes.resize(count + 1);
  }
  const auto project_range = ZINDLE_PICK_COPY(project_range);
  project_range({placement, normal_matrix(placement), renderer.transform, depth_bias}, mesh.positions.data(),
                mesh.normals.data(), count, renderer.placed.data(), renderer.grid_points.data(),
                renderer.attributes.data());
  return count;
}

// Gives the grid's per-sample arrays their place in one zeroed allocation, the depth
// cleared to empty. Lane groups may reach up to LANES - 1 samples past the last sample.
void place_sample_arrays(MeshRenderer& renderer, std::size_t samples) {
  constexpr std::size_t ARRAYS = 5;
  constexpr std::size_t PAGE = 4096;
  constexpr std::size_t ARRAY_STEP = 512;
  constexpr std::size_t LINE = 64;
  const std::size_t pages = ((samples + LANES) * sizeof(float) + PAGE - 1) / PAGE;
  const std::size_t array_bytes = pages * PAGE + ARRAY_STEP;
  renderer.sample_storage.assign(ARRAYS * array_bytes + LINE, std::byte{0});
  std::byte* base = renderer.sample_storage.data();
  base += (LINE - reinterpret_cast<std::uintptr_t>(base) % LINE) % LINE;
  const auto array = [&](std::size_t k) { return base + k * array_bytes; };
  renderer.depth = reinterpret_cast<float*>(array(0));
  renderer.sample_draw = reinterpret_cast<std::uint32_t*>(array(1));
  renderer.sample_triangle = reinterpret_cast<std::uint32_t*>(array(2));
  for (std::size_t k = 0; k < 2; ++k) renderer.sample_weights[k] = reinterpret_cast<float*>(array(3 + k));
  std::fill_n(renderer.depth, samples + LANES, EMPTY_DEPTH);
}

}  // namespace

void begin_frame(MeshRenderer& renderer, std::uint32_t frame_width, std::uint32_t frame_height,
                 const Transform2& transform) {
  const std::uint32_t width = frame_width * 2;
  const std::uint32_t height = frame_height * 2;
  if (width != renderer.width || height != renderer.height) {
    renderer.width = width;
    renderer.height = height;
    place_sample_arrays(renderer, static_cast<std::size_t>(width) * height);
  } else {
    // Only what the last frame wrote can be dirty.
    clear_samples(renderer, renderer.written);
  }
  renderer.written = NO_SAMPLES;
  renderer.next_part_id = 1;
  renderer.transform = transform;
  renderer.draws.clear();
  renderer.draw_shading.clear();
  if (renderer.triangle_attributes.empty()) renderer.triangle_attributes.resize(1);
  renderer.triangle_count = 1;
}

void draw_mesh(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
               const Material& material, bool unlit, bool double_sided, float depth_bias) {
  const std::uint16_t part_id = renderer.next_part_id;
  if (renderer.next_part_id < MAX_PART_ID) ++renderer.next_part_id;
  const auto draw_tag = static_cast<std::uint32_t>(renderer.draws.size() + 1);
  renderer.draws.push_back({&mesh, placement, colour, material, unlit, double_sided, depth_bias, part_id});
  renderer.draw_shading.push_back(shading::shade_constants(colour, material, double_sided));

  const std::size_t vertex_count = project_vertices(renderer, mesh, placement, depth_bias);
  const FillTarget target{renderer.depth,
                          renderer.sample_draw,
                          renderer.sample_triangle,
                          {renderer.sample_weights[0], renderer.sample_weights[1]}};
  const MeshVertices vertices{renderer.placed.data(), renderer.grid_points.data(), renderer.attributes.data(),
                              vertex_count};
  const std::size_t room = static_cast<std::size_t>(renderer.triangle_count) + mesh.triangles.size();
  if (renderer.triangle_attributes.size() < room) renderer.triangle_attributes.resize(room);
  const auto fill_triangles = ZINDLE_PICK_COPY(fill_triangles);
  const FillProgress progress =
      fill_triangles(target, renderer.width, renderer.height, mesh, vertices, double_sided, draw_tag,
                     {renderer.written, renderer.triangle_count}, renderer.triangle_attributes.data());
  renderer.written = progress.written;
  renderer.triangle_count = progress.triangle_count;
}

void draw_mesh_default(MeshRenderer& renderer, const Mesh& mesh, const Transform3& placement, std::uint32_t colour,
                       bool double_sided, float depth_bias) {
  draw_mesh(renderer, mesh, placement, colour, DEFAULT_MATERIAL, false, double_sided, depth_bias);
}

}  // namespace zindle
