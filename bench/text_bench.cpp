// Text: the first use (fontconfig and font loading, timed once in this fresh process)
// and warm draws of a six-character bubble text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "canvas/pixmap.h"
#include "text/text.h"

namespace {

using namespace zindle;

constexpr const char* SIX_CHARACTERS = "努力干活！嗯";
constexpr float BUBBLE_SIZE = 13.0f;

void warm_layout_and_draw(benchmark::State& state) {
  canvas::Pixmap pixmap = *canvas::create_pixmap(170, 192);
  for (auto _ : state) {
    text::draw_text_centred(pixmap, SIX_CHARACTERS, BUBBLE_SIZE, 85, 8, 0xFF4F3812);
    benchmark::DoNotOptimize(pixmap.pixels.data());
  }
}
BENCHMARK(warm_layout_and_draw);

void warm_layout(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::layout_text(SIX_CHARACTERS, BUBBLE_SIZE));
  }
}
BENCHMARK(warm_layout);

void warm_draw_of_laid_out_text(benchmark::State& state) {
  canvas::Pixmap pixmap = *canvas::create_pixmap(170, 192);
  const text::LaidOutText laid_out = text::layout_text(SIX_CHARACTERS, BUBBLE_SIZE);
  for (auto _ : state) {
    text::draw_text(pixmap, laid_out, 85, 8, 0xFF4F3812);
    benchmark::DoNotOptimize(pixmap.pixels.data());
  }
}
BENCHMARK(warm_draw_of_laid_out_text);

}  // namespace

int main(int argc, char** argv) {
  // The first call pays for reading the font configuration, sorting the fonts and
  // opening them; only a fresh process can measure it, so it is timed before the loops.
  canvas::Pixmap pixmap = *canvas::create_pixmap(170, 192);
  const auto start = std::chrono::steady_clock::now();
  text::draw_text_centred(pixmap, SIX_CHARACTERS, BUBBLE_SIZE, 85, 8, 0xFF4F3812);
  const std::chrono::duration<double, std::milli> first_use = std::chrono::steady_clock::now() - start;
  std::printf("text first use (font system, fonts, first glyphs): %.2f ms\n", first_use.count());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
