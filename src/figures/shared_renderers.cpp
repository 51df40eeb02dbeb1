#include "figures/shared_renderers.h"

#include <map>
#include <utility>

namespace zindle {
namespace {

using FrameSize = std::pair<std::uint32_t, std::uint32_t>;

// Where each size's renderer is: in a kit, or kept here while no kit holds it.
struct SharedRenderer {
  FigureKit* holder = nullptr;
  MeshRenderer kept;
};

std::map<FrameSize, SharedRenderer>& shared_renderers() {
  static std::map<FrameSize, SharedRenderer> renderers;
  return renderers;
}

}  // namespace

void take_shared_renderer(FigureKit& kit, std::uint32_t width, std::uint32_t height) {
  auto& renderers = shared_renderers();
  SharedRenderer& wanted = renderers[{width, height}];
  if (wanted.holder == &kit) return;
  return_shared_renderer(kit);  // the one it holds for another size, if any
  if (wanted.holder) {
    kit.renderer = std::move(wanted.holder->renderer);
    wanted.holder->renderer = MeshRenderer();
  } else {
    kit.renderer = std::move(wanted.kept);
    wanted.kept = MeshRenderer();
  }
  wanted.holder = &kit;
}

void return_shared_renderer(FigureKit& kit) {
  for (auto& [size, shared] : shared_renderers()) {
    if (shared.holder != &kit) continue;
    shared.kept = std::move(kit.renderer);
    kit.renderer = MeshRenderer();
    shared.holder = nullptr;
  }
}

}  // namespace zindle
