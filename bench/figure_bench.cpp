// A figure's draw per mood at display scale 1 (170 x 192) and 2 (340 x 384): the whole draw
// as a pet frame calls it, its 3D part alone (begin_frame, the draws, resolve), and that
// 3D part through the plain reference renderer. Goal: median <= 0.5 ms at s = 1 and
// <= 1.5 ms at s = 2 for the whole draw.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "figures/figure_kit.h"
#include "figures/pose.h"
#include "support/mesh_reference.h"

namespace zindle {
namespace {

// The three figures.
const char* const FIGURES[] = {"zindlemesh", "dedovureda", "zivuruda"};
// Each name must be one that mood_from_name knows, because make_scene dereferences the result
// without a check.
const char* const MOODS[] = {"idle", "working", "question", "error", "happy", "done", "sneaky"};
// A fixed moment, so every iteration draws the same pose and the timings of different runs
// compare.
constexpr double TIME = 1.3;

struct Scene {
  std::unique_ptr<Skin> skin;
  canvas::Pixmap frame;
  Pose pose;
  Mood mood;
  Transform2 transform;
};

// Sizes are rounded up so that a fractional scale would not cut off the last partial pixel column
// or row. The initialisers follow the field order of Scene.
Scene make_scene(const char* figure, const char* mood, float scale) {
  Scene scene{create_skin(figure, false),
              *canvas::create_pixmap(static_cast<std::int32_t>(std::ceil(PET_LOGICAL_WIDTH * scale)),
                                     static_cast<std::int32_t>(std::ceil(PET_LOGICAL_HEIGHT * scale))),
              pose_for_mood(*mood_from_name(mood), TIME, TIME),
              figure_mood(*mood_from_name(mood)),
              {}};
  // Filled in last because it needs the skin and the pose that the initialiser has just created.
  scene.transform = figure_transform(scale, scene.skin->x_offset(), scene.pose);
  return scene;
}

void draw(Scene& scene) {
  DrawTarget target{scene.frame, scene.transform, FIGURE_SCALE};
  scene.skin->before_frame();
  scene.skin->draw(target, scene.mood, scene.pose, TIME);
}

// The scene is built before the loop, so creating the skin and the pixmap is not timed;
// before_frame is, as part of draw.
void figure_draw(benchmark::State& state, const char* figure, const char* mood, float scale) {
  Scene scene = make_scene(figure, mood, scale);
  for (auto _ : state) {
    draw(scene);
    benchmark::DoNotOptimize(scene.frame.pixels.data());
  }
}

// The recorded 3D draws of one frame, replayed through the fast renderer.
void figure_3d(benchmark::State& state, const char* figure, const char* mood, float scale) {
  Scene scene = make_scene(figure, mood, scale);
  // One full draw leaves the frame's mesh calls in renderer.draws, which the loop then replays.
  draw(scene);
  // A cast to a reference throws std::bad_cast if the skin is not a KitFigure, so every entry of
  // FIGURES has to be one.
  MeshRenderer& renderer = dynamic_cast<KitFigure&>(*scene.skin).kit().renderer;
  // Copied because the replay runs through the very renderer that owns this list. The copy holds
  // pointers to the meshes, not the meshes themselves.
  const std::vector<DrawCall> draws = renderer.draws;
  for (auto _ : state) {
    begin_frame(renderer, static_cast<std::uint32_t>(scene.frame.width), static_cast<std::uint32_t>(scene.frame.height),
                scene.transform);
    for (const DrawCall& call : draws) {
      draw_mesh(renderer, *call.mesh, call.placement, call.colour, call.material, call.unlit, call.double_sided,
                call.depth_bias);
    }
    resolve(renderer, scene.frame);
    benchmark::DoNotOptimize(scene.frame.pixels.data());
  }
}

void figure_3d_reference(benchmark::State& state, const char* figure, const char* mood, float scale) {
  Scene scene = make_scene(figure, mood, scale);
  draw(scene);
  // No copy here: the replay only reads this renderer and draws into the separate one, plain.
  const MeshRenderer& recorded = dynamic_cast<KitFigure&>(*scene.skin).kit().renderer;
  reference::Renderer plain;
  for (auto _ : state) {
    reference::replay(recorded, plain);
    reference::resolve(plain, scene.frame);
    benchmark::DoNotOptimize(scene.frame.pixels.data());
  }
}

void register_all() {
  for (const char* figure : FIGURES) {
    for (const float scale : {1.0f, 2.0f}) {
      for (const char* mood : MOODS) {
        // The cast drops the fraction, giving names such as "zindlemesh/idle/s2". A scale of 1.5
        // would also read s1 and share its names with scale 1.
        const std::string suffix = std::string(figure) + "/" + mood + "/s" + std::to_string(static_cast<int>(scale));
        benchmark::RegisterBenchmark(("draw/" + suffix).c_str(), figure_draw, figure, mood, scale)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("3d/" + suffix).c_str(), figure_3d, figure, mood, scale)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("3d_reference/" + suffix).c_str(), figure_3d_reference, figure, mood, scale)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace
}  // namespace zindle

int main(int argc, char** argv) {
  zindle::register_all();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it understands from argv, so anything left over is a mistyped or
  // unknown argument and ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
