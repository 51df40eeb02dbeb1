// The bodies of the hot stages, included once by each stages_<set>.cpp, which first
// defines ZINDLE_STAGE_SET to the name of its instruction set (BASELINE, AVX2 or AVX512).
//
// Everything this file includes is built for every processor, as usual; only the stages
// below are built for the set, so the stage bodies include nothing themselves. Their
// helpers have internal linkage, so that no copy of one takes the place of another's at
// link time.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "canvas/pixmap.h"
#include "mesh3d/lanes.h"
#include "mesh3d/renderer.h"
#include "mesh3d/sample_grid.h"
#include "mesh3d/shade.h"
#include "mesh3d/stages.h"

#define ZINDLE_TARGET_BASELINE
#define ZINDLE_TARGET_AVX2 _Pragma("GCC target(\"avx2\")")
#define ZINDLE_TARGET_AVX512 _Pragma("GCC target(\"avx2,avx512f,avx512vl,avx512bw,avx512dq\")")
#define ZINDLE_TARGET_OF(set) ZINDLE_TARGET_##set
#define ZINDLE_TARGET(set) ZINDLE_TARGET_OF(set)

#pragma GCC push_options
ZINDLE_TARGET(ZINDLE_STAGE_SET)

namespace zindle {
namespace {

using namespace lanes;

constexpr InstructionSet SET = InstructionSet::ZINDLE_STAGE_SET;
constexpr bool WIDE = is_wide(SET);

}  // namespace
}  // namespace zindle

#include "mesh3d/draw_stages.h"
#include "mesh3d/resolve_stages.h"

namespace zindle {
namespace {

// The table of this set's stages.
constexpr RenderStages stage_entries() {
  return {project_vertices, fill_triangles, gather_corners, shade_strip, resolve_pixel_row, shade_samples};
}

}  // namespace
}  // namespace zindle

#pragma GCC pop_options
