// What putting one 340 x 384 pet frame on an X11 window costs: the pixel conversion, the
// shape of its visible pixels, and (when DISPLAY names a server) the whole present with
// the upload and, when the coverage changed, the new shapes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/argb_words.h"
#include "platform/platform.h"
#include "platform/x11/x11_pixels.h"

namespace {

using namespace zindle::platform;

constexpr std::int32_t WIDTH = 340;
constexpr std::int32_t HEIGHT = 384;

// A figure-like frame: an elliptic body with soft edges under a rounded bubble; `shift`
// moves the body so that two frames differ in coverage.
std::vector<std::uint8_t> pet_like_frame(int shift) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(WIDTH) * HEIGHT * 4, 0);
  for (std::int32_t y = 0; y < HEIGHT; ++y) {
    for (std::int32_t x = 0; x < WIDTH; ++x) {
      const double dx = (x - 170.0 - shift) / 110.0;
      const double dy = (y - 230.0) / 130.0;
      const double body = std::clamp((1.0 - std::sqrt(dx * dx + dy * dy)) * 40.0, 0.0, 1.0);
      const bool bubble = y >= 40 && y < 90 && x >= 90 && x < 250;
      const double alpha = bubble ? 1.0 : body;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * WIDTH + x) * 4];
      const auto a = static_cast<std::uint8_t>(alpha * 255);
      p[0] = static_cast<std::uint8_t>(a * 0.3);
      p[1] = static_cast<std::uint8_t>(a * 0.5);
      p[2] = a;
      p[3] = a;
    }
  }
  return rgba;
}

void BM_ToArgb(benchmark::State& state) {
  const auto frame = pet_like_frame(0);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(WIDTH) * HEIGHT);
  for (auto _ : state) {
    to_argb(PixelView{frame.data(), WIDTH, HEIGHT}, out.data(), WIDTH);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ToArgb)->Unit(benchmark::kMicrosecond);

void BM_ToCutOutArgb(benchmark::State& state) {
  const auto frame = pet_like_frame(0);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(WIDTH) * HEIGHT);
  for (auto _ : state) {
    x11::to_cut_out_argb(PixelView{frame.data(), WIDTH, HEIGHT}, out.data(), WIDTH);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ToCutOutArgb)->Unit(benchmark::kMicrosecond);

void BM_CoverageBands(benchmark::State& state) {
  const auto frame = pet_like_frame(0);
  std::size_t bands = 0;
  for (auto _ : state) {
    auto list = x11::coverage_bands(PixelView{frame.data(), WIDTH, HEIGHT}, x11::ANY_COVERAGE);
    bands = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["bands"] = static_cast<double>(bands);
}
BENCHMARK(BM_CoverageBands)->Unit(benchmark::kMicrosecond);

// range(0): 0 presents the same frame each time, 1 alternates two coverages.
void BM_Present(benchmark::State& state) {
  std::string error;
  if (!std::getenv("DISPLAY") || !initialize(error)) {
    state.SkipWithError("needs an X display");
    return;
  }
  const auto window = create_window(WindowSpec{"Zindle", WIDTH, HEIGHT, {50, 50}, false});
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  show_window(*window);
  const std::vector<std::uint8_t> frames[] = {pet_like_frame(0), pet_like_frame(state.range(0) ? 7 : 0)};
  std::size_t next = 0;
  for (auto _ : state) {
    present(*window, PixelView{frames[next].data(), WIDTH, HEIGHT});
    next ^= 1;
  }
  destroy_window(*window);
  shutdown();
}
BENCHMARK(BM_Present)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
