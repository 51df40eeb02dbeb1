// The titles pass over a projects tree of 2,000 transcripts totalling 1 GiB: the first
// pass, which reads everything once, and a steady pass after 20 transcripts grew.
// The tree is generated once under /tmp and reused by later runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

constexpr int PROJECT_COUNT = 40;
constexpr int TRANSCRIPT_COUNT = 2000;
// Shared out over 2,000 transcripts, this is 536,870 bytes each on average, before the weights in
// generate_tree spread the sizes.
constexpr std::uint64_t TOTAL_BYTES = std::uint64_t{1} << 30;
constexpr int TITLE_EVERY = 500;  // about one line in this many is a title line
constexpr int GROWING_TRANSCRIPTS = 20;
const fs::path ROOT = "/tmp/zindle-titles-bench";
const fs::path HOME = ROOT / "home";
const fs::path PROJECTS = HOME / ".claude" / "projects";
// The key to reusing the tree: generate_tree compares it with the first line of ROOT/version.
// Change it along with the constants above or with anything in LineMaker that alters the output,
// or later runs keep measuring the old tree.
const std::string TREE_VERSION = "1: 40 projects, 2000 transcripts, 1 GiB, 1 title line in 500";

// Words for message texts, with the escapes JSON strings in transcripts are full of.
const char* const WORDS[] = {
    "the",   "function", "returns", "a",           "value",          "when", "file",  "test",   "error",
    "build", "const",    "auto",    "std::string", "\\\"quoted\\\"", "\\n",  "\\t",   "path",   "import",
    "修复",  "登录",     "页面",    "问题",        "服务器",         "{",    "}",     "=>",     "return",
    "npm",   "run",      "dev",     "src/app.tsx", "line",           "42",   "0x7f",  "TODO:",  "async",
    "await", "fetch",    "user",    "session",     "config",         "json", "parse", "update", "commit",
};

// Builds 4 MiB of random words once and then cuts message texts out of it, so a line costs a
// substring rather than a word-by-word assembly. The fixed seed makes the choices repeat from run
// to run.
class LineMaker {
 public:
  LineMaker() : random_(20260101) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(WORDS) - 1);
    // The corpus has to stay well above the longest text asked for, 400,000 bytes: text() takes a
    // remainder by the corpus size less that length, and the unsigned subtraction would wrap.
    while (corpus_.size() < (4u << 20)) {
      corpus_ += WORDS[pick(random_)];
      corpus_ += ' ';
    }
  }

  // 32 random hex digits with dashes at 8, 13, 18 and 23, grouped 8-4-4-4-12 like a UUID.
  std::string session_id() {
    static const char* const HEX = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 36; ++i) id += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : HEX[random_() % 16];
    return id;
  }

  // One transcript line of a realistic kind and size, ending in a line feed.
  std::string line(const std::string& session_id) {
    // The head ends in a comma and the tail starts with one, so the part each case puts between
    // them must have neither. A short id such as "grown" also works, as substr then takes all of
    // it.
    const std::string head = "{\"parentUuid\":\"" + session_id.substr(0, 24) +
                             "\",\"isSidechain\":false,\"sessionId\":\"" + session_id +
                             "\",\"cwd\":\"/home/dev/project\",\"version\":\"1.0.81\",\"gitBranch\":\"main\",";
    const std::string tail = ",\"uuid\":\"" + session_id + "\",\"timestamp\":\"2026-01-01T10:00:00.000Z\"}\n";
    if (random_() % TITLE_EVERY == 0) {
      return "{\"type\":\"ai-title\",\"sessionId\":\"" + session_id + "\",\"aiTitle\":\"" + text(20, 60) + "\"}\n";
    }
    // Out of 20 draws, 2 give a user message, 5 an assistant text, 5 a tool call, 1 a system line
    // and the other 7 a tool result.
    switch (random_() % 20) {
      case 0:
      case 1:
        return head + "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + text(50, 500) + "\"}" + tail;
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        return head +
               "\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":"
               "\"" +
               text(200, 3000) + "\"}],\"usage\":{\"input_tokens\":1200,\"output_tokens\":300}}" + tail;
      case 7:
      case 8:
      case 9:
      case 10:
      case 11:
        return head +
               "\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"tool_use\",\"id\":"
               "\"toolu_01\"," +
               "\"name\":\"Bash\",\"input\":{\"command\":\"" + text(30, 800) + "\"}}]}" + tail;
      case 19: return head + "\"type\":\"system\",\"content\":\"" + text(50, 200) + "\"" + tail;
      // Draws 12 to 18 land here. One result in 50 is huge, averaging 225,000 bytes against 6,250
      // for the rest, so these few supply about two fifths of the tool result text.
      default: {
        // Tool results: mostly a few kilobytes, now and then a whole file or a long log.
        const bool huge = random_() % 50 == 0;
        return head +
               "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\",\"tool_use_"
               "id\":\"toolu_01\"," +
               "\"content\":\"" + (huge ? text(50'000, 400'000) : text(500, 12'000)) + "\"}]}" + tail;
      }
    }
  }

  std::mt19937_64& random() { return random_; }

 private:
  // A run of corpus words of about `low` to `high` bytes, cut at spaces so that no escape
  // or character is split.
  std::string text(std::size_t low, std::size_t high) {
    // Both bounds are included: for 20 and 60 the remainder is by 41, giving 20 to 60.
    const std::size_t length = low + random_() % (high - low + 1);
    // Moves on to just after the next space, so the text starts with a whole word.
    std::size_t start = corpus_.find(' ', random_() % (corpus_.size() - length - 1)) + 1;
    std::size_t end = corpus_.rfind(' ', start + length);
    // If the length ends inside the first word, rfind returns the space before `start`; the text
    // is then that one whole word.
    if (end <= start) end = corpus_.find(' ', start);
    return corpus_.substr(start, end - start);
  }

  std::mt19937_64 random_;
  std::string corpus_;
};

void generate_tree() {
  if (std::ifstream(ROOT / "version").good()) {
    std::string version;
    std::getline(std::ifstream(ROOT / "version"), version);
    if (version == TREE_VERSION) return;
  }
  std::cerr << "titles_bench: generating " << PROJECTS << " (once)\n";
  // Clears a tree of another version or one left half built; its transcripts would otherwise be
  // counted beside the new ones.
  fs::remove_all(ROOT);
  LineMaker maker;
  std::uniform_real_distribution<double> spread(-1.5, 1.5);
  std::vector<double> weights(TRANSCRIPT_COUNT);
  // Weights run from exp(-1.5), about 0.22, to exp(1.5), about 4.5, so the largest transcript can
  // be some 20 times the smallest.
  for (double& weight : weights) weight = std::exp(spread(maker.random()));
  double weight_sum = 0;
  for (double weight : weights) weight_sum += weight;
  for (int i = 0; i < TRANSCRIPT_COUNT; ++i) {
    const fs::path folder = PROJECTS / ("-home-dev-project-" + std::to_string(i % PROJECT_COUNT));
    fs::create_directories(folder);
    const std::string id = maker.session_id();
    const auto target = static_cast<std::uint64_t>(TOTAL_BYTES * weights[i] / weight_sum);
    std::ofstream out(folder / (id + ".jsonl"), std::ios::binary);
    std::uint64_t written = 0;
    // The line that crosses the target is kept whole, so each transcript may end a little over its
    // share.
    while (written < target) {
      const std::string line = maker.line(id);
      out << line;
      written += line.size();
    }
  }
  // Written last, so an interrupted generation leaves no matching version and the next run starts
  // over.
  std::ofstream(ROOT / "version") << TREE_VERSION << "\n";
}

// `field` includes its colon, as in "VmRSS:". atol skips the padding after it and stops before the
// "kB"; a field that isn't found gives 0.
long status_kilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return 0;
}

