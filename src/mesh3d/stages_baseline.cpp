// The hot stages for every processor.
#define ZINDLE_STAGE_SET BASELINE
#include "mesh3d/stage_bodies.h"

namespace zindle {
const RenderStages BASELINE_STAGES = stage_entries();
}  // namespace zindle
