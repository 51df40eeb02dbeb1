// count_running_tasks on large synthetic transcripts: throughput and peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "sessions/background_tasks.h"

namespace {

namespace fs = std::filesystem;

// Transcript lines of the kinds Claude Code writes, 0.3 to 3 KB each, with escaped JSON in
// tool results and some Chinese text; every `task_every`-th line starts or stops a task.
void write_transcript(const fs::path& path, std::uint64_t bytes, int task_lines) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 rng(7);
  const std::string session = "3f0c9a4e-5b1d-4c2e-9f7a-1d2e3c4b5a69";
  const std::uint64_t lines_estimate = bytes / 1500;
  const std::uint64_t task_every = lines_estimate / task_lines + 1;
  std::uint64_t written = 0;
  for (std::uint64_t n = 0; written < bytes; ++n) {
    std::string line;
    const std::string id = "bk" + std::to_string(n);
    if (n % task_every == task_every / 2) {
      line =
          R"({"type":"user","sessionId":")" + session +
          R"(","message":{"role":"user","content":[{"type":"tool_result","content":"Command running in background with ID: )" +
          id + R"(. Output is being written to: /tmp/tasks/)" + id +
          R"(.output"}]},"toolUseResult":{"backgroundTaskId":")" + id + "\"}}";
    } else if (n % task_every == task_every / 2 + 3 && n % 7 != 0) {
      line =
          R"({"type":"user","message":{"content":[{"type":"tool_result","content":"{\"message\":\"Successfully stopped task: bk)" +
          std::to_string(n - 3) + R"(\",\"task_id\":\"bk)" + std::to_string(n - 3) + R"(\"}"}]}})";
    } else {
      const std::size_t body = 300 + rng() % 2700;
      line = R"({"type":"assistant","sessionId":")" + session +
             R"(","message":{"role":"assistant","content":[{"type":"text","text":")";
      while (line.size() < body) {
        switch (rng() % 4) {
          case 0: line += R"(Running the tests again with \"npm test\" to check the Login page. )"; break;
          case 1: line += "\xE4\xBF\xAE\xE5\xA4\x8D\xE7\x99\xBB\xE5\xBD\x95\xE9\xA1\xB5\xE9\x9D\xA2 "; break;
          case 2: line += R"({\"file_path\":\"/home/dev/shop/src/login.ts\",\"old_string\":\"a\"} )"; break;
          default: line += "const value = await fetchUser(id); if (!value) throw new Error('missing'); "; break;
        }
      }
      line += R"("}]},"uuid":"d0c2f6a1-8e7b-4c55-b1aa-0f5d9e8c7b6a"})";
    }
    line += '\n';
    out << line;
    written += line.size();
  }
}

double max_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_CountRunningTasks(benchmark::State& state) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
  const fs::path path = fs::temp_directory_path() / ("zindle_bench_" + std::to_string(state.range(0)) + ".jsonl");
  write_transcript(path, bytes, 300);
  const std::string name = path.string();
  std::uint64_t running = 0;
  for (auto _ : state) {
    running = zindle::count_running_tasks(name);
    benchmark::DoNotOptimize(running);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
  state.counters["running"] = static_cast<double>(running);
  state.counters["max_rss_MiB"] = max_rss_mib();
  fs::remove(path);
}
// The smaller file runs first: equal peak memory after the larger one shows that memory
// does not grow with the file.
BENCHMARK(BM_CountRunningTasks)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The attack on the finishing pass: `range(0)` tasks started and as many status lines that
// name none of them (each finishing line is checked for every id still running).
void BM_UnmatchedStatusLines(benchmark::State& state) {
  const auto tasks = static_cast<int>(state.range(0));
  const fs::path path = fs::temp_directory_path() / ("zindle_bench_unmatched_" + std::to_string(tasks) + ".jsonl");
  {
    std::ofstream out(path, std::ios::binary);
    for (int n = 0; n < tasks; ++n) {
      out << R"({"content":"Command running in background","toolUseResult":{"backgroundTaskId":"task)" << n << "\"}}\n";
    }
    for (int n = 0; n < tasks; ++n) {
      out << R"({"content":"<status>completed</status> nothing of ours here, only words and numbers )" << n << "\"}\n";
    }
  }
  const std::string name = path.string();
  std::uint64_t running = 0;
  for (auto _ : state) {
    running = zindle::count_running_tasks(name);
    benchmark::DoNotOptimize(running);
  }
  state.counters["running"] = static_cast<double>(running);
  fs::remove(path);
}
BENCHMARK(BM_UnmatchedStatusLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the user-interface thread spends per housekeeping pass on a `range(0)` MiB transcript
// counted a slice at a time: the slowest slice, and how many passes the count takes.
void BM_CountSlices(benchmark::State& state) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
  const fs::path path =
      fs::temp_directory_path() / ("zindle_bench_slices_" + std::to_string(state.range(0)) + ".jsonl");
  write_transcript(path, bytes, 300);
  double slowest_ms = 0;
  int slices = 0;
  for (auto _ : state) {
    zindle::TaskCount count(path.string());
    slices = 0;
    for (std::optional<std::uint64_t> running; !running; ++slices) {
      const auto start = std::chrono::steady_clock::now();
      running = count.advance(zindle::TASK_COUNT_SLICE);
      slowest_ms = std::max(
          slowest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["slowest_slice_ms"] = slowest_ms;
  state.counters["slices"] = slices;
  fs::remove(path);
}
BENCHMARK(BM_CountSlices)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