// Lets VmHWM measure the peak from now on.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Wall time of one ripgrep count over the same tree, as a yardstick. Any non-zero exit, such as
// when rg isn't installed, gives 0, and the caller then leaves out the comparison.
double ripgrep_seconds() {
  const std::string command = "rg -c '\"type\":\"ai-title\"' " + PROJECTS.string() + " > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstPass(benchmark::State& state) {
  const double ripgrep = ripgrep_seconds();
  double total_seconds = 0;
  long peak_growth_kb = 0;
  zindle::TitlePassStats stats;
  for (auto _ : state) {
    // A new map and scanner per iteration make each pass a first one, with nothing remembered from
    // the pass before.
    auto titles = std::make_shared<zindle::TitleMap>();
    zindle::TitleScanner scanner(titles);
    // Taken before the peak is reset, so that the difference below is what the pass itself added.
    const long before = status_kilobytes("VmRSS:");
    reset_peak_memory();
    const auto start = std::chrono::steady_clock::now();
    stats = scanner.run_pass(PROJECTS);
    total_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak_growth_kb = std::max(peak_growth_kb, status_kilobytes("VmHWM:") - before);
    benchmark::DoNotOptimize(titles->titles.size());
  }
  state.counters["files"] = static_cast<double>(stats.files_read);
  state.counters["MiB_read"] = static_cast<double>(stats.bytes_read) / (1 << 20);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth_kb) / 1024;
  if (ripgrep > 0) {
    state.counters["ripgrep_ms"] = ripgrep * 1000;
    // Mean seconds per pass over ripgrep's seconds: 2 means the pass took twice as long.
    state.counters["vs_ripgrep"] = total_seconds / static_cast<double>(state.iterations()) / ripgrep;
  }
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SteadyPassTwentyGrew(benchmark::State& state) {
  auto titles = std::make_shared<zindle::TitleMap>();
  zindle::TitleScanner scanner(titles);
  scanner.run_pass(PROJECTS);
  scanner.run_pass(PROJECTS);  // finds the recorded path of every discovered transcript
  std::vector<std::pair<fs::path, std::uintmax_t>> growing;
  for (const auto& project : fs::directory_iterator(PROJECTS)) {
    for (const auto& transcript : fs::directory_iterator(project.path())) {
      // With 50 transcripts in each project folder, all 20 come from the first folder listed.
      // Their sizes are noted before anything is appended.
      if (growing.size() < GROWING_TRANSCRIPTS)
        growing.emplace_back(transcript.path(), fs::file_size(transcript.path()));
    }
  }
  LineMaker maker;
  zindle::TitlePassStats stats;
  for (auto _ : state) {
    // Appending is kept out of the measured time. Each temporary stream closes at the end of its
    // statement, so the new line is in the file before the pass starts.
    state.PauseTiming();
    for (const auto& [path, size] : growing)
      std::ofstream(path, std::ios::app | std::ios::binary) << maker.line("grown");
    state.ResumeTiming();
    stats = scanner.run_pass(PROJECTS);
  }
  state.counters["files_read"] = static_cast<double>(stats.files_read);
  state.counters["tree_walks"] = static_cast<double>(stats.tree_walks);
  // The version check doesn't notice grown transcripts, so without this the added lines would pile
  // up in the reused tree.
  for (const auto& [path, size] : growing) fs::resize_file(path, size);  // leave the tree as generated
}
BENCHMARK(BM_SteadyPassTwentyGrew)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the benchmarks run, since they walk PROJECTS and directory_iterator throws
  // if it is missing.
  generate_tree();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
