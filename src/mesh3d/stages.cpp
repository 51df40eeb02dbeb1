/*
 * Asks the processor once which instruction set it supports and keeps the answer, the set in use
 * and that set's stage table together in one function-local static. The first call that needs the
 * choice fills it in, and a limit later rewrites set and table as a pair. Without
 * ZINDLE_MULTIVERSION both the query and the lookup end at the baseline.
 */
#include "mesh3d/stages.h"

#include <algorithm>

namespace zindle {
namespace {

InstructionSet supported_instruction_set() {
#if ZINDLE_MULTIVERSION
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq")) {
    return InstructionSet::AVX512;
  }
  if (__builtin_cpu_supports("avx2")) return InstructionSet::AVX2;
#endif
  return InstructionSet::BASELINE;
}

// The set the processor supports, asked of it once, and the set chosen (at most that)
// with its stages.
struct StageChoice {
  InstructionSet supported;
  InstructionSet chosen;
  const RenderStages* stages;
};

StageChoice make_choice() {
  const InstructionSet supported = supported_instruction_set();
  return {supported, supported, &stages_for(supported)};
}

StageChoice& stage_choice() {
  static StageChoice choice = make_choice();
  return choice;
}

}  // namespace

InstructionSet instruction_set() { return stage_choice().chosen; }

void limit_instruction_set(InstructionSet highest) {
  StageChoice& choice = stage_choice();
  // Measured against the supported set, not the last choice, so a later, higher limit can raise it
  // again.
  choice.chosen = std::min(choice.supported, highest);
  choice.stages = &stages_for(choice.chosen);
}

const RenderStages& render_stages() { return *stage_choice().stages; }

const RenderStages& stages_for(InstructionSet set) {
  switch (set) {
#if ZINDLE_MULTIVERSION
    case InstructionSet::AVX512: return AVX512_STAGES;
    case InstructionSet::AVX2: return AVX2_STAGES;
#endif
    default: return BASELINE_STAGES;
  }
}

}  // namespace zindle
