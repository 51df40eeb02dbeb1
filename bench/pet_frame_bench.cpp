// The whole render of one pet per figure at display scale 1 (170 x 192) and 2 (340 x 384):
// shadow, figure, the cached bubble and title plates blended on, and the hand-over to the
// (headless) window; "done" adds the confetti, hovering the side buttons. Each iteration
// is the next frame at 30 frames a second. Goal: median <= 0.7 ms at s = 1 and <= 2 ms at
// s = 2. "frame_only" swaps the figure for one that draws nothing, to show what the
// composition itself costs beside the figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "figures/figure.h"
#include "pets/pet_frame.h"
#include "pets/pet_window.h"
#include "platform/headless/headless.h"

namespace zindle {
namespace {

const char* const FIGURES[] = {"zindlemesh", "dedovureda", "zivuruda", "none"};
constexpr std::chrono::microseconds FRAME{33333};

class NoFigure final : public Skin {
 public:
  float x_offset() const override { return 0; }
  void draw(DrawTarget&, Mood, const Pose&, double) override {}
};

void pet_frame(benchmark::State& state, const char* figure, const char* mood, double scale, bool hovered) {
  platform::headless::reset();
  platform::headless::set_window_scale(scale);
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  PetWindow pet = *PetWindow::create("bench", figure, {200, 200}, start);
  if (figure == std::string_view("none")) {
    pet.skin = std::make_unique<NoFigure>();
  } else {
    pet.skin = create_skin(figure, false);
  }
  pet.mood = *mood_from_name(mood);
  pet.ai_title = "修复登录页面的错误";
  pet.hovered = hovered;
  Clock::time_point now = start + std::chrono::seconds(2);
  render_pet(pet, now);  // lays out the two plates once, as the first frame on screen does
  for (auto _ : state) {
    now += FRAME;
    render_pet(pet, now);
    benchmark::DoNotOptimize(pet.frame.pixels.data());
  }
}

void register_all() {
  for (const double scale : {1.0, 2.0}) {
    for (const char* figure : FIGURES) {
      const std::string suffix = std::string(figure == std::string_view("none") ? "frame_only" : figure) + "/s" +
                                 std::to_string(static_cast<int>(scale));
      benchmark::RegisterBenchmark(("pet_frame/working/" + suffix).c_str(), pet_frame, figure, "working", scale, false)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
      benchmark::RegisterBenchmark(("pet_frame/done_hovered/" + suffix).c_str(), pet_frame, figure, "done", scale, true)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    }
  }
}

}  // namespace
}  // namespace zindle

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zindle::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
