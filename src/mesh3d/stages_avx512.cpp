// The hot stages for processors with AVX-512 (F, VL, BW and DQ).
#include "mesh3d/lanes.h"

#if ZINDLE_MULTIVERSION
#define ZINDLE_STAGE_SET AVX512
#include "mesh3d/stage_bodies.h"

namespace zindle {
const RenderStages AVX512_STAGES = stage_entries();
}  // namespace zindle
#endif
