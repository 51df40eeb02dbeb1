// The stages of a draw: the vertex stage, culling and the triangle fill. Drawing keeps, per
// sample, the depth, the winning draw and triangle and the sample's weights, and per
// filled triangle its corners' normals and model positions; resolving interpolates and
// lights each visible sample once.
//
// One body for every instruction set: included by mesh3d/stage_bodies.h only, which
// includes all it uses first and gives SET and WIDE.
#pragma once

namespace zindle {
namespace {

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
template <class Lanes, class T>
ZINDLE_ALWAYS_INLINE Lanes load_at(const T* array, LanePlaces at) {
  Lanes lanes;
  if (at.contiguous) {
    std::memcpy(&lanes, &array[at.first], sizeof lanes);
    return lanes;
  }
  HalfLanes<Lanes> low;
  HalfLanes<Lanes> high;
  std::memcpy(&low, &array[at.first], sizeof low);
  std::memcpy(&high, &array[at.second], sizeof high);
  if constexpr (WIDE) return join<Lanes>(low, high);
  return join_halves<Lanes>(low, high);
}

template <class Lanes, class T>
ZINDLE_ALWAYS_INLINE void store_at(T* array, LanePlaces at, const Lanes& lanes, bool second_half) {
  if (at.contiguous) {
    std::memcpy(&array[at.first], &lanes, sizeof lanes);
    return;
  }
  const SplitLanes<Lanes> halves = split(lanes);
  std::memcpy(&array[at.first], &halves.low, sizeof halves.low);
  if (second_half) std::memcpy(&array[at.second], &halves.high, sizeof halves.high);
}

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
ZINDLE_ALWAYS_INLINE void fill_lanes(const FillTarget& target, const FillTriangle& t, FloatLanes px, FloatLanes py,
                                     IntLanes in_box, LanePlaces at, bool second_half) {
  const LaneTest test = test_lanes(t, px, py);
  const FloatLanes depth = load_at<FloatLanes>(target.depth, at);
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
  if (!any_lane<WIDE>(write)) return;
  const IntLanes old_draw = load_at<IntLanes>(target.draw, at);
  const IntLanes old_triangle = load_at<IntLanes>(target.triangle, at);
  const FloatLanes old_wa = load_at<FloatLanes>(target.weights[0], at);
  const FloatLanes old_wb = load_at<FloatLanes>(target.weights[1], at);
  store_at(target.depth, at, select<WIDE>(write, test.z, depth), second_half);
  store_at(target.draw, at, select<WIDE>(write, draw_tag, old_draw), second_half);
  store_at(target.triangle, at, select<WIDE>(write, triangle, old_triangle), second_half);
  store_at(target.weights[0], at, select<WIDE>(write, test.wa, old_wa), second_half);
  store_at(target.weights[1], at, select<WIDE>(write, test.wb, old_wb), second_half);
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

// Out of line: it runs once per wide triangle, and inlined, its registers would crowd
// those of the fill's row loop.
[[gnu::noinline]] RowSpans row_spans(const FillTriangle& t, const SampleRect& box) {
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
// registers would crowd theirs. It takes the triangle by reference, so that its caller
// puts it in memory only on the way here; the loop works on its own copy, since a
// reference could alias the grid's floats for all the compiler knows, and every store
// would reload it.
[[gnu::noinline]] void fill_wide_triangle(const FillTarget& fill_target, std::size_t width,
                                          const FillTriangle& triangle, const SampleRect& triangle_box) {
  const FillTarget target = fill_target;
  const FillTriangle t = triangle;
  const SampleRect box = triangle_box;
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
      fill_lanes(target, t, px, FloatLanes{} + py, less<WIDE>(columns, x1), {first, first + 4, true}, true);
    }
  }
}

// Fills one triangle's box, eight lanes at a time from its left edge (unaligned: fewest
// groups). Lanes outside the box are computed but keep what they held. A box at most four
// samples wide is filled two rows at a time, which halves the work for the many tiny
// triangles of small parts.
ZINDLE_ALWAYS_INLINE void fill_triangle(const FillTarget& target, std::size_t width, const FillTriangle t,
                                        const SampleRect box) {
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
      fill_lanes(target, t, px, py, columns_in & less<WIDE>(rows, box.y1),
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
      fill_lanes(target, t, px, FloatLanes{} + (static_cast<float>(y) + 0.5f), columns_in, {first, first + 4, true},
                 true);
    }
    return;
  }
  // Through memory only here: the small boxes above keep the triangle in registers.
  const FillTriangle copy = t;
  const SampleRect box_copy = box;
  fill_wide_triangle(target, width, copy, box_copy);
}

// The vertex's attributes as a lane group; the two lanes past them hold whatever follows,
// which the vertex scratch has room for.
void copy_corner(float* corner, const VertexAttributes* attributes, std::uint32_t vertex) {
  std::memcpy(corner, reinterpret_cast<const float*>(attributes + vertex), LANES * sizeof(float));
}

FillProgress fill_triangles(const FillTarget target, std::uint32_t grid_width, std::uint32_t grid_height,
                            const Mesh& mesh, const MeshVertices vertices, bool double_sided, std::uint32_t draw_tag,
                            FillProgress progress, TriangleAttributes* __restrict triangles) {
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
    fill_triangle(target, width, {a, b, c, area, draw_tag, triangle}, box);
  }
  return progress;
}

// Eight vertices at a time while eight remain. Each lane does the scalar path's operations
// in the same order, so both give the same bits.
void project_vertices(const VertexStage& stage, const Vec3* positions, const Vec3* mesh_normals, std::size_t end,
                      PlacedPoint* __restrict placed, GridPoint* __restrict points,
                      VertexAttributes* __restrict attributes) {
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
    const FloatLanes len = square_root(ux * ux + uy * uy + uz * uz);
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

}  // namespace
}  // namespace zindle
