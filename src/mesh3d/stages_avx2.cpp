// The hot stages for processors with AVX2.
#include "mesh3d/lanes.h"

#if ZINDLE_MULTIVERSION
#define ZINDLE_STAGE_SET AVX2
#include "mesh3d/stage_bodies.h"

namespace zindle {
const RenderStages AVX2_STAGES = stage_entries();
}  // namespace zindle
#endif
