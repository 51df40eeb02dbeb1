// What the titles thread costs between changes with 50,000 transcripts in 500 project
// folders: plain passes (every transcript's metadata and every folder's listing, once a
// second) against passes driven by change notification, in the same run. "core_%" is
// the CPU time of one pass as a share of the second between passes. The tree is
// generated once under /tmp and reused by later runs.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sessions/titles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PROJECT_COUNT = 500;
constexpr int TRANSCRIPT_COUNT = 50'000;
constexpr int GROWING_TRANSCRIPTS = 20;
const fs::path ROOT = "/tmp/zindle-titles-watch-bench";
const fs::path PROJECTS = ROOT / "projects";
const std::string TREE_VERSION = "1: 500 projects, 50000 transcripts of 1 to 8 KiB";

std::string session_id(std::mt19937_64& random) {
  static const char* const HEX = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 36; ++i) id += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : HEX[random() % 16];
  return id;
}

std::string user_line(std::size_t length) {
  return "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + std::string(length, 'x') + "\"}}\n";
}

std::string title_line(const std::string& title) {
  return "{\"type\":\"ai-title\",\"sessionId\":\"s\",\"aiTitle\":\"" + title + "\"}\n";
}

void generate_tree() {
  if (std::ifstream(ROOT / "version").good()) {
    std::string version;
    std::getline(std::ifstream(ROOT / "version"), version);
    if (version == TREE_VERSION) return;
  }
  std::cerr << "titles_watch_bench: generating " << PROJECTS << " (once)\n";
  fs::remove_all(ROOT);
  std::mt19937_64 random(20260102);
  for (int i = 0; i < TRANSCRIPT_COUNT; ++i) {
    const fs::path folder = PROJECTS / ("-home-dev-project-" + std::to_string(i % PROJECT_COUNT));
    fs::create_directories(folder);
    std::ofstream out(folder / (session_id(random) + ".jsonl"), std::ios::binary);
    out << user_line(1000 + random() % 6000) << title_line("Title " + std::to_string(i));
  }
  std::ofstream(ROOT / "version") << TREE_VERSION << "\n";
}

// The first GROWING_TRANSCRIPTS transcripts of the listing, with their generated sizes.
std::vector<std::pair<fs::path, std::uintmax_t>> growing_transcripts() {
  std::vector<std::pair<fs::path, std::uintmax_t>> growing;
  for (const auto& project : fs::directory_iterator(PROJECTS)) {
    for (const auto& transcript : fs::directory_iterator(project.path())) {
      if (growing.size() < GROWING_TRANSCRIPTS)
        growing.emplace_back(transcript.path(), fs::file_size(transcript.path()));
    }
  }
  return growing;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `change` and then `pass` once per iteration and reports the pass's CPU time as a
// share of the second between two passes, with what the last pass examined.
template <typename Change, typename Pass>
void measure_passes(benchmark::State& state, Change change, Pass pass) {
  double cpu_seconds = 0;
  zindle::TitlePassStats stats;
  for (auto _ : state) {
    state.PauseTiming();
    change();
    state.ResumeTiming();
    const double start = thread_cpu_seconds();
    stats = pass();
    cpu_seconds += thread_cpu_seconds() - start;
  }
  state.counters["core_%"] = 100.0 * cpu_seconds / static_cast<double>(state.iterations());
  state.counters["files_checked"] = static_cast<double>(stats.files_checked);
  state.counters["files_read"] = static_cast<double>(stats.files_read);
}

// The first pass reads every transcript whole; the watched one also sets up the watch.
template <bool WATCHED>
void BM_FirstPass(benchmark::State& state) {
  for (auto _ : state) {
    auto titles = std::make_shared<zindle::TitleMap>();
    zindle::TitleScanner scanner(titles);
    zindle::TitleFollower follower(titles);
    const auto stats = WATCHED ? follower.run_pass(PROJECTS, Clock::now()) : scanner.run_pass(PROJECTS);
    state.counters["files_read"] = static_cast<double>(stats.files_read);
  }
}
BENCHMARK(BM_FirstPass<false>)->Name("BM_PlainFirstPass")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstPass<true>)->Name("BM_WatchedFirstPass")->Unit(benchmark::kMillisecond)->Iterations(3);

// A pass with nothing changed, the way the thread ran before change notification.
void BM_PlainPassBetweenChanges(benchmark::State& state) {
  zindle::TitleScanner scanner(std::make_shared<zindle::TitleMap>());
  scanner.run_pass(PROJECTS);
  scanner.run_pass(PROJECTS);  // records every discovered transcript's path
  measure_passes(
      state, [] {}, [&] { return scanner.run_pass(PROJECTS); });
}
BENCHMARK(BM_PlainPassBetweenChanges)->Unit(benchmark::kMillisecond)->Iterations(20);

// One pass a second with nothing changed, over two minutes of passes: the plain passes
// of every minute are included.
void BM_WatchedPassBetweenChanges(benchmark::State& state) {
  zindle::TitleFollower follower(std::make_shared<zindle::TitleMap>());
  auto now = Clock::now();
  follower.run_pass(PROJECTS, now);
  follower.run_pass(PROJECTS, now += std::chrono::seconds(1));
  measure_passes(
      state, [] {}, [&] { return follower.run_pass(PROJECTS, now += std::chrono::seconds(1)); });
}
BENCHMARK(BM_WatchedPassBetweenChanges)->Unit(benchmark::kMicrosecond)->Iterations(120);

// Twenty transcripts gained a line since the last pass.
template <bool WATCHED>
void BM_PassTwentyGrew(benchmark::State& state) {
  auto titles = std::make_shared<zindle::TitleMap>();
  zindle::TitleScanner scanner(titles);
  zindle::TitleFollower follower(titles);
  auto now = Clock::now();
  const auto pass = [&] {
    now += std::chrono::seconds(1);
    return WATCHED ? follower.run_pass(PROJECTS, now) : scanner.run_pass(PROJECTS);
  };
  pass();
  pass();
  const auto growing = growing_transcripts();
  int round = 0;
  measure_passes(
      state,
      [&] {
        for (const auto& [path, size] : growing)
          std::ofstream(path, std::ios::app | std::ios::binary) << title_line("Grown " + std::to_string(round));
        ++round;
      },
      pass);
  for (const auto& [path, size] : growing) fs::resize_file(path, size);  // leave the tree as generated
}
BENCHMARK(BM_PassTwentyGrew<false>)->Name("BM_PlainPassTwentyGrew")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PassTwentyGrew<true>)->Name("BM_WatchedPassTwentyGrew")->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  generate_tree();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
