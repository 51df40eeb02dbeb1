// The stages of resolving: interpolating and lighting the visible samples, gathering the
// samples contact shading compares, and folding each 2x2 block into a pixel with contact
// shading and premultiplied "over".
//
// One body for every instruction set: included by mesh3d/stage_bodies.h only, which
// includes all it uses first and gives SET and WIDE.
#pragma once

namespace zindle {
namespace {

using shading::LaneShadeConstants;

constexpr float INFINITE = std::numeric_limits<float>::infinity();

ZINDLE_ALWAYS_INLINE void shade_lane_groups(const LaneShadeConstants& k, const float* nx, const float* ny,
                                            const float* nz, const float* qx, const float* qy, const float* qz,
                                            std::uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; i += LANES) {
    const UintLanes packed = shading::shade<WIDE>(k, load_lanes(nx + i), load_lanes(ny + i), load_lanes(nz + i),
                                                  load_lanes(qx + i), load_lanes(qy + i), load_lanes(qz + i));
    std::memcpy(out + i, &packed, sizeof packed);
  }
}

// Sixteen samples at a time while more than eight remain, then at most one group of
// eight. The lighting is long chains of dependent operations, and sixteen lanes in flight
// instead of eight take a quarter to a third less time per sample. `factors` are the
// draw's in the form the sixteen lanes take.
template <class Sixteen, class Factors>
ZINDLE_ALWAYS_INLINE void shade_sixteens(const Factors& factors, const LaneShadeConstants& k, const float* nx,
                                         const float* ny, const float* nz, const float* qx, const float* qy,
                                         const float* qz, std::uint32_t* out, std::size_t count) {
  // A pair moves group by group: through memory as one object it would be spilled.
  const auto load = [](const float* p) {
    if constexpr (IS_PAIR<Sixteen>) {
      return Sixteen{load_lanes(p), load_lanes(p + LANES)};
    } else {
      Sixteen lanes;
      std::memcpy(&lanes, p, sizeof lanes);
      return lanes;
    }
  };
  std::size_t i = 0;
  for (; i + LANES < count; i += 2 * LANES) {
    const auto packed = shading::shade<true>(factors, load(nx + i), load(ny + i), load(nz + i), load(qx + i),
                                             load(qy + i), load(qz + i));
    if constexpr (IS_PAIR<Sixteen>) {
      std::memcpy(out + i, &packed.low, sizeof packed.low);
      std::memcpy(out + i + LANES, &packed.high, sizeof packed.high);
    } else {
      std::memcpy(out + i, &packed, sizeof packed);
    }
  }
  if (i < count) shade_lane_groups(k, nx + i, ny + i, nz + i, qx + i, qy + i, qz + i, out + i, count - i);
}

// The lighting is long chains of dependent operations, so that the AVX2 copy shades two
// groups of eight as a pair and the AVX-512 copy sixteen lanes in one register, the draw's
// factors broadcast from memory as they are used.
void shade_samples(const LaneShadeConstants& k, const float* nx, const float* ny, const float* nz, const float* qx,
                   const float* qy, const float* qz, std::uint32_t* out, std::size_t count) {
  if constexpr (SET == InstructionSet::AVX512) {
    shade_sixteens<SixteenFloats>(k.scalars, k, nx, ny, nz, qx, qy, qz, out, count);
  } else if constexpr (SET == InstructionSet::AVX2) {
    shade_sixteens<FloatPair>(k, k, nx, ny, nz, qx, qy, qz, out, count);
  } else {
    shade_lane_groups(k, nx, ny, nz, qx, qy, qz, out, count);
  }
}

ZINDLE_ALWAYS_INLINE UintLanes load_uint_lanes(const std::uint32_t* p) {
  UintLanes lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}

// Shades the samples in the pack, into `lit`, and writes their colours out.
void shade_pack(const LaneShadeConstants& k, SamplePack& pack, std::uint32_t* lit, std::uint32_t* colours) {
  shade_samples(k, pack.attributes[0], pack.attributes[1], pack.attributes[2], pack.attributes[3], pack.attributes[4],
                pack.attributes[5], lit, pack.count);
  for (std::uint32_t i = 0, count = pack.count; i < count; ++i) colours[pack.targets[i]] = lit[i];
  pack.count = 0;
}

// The eight lane groups' lanes l, for l = 0 to 5, each gathered into one group: the six
// attributes of eight samples, from each sample's six side by side.
ZINDLE_ALWAYS_INLINE void transpose_attributes(const FloatLanes (&samples)[LANES], float* out, std::size_t stride) {
  FloatLanes pairs[LANES];
  for (int p = 0; p < LANES; p += 2) {
    pairs[p] = __builtin_shufflevector(samples[p], samples[p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    pairs[p + 1] = __builtin_shufflevector(samples[p], samples[p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  FloatLanes quads[LANES];
  for (int q = 0; q < LANES; q += 4) {
    quads[q] = __builtin_shufflevector(pairs[q], pairs[q + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    quads[q + 1] = __builtin_shufflevector(pairs[q], pairs[q + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    quads[q + 2] = __builtin_shufflevector(pairs[q + 1], pairs[q + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    quads[q + 3] = __builtin_shufflevector(pairs[q + 1], pairs[q + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  const FloatLanes attributes[6] = {
      __builtin_shufflevector(quads[0], quads[4], 0, 1, 2, 3, 8, 9, 10, 11),
      __builtin_shufflevector(quads[1], quads[5], 0, 1, 2, 3, 8, 9, 10, 11),
      __builtin_shufflevector(quads[2], quads[6], 0, 1, 2, 3, 8, 9, 10, 11),
      __builtin_shufflevector(quads[3], quads[7], 0, 1, 2, 3, 8, 9, 10, 11),
      __builtin_shufflevector(quads[0], quads[4], 4, 5, 6, 7, 12, 13, 14, 15),
      __builtin_shufflevector(quads[1], quads[5], 4, 5, 6, 7, 12, 13, 14, 15),
  };
  for (int k = 0; k < 6; ++k) std::memcpy(out + k * stride, &attributes[k], sizeof attributes[k]);
}

// Interpolates the normal and model position of the covered samples of grid indices first
// to end, from the winning triangle's corners and the weights the fill kept, into the
// renderer's row attributes (entry i - first); a whole lane group at a time, groups with
// none covered passed over. Each value is wa a + wb b + wc c, evaluated as the fill's rules
// evaluate it.
ZINDLE_ALWAYS_INLINE void interpolate_row(MeshRenderer& renderer, std::size_t first, std::size_t end) {
  SampleGrid& grid = *renderer.grid;
  const TriangleAttributes* triangles = grid.triangle_attributes.data();
  float* out = grid.row_attributes.data();
  const std::size_t stride = row_attribute_stride(renderer);
  for (std::size_t i = first; i < end; i += LANES) {
    const IntLanes covered = not_equal<WIDE>(load_uint_lanes(grid.sample_draw + i), 0u);
    if (!any_lane<WIDE>(covered)) continue;
    // An uncovered lane's triangle and weights are stale but valid: every triangle entry
    // ever kept is below the count of a vector that only grows, and new storage is zero.
    // Its attributes come out meaningless and are never read.
    const std::uint32_t* triangle = grid.sample_triangle + i;
    const float* wa = grid.sample_weights[0] + i;
    const float* wb = grid.sample_weights[1] + i;
    const FloatLanes wc = 1.0f - load_lanes(wa) - load_lanes(wb);
    if constexpr (WIDE) {
      FloatLanes samples[LANES];
      for (int l = 0; l < LANES; ++l) {
        const auto& corners = triangles[triangle[l]].corners;
        samples[l] = wa[l] * load_lanes(corners[0]) + wb[l] * load_lanes(corners[1]) + wc[l] * load_lanes(corners[2]);
      }
      transpose_attributes(samples, out + (i - first), stride);
    } else {
      for (int l = 0; l < LANES; ++l) {
        const TriangleAttributes& t = triangles[triangle[l]];
        for (int k = 0; k < 6; ++k) {
          out[k * stride + (i - first) + l] =
              wa[l] * t.corners[0][k] + wb[l] * t.corners[1][k] + wc[l] * t.corners[2][k];
        }
      }
    }
  }
}

// Shades a lit run, whose attributes are the row's from entry row_entry: its whole lane
// groups at once, the rest into the draw's pack, which is shaded when it fills up or the
// strip ends. Runs are often short, so this spends far fewer lanes than rounding every run
// up to a whole group.
ZINDLE_ALWAYS_INLINE void shade_lit_run(MeshRenderer& renderer, const SampleRun& run, std::size_t row_entry,
                                        std::uint32_t* colours, std::uint32_t target) {
  SampleGrid& grid = *renderer.grid;
  const LaneShadeConstants& k = grid.lane_shading[run.draw];
  const float* attributes = grid.row_attributes.data() + row_entry;
  const std::size_t stride = row_attribute_stride(renderer);
  const auto attribute = [&](int a, std::size_t i) { return attributes + a * stride + i; };
  const std::uint32_t whole = run.count & ~std::uint32_t{LANES - 1};
  if (whole != 0) {
    shade_samples(k, attribute(0, 0), attribute(1, 0), attribute(2, 0), attribute(3, 0), attribute(4, 0),
                  attribute(5, 0), colours + target, whole);
  }
  if (whole == run.count) return;
  SamplePack& pack = grid.sample_packs[run.draw];
  const std::uint32_t held = pack.count;
  if (held == 0) grid.packed_draws.push_back(run.draw);
  // A whole lane group is copied: the pack has room for a group past its capacity, the
  // row's attributes are interpolated in whole groups, and what lies beyond the run is
  // never written out.
  for (int a = 0; a < 6; ++a) {
    const FloatLanes values = load_lanes(attribute(a, whole));
    std::memcpy(pack.attributes[a] + held, &values, sizeof values);
  }
  const UintLanes targets = target + whole + UintLanes{0, 1, 2, 3, 4, 5, 6, 7};
  std::memcpy(pack.targets + held, &targets, sizeof targets);
  pack.count = held + run.count - whole;
  if (pack.count >= PACK_CAPACITY) shade_pack(k, pack, grid.pack_colours, colours);
}

// Lights the covered samples of grid row y, columns strip.x0 to x1, into the strip's
// colours (uncovered samples are left alone).
void shade_row(MeshRenderer& renderer, std::int32_t y, std::int32_t x1, const StripColours& strip) {
  SampleGrid& grid = *renderer.grid;
  const std::size_t row = static_cast<std::size_t>(y) * renderer.width;
  const std::uint32_t* draws = grid.sample_draw;
  // Entry of grid index i in the strip's colours.
  const std::size_t offset = static_cast<std::size_t>(y - strip.y0) * strip.span - row - strip.x0;
  interpolate_row(renderer, row + strip.x0, row + x1);
  for (std::size_t i = row + strip.x0, end = row + x1; i < end;) {
    const std::uint32_t tag = draws[i];
    const std::size_t first = i;
    // A lane group at a time; the grid's arrays reach a lane group past their last sample.
    for (;;) {
      const IntLanes differs = not_equal<WIDE>(load_uint_lanes(draws + i), tag);
      if (!any_lane<WIDE>(differs) && i + LANES < end) {
        i += LANES;
        continue;
      }
      const std::uint32_t bits = lane_bits<WIDE>(differs);
      i = std::min(i + (bits != 0 ? std::countr_zero(bits) : LANES), end);
      break;
    }
    if (tag == 0) continue;
    const SampleRun run{tag - 1, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(i - first)};
    if (renderer.draws[run.draw].unlit) {
      const std::uint32_t colour = (renderer.draws[run.draw].colour & 0x00FFFFFFu) | 0xFF000000u;
      std::fill_n(strip.colours + (first + offset), run.count, colour);
    } else {
      shade_lit_run(renderer, run, first - (row + strip.x0), strip.colours, static_cast<std::uint32_t>(first + offset));
    }
  }
}

// Lights sample rows y0 to y1 into the strip's colours, then the samples left in packs.
void shade_strip(MeshRenderer& renderer, std::int32_t y1, std::int32_t x1, const StripColours& strip) {
  SampleGrid& grid = *renderer.grid;
  for (std::int32_t y = strip.y0; y < y1; ++y) shade_row(renderer, y, x1, strip);
  for (const std::uint32_t draw : grid.packed_draws) {
    SamplePack& pack = grid.sample_packs[draw];
    if (pack.count != 0) shade_pack(grid.lane_shading[draw], pack, grid.pack_colours, strip.colours);
  }
  grid.packed_draws.clear();
}

struct ContactStep {
  std::int32_t distance;
  float bias;
  float weight;
};

constexpr ContactStep CONTACT_STEPS[2] = {{4, 0.8f, 1.0f}, {10, 1.4f, 0.65f}};
constexpr std::int32_t CONTACT_DIRECTIONS[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                                   {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// How much to darken a block whose top-left sample is (x, y): nearer different parts
// close beside it shade it by up to 24 %.
float contact_factor(const MeshRenderer& renderer, std::int32_t x, std::int32_t y) {
  const SampleGrid& grid = *renderer.grid;
  const std::size_t width = renderer.width;
  const std::size_t origin = static_cast<std::size_t>(y) * width + x;
  const float z0 = grid.depth[origin];
  if (!std::isfinite(z0)) return 1.0f;
  const std::uint32_t id0 = part_of(grid.sample_draw[origin]);
  // Away from the grid's edges every neighbour exists; only there are bounds checked.
  const bool inside = x >= CONTACT_REACH && y >= CONTACT_REACH &&
                      x + CONTACT_REACH < static_cast<std::int32_t>(renderer.width) &&
                      y + CONTACT_REACH < static_cast<std::int32_t>(renderer.height);
  float sum = 0.0f;
  for (const auto& direction : CONTACT_DIRECTIONS) {
    for (const ContactStep& step : CONTACT_STEPS) {
      const std::int32_t nx = x + step.distance * direction[0];
      const std::int32_t ny = y + step.distance * direction[1];
      if (!inside && (nx < 0 || ny < 0 || nx >= static_cast<std::int32_t>(renderer.width) ||
                      ny >= static_cast<std::int32_t>(renderer.height))) {
        continue;
      }
      const std::size_t n = static_cast<std::size_t>(ny) * width + nx;
      const float zn = grid.depth[n];
      if (!std::isfinite(zn) || part_of(grid.sample_draw[n]) == id0) continue;
      const float d = zn - z0 - step.bias;
      if (d > 0.0f) sum += std::min(d / 3.0f, 1.0f) * step.weight;
    }
  }
  return 1.0f - 0.24f * std::min(sum / 13.2f, 1.0f);
}

// Every other one of the 16 consecutive 32-bit values at p, from p[FIRST]. The baseline
// copy picks them from 16-byte quarters: GCC moves the lanes of a shuffle across two
// 32-byte vectors one by one through memory.
template <int FIRST, class Lanes, class T>
ZINDLE_ALWAYS_INLINE Lanes alternate_lanes(const T* p) {
  if constexpr (WIDE) {
    Lanes low;
    Lanes high;
    std::memcpy(&low, p, sizeof low);
    std::memcpy(&high, p + LANES, sizeof high);
    return __builtin_shufflevector(low, high, FIRST, FIRST + 2, FIRST + 4, FIRST + 6, FIRST + 8, FIRST + 10, FIRST + 12,
                                   FIRST + 14);
  } else {
    HalfLanes<Lanes> quarters[4];
    std::memcpy(quarters, p, sizeof quarters);
    return join_halves<Lanes>(
        __builtin_shufflevector(quarters[0], quarters[1], FIRST, FIRST + 2, FIRST + 4, FIRST + 6),
        __builtin_shufflevector(quarters[2], quarters[3], FIRST, FIRST + 2, FIRST + 4, FIRST + 6));
  }
}

ZINDLE_ALWAYS_INLINE UintLanes min_lanes(UintLanes a, std::uint32_t b) {
  return select<WIDE>(less<WIDE>(a, b), a, UintLanes{} + b);
}

// Copies the depth and part id of the top-left sample of every block in rows row0 to row1,
// columns col0 to col1, into the corner grid, one entry per pixel: contact shading reads
// only those samples, and there eight neighbouring blocks lie side by side. A depth that is
// not finite is kept as -inf: as a neighbour's it then never counts (the difference is -inf
// or NaN), and a block with one keeps its colour either way.
void gather_corners(MeshRenderer& renderer, std::int32_t row0, std::int32_t row1, std::int32_t col0,
                    std::int32_t col1) {
  SampleGrid& grid = *renderer.grid;
  const std::size_t columns = renderer.width / 2;
  for (std::int32_t row = row0; row < row1; ++row) {
    const std::size_t top_row = static_cast<std::size_t>(2 * row) * renderer.width;
    const float* depth = &grid.depth[top_row];
    const std::uint32_t* draws = &grid.sample_draw[top_row];
    float* corner_depth = &grid.corner_depth[static_cast<std::size_t>(row) * columns];
    std::uint32_t* corner_part = &grid.corner_part[static_cast<std::size_t>(row) * columns];
    // Whole lane groups: past the row's end they read the odd sample row below and write
    // entries that are never read or are written again later.
    for (std::int32_t col = col0; col < col1; col += LANES) {
      FloatLanes z = alternate_lanes<0, FloatLanes>(depth + 2 * col);
      z = select<WIDE>(less<WIDE>(absolute(z), INFINITE), z, FloatLanes{} - INFINITE);
      const UintLanes part = min_lanes(alternate_lanes<0, UintLanes>(draws + 2 * col), MAX_PART_ID);
      std::memcpy(corner_depth + col, &z, sizeof z);
      std::memcpy(corner_part + col, &part, sizeof part);
    }
  }
}

// contact_factor for the eight blocks (col + l, row), l = 0 ... 7, all far enough from the
// grid's edges that every neighbour exists, from the corner grid. Each lane sums its terms
// in the same order as contact_factor, adding 0 for a term that does not count, so the
// results are the same to the bit.
ZINDLE_ALWAYS_INLINE FloatLanes contact_factors(const MeshRenderer& renderer, std::int32_t col, std::int32_t row) {
  const SampleGrid& grid = *renderer.grid;
  const std::size_t columns = renderer.width / 2;
  const std::size_t origin = static_cast<std::size_t>(row) * columns + col;
  const float* depth = grid.corner_depth.data();
  const std::uint32_t* parts = grid.corner_part.data();
  const FloatLanes z0 = load_lanes(depth + origin);
  const UintLanes id0 = load_uint_lanes(parts + origin);
  FloatLanes sum = FloatLanes{} + 0.0f;
  // Unrolled, every step's offset is a multiple of the row's length plus a constant.
#pragma GCC unroll 8
  for (const auto& direction : CONTACT_DIRECTIONS) {
#pragma GCC unroll 2
    for (const ContactStep& step : CONTACT_STEPS) {
      // Steps are whole blocks: the distances are even.
      const std::int32_t blocks = step.distance / 2;
      const std::size_t n =
          origin + static_cast<std::ptrdiff_t>(blocks * direction[1]) * columns + blocks * direction[0];
      const IntLanes same = equal<WIDE>(load_uint_lanes(parts + n), id0);
      // Where every lane sees its own part, no term counts, and the sum (never -0) stays.
      if (all_lanes<WIDE>(same)) continue;
      const FloatLanes zn = load_lanes(depth + n);
      const FloatLanes d = zn - z0 - step.bias;
      const FloatLanes term = select<WIDE>(less<WIDE>(d / 3.0f, 1.0f), d / 3.0f, FloatLanes{} + 1.0f) * step.weight;
      const IntLanes counts = ~same & greater<WIDE>(d, 0.0f);
      sum += select<WIDE>(counts, term, FloatLanes{} + 0.0f);
    }
  }
  const FloatLanes scaled = sum / 13.2f;
  const FloatLanes factor = 1.0f - 0.24f * select<WIDE>(less<WIDE>(scaled, 1.0f), scaled, FloatLanes{} + 1.0f);
  return select<WIDE>(less<WIDE>(absolute(z0), INFINITE), factor, FloatLanes{} + 1.0f);
}

// One 2x2 block folded into its pixel: `covered` of its samples are (opaque and) covered,
// with these channel sums; darken applies when three or four are.
void fold_block(std::uint8_t* pixel, std::uint32_t covered, const std::uint32_t sums[3], float darken) {
  if (covered == 0) return;
  const std::uint32_t coverage = (covered * 255 + 2) >> 2;
  const float factor = covered >= 3 ? darken : 1.0f;
  if (coverage == 255) {
    for (int k = 0; k < 3; ++k) {
      const float value = static_cast<float>((sums[k] + 2) >> 2) * factor;
      pixel[k] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }
    pixel[3] = 255;
    return;
  }
  const std::uint32_t keep = 255 - coverage;
  for (int k = 0; k < 3; ++k) {
    const auto own = static_cast<std::uint32_t>(static_cast<float>((sums[k] + 2) >> 2) * factor);
    pixel[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, own + pixel[k] * keep / 255));
  }
  pixel[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, coverage + pixel[3] * keep / 255));
}

// Where a row of blocks finds its samples: the grid index of its top-left sample column 0
// is top_row, and `colours` holds the two sample rows' lit colours from sample column 2
// col0, `span` samples each.
struct BlockRow {
  std::size_t top_row;
  const std::uint32_t* colours;
  std::size_t span;
  std::int32_t col0;
};

// Folds the block at col one sample at a time.
void fold_block_at(const MeshRenderer& renderer, const BlockRow& blocks, std::uint8_t* out, std::int32_t col,
                   std::int32_t row) {
  const SampleGrid& grid = *renderer.grid;
  const std::size_t x = 2 * static_cast<std::size_t>(col);
  const std::size_t local = 2 * static_cast<std::size_t>(col - blocks.col0);
  const std::size_t samples[4] = {blocks.top_row + x, blocks.top_row + x + 1, blocks.top_row + renderer.width + x,
                                  blocks.top_row + renderer.width + x + 1};
  const std::size_t at[4] = {local, local + 1, blocks.span + local, blocks.span + local + 1};
  std::uint32_t covered = 0;
  std::uint32_t sums[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    if (grid.sample_draw[samples[k]] == 0) continue;
    ++covered;
    const std::uint32_t sample = blocks.colours[at[k]];
    sums[0] += sample & 0xFFu;
    sums[1] += (sample >> 8) & 0xFFu;
    sums[2] += (sample >> 16) & 0xFFu;
  }
  const float darken = covered >= 3 ? contact_factor(renderer, 2 * col, 2 * row) : 1.0f;
  fold_block(out + static_cast<std::size_t>(col) * 4, covered, sums, darken);
}

// 16 consecutive 32-bit values split into the even and the odd ones.
template <class Lanes, class T>
ZINDLE_ALWAYS_INLINE void load_pairs(const T* p, Lanes& even, Lanes& odd) {
  even = alternate_lanes<0, Lanes>(p);
  odd = alternate_lanes<1, Lanes>(p);
}

// x / 255 for 0 <= x <= 255 * 255, exactly.
ZINDLE_ALWAYS_INLINE UintLanes divide_by_255(UintLanes x) { return (x * 32897u) >> 23; }

// Folds one row of 2x2 blocks, eight at a time where eight fit in the frame, with the same
// arithmetic as fold_block in every lane.
void resolve_pixel_row(const MeshRenderer& renderer, canvas::Pixmap& frame, std::int32_t row, std::int32_t col0,
                       std::int32_t col1, const std::uint32_t* colours, std::size_t span) {
  const SampleGrid& grid = *renderer.grid;
  std::uint8_t* out = frame.row(row);
  const BlockRow blocks{static_cast<std::size_t>(2 * row) * renderer.width, colours, span, col0};
  const auto width = static_cast<std::int32_t>(renderer.width);
  const bool rows_inside =
      2 * row >= CONTACT_REACH && 2 * row + CONTACT_REACH < static_cast<std::int32_t>(renderer.height);
  // A group may reach past col1 where the frame is wide enough: beyond the written
  // rectangle every sample is empty, so those blocks keep their pixels.
  const std::int32_t last_group = std::min(col1, frame.width - LANES + 1);
  std::int32_t col = col0;
  for (; col < last_group; col += LANES) {
    const std::size_t x = 2 * static_cast<std::size_t>(col);
    const std::size_t local = 2 * static_cast<std::size_t>(col - col0);
    const std::uint32_t* top = &grid.sample_draw[blocks.top_row + x];
    const std::uint32_t* bottom = top + renderer.width;
    // Around the figure whole groups are empty: one test of their 32 samples passes them.
    const UintLanes drawn =
        load_uint_lanes(top) | load_uint_lanes(top + LANES) | load_uint_lanes(bottom) | load_uint_lanes(bottom + LANES);
    if (!any_lane<WIDE>(reinterpret_cast<IntLanes>(drawn))) continue;
    UintLanes draws[4];
    UintLanes samples[4];
    load_pairs(top, draws[0], draws[1]);
    load_pairs(bottom, draws[2], draws[3]);
    load_pairs(colours + local, samples[0], samples[1]);
    load_pairs(colours + span + local, samples[2], samples[3]);
    // Red and blue are summed side by side in 16-bit halves: four bytes cannot carry over.
    UintLanes covered = UintLanes{} + 0u;
    UintLanes red_blue = UintLanes{} + 0u;
    UintLanes green = UintLanes{} + 0u;
    for (int k = 0; k < 4; ++k) {
      const auto mask = reinterpret_cast<UintLanes>(not_equal<WIDE>(draws[k], 0u));
      covered -= mask;
      const UintLanes sample = samples[k] & mask;
      red_blue += sample & 0x00FF00FFu;
      green += (sample >> 8) & 0xFFu;
    }
    const UintLanes sums[3] = {red_blue & 0xFFFFu, green, red_blue >> 16};
    const IntLanes dark = not_less<WIDE>(covered, 3u);
    FloatLanes darken = FloatLanes{} + 1.0f;
    if (any_lane<WIDE>(dark)) {
      // The lanes read 16 samples from each neighbour: all must lie in the grid.
      const auto sx = static_cast<std::int32_t>(x);
      if (rows_inside && sx >= CONTACT_REACH && sx + 2 * LANES + CONTACT_REACH <= width) {
        darken = select<WIDE>(dark, contact_factors(renderer, col, row), darken);
      } else {
        for (int l = 0; l < LANES; ++l) {
          if (dark[l]) darken[l] = contact_factor(renderer, sx + 2 * l, 2 * row);
        }
      }
    }
    // darken lies in [0.76, 1], so a mean byte times it stays in [0, 255]: fold_block's clamp
    // of a fully covered block never bites, and the blend below gives such a block (keep 0)
    // its own colour and an empty one (keep 255) the old pixel, exactly.
    UintLanes own[3];
    for (int c = 0; c < 3; ++c) {
      const FloatLanes value =
          __builtin_convertvector(reinterpret_cast<IntLanes>((sums[c] + 2u) >> 2), FloatLanes) * darken;
      own[c] = reinterpret_cast<UintLanes>(__builtin_convertvector(value, IntLanes));
    }
    UintLanes result;
    if (!any_lane<WIDE>(not_equal<WIDE>(covered, 4u))) {
      result = own[0] | own[1] << 8 | own[2] << 16 | 0xFF000000u;
    } else {
      UintLanes old;
      std::memcpy(&old, out + static_cast<std::size_t>(col) * 4, sizeof old);
      const UintLanes coverage = (covered * 255u + 2u) >> 2;
      const UintLanes keep = 255u - coverage;
      result = min_lanes(coverage + divide_by_255((old >> 24) * keep), 255u) << 24;
      for (int c = 0; c < 3; ++c) {
        result |= min_lanes(own[c] + divide_by_255(((old >> (8 * c)) & 0xFFu) * keep), 255u) << (8 * c);
      }
    }
    std::memcpy(out + static_cast<std::size_t>(col) * 4, &result, sizeof result);
  }
  for (; col < col1; ++col) fold_block_at(renderer, blocks, out, col, row);
}

}  // namespace
}  // namespace zindle
