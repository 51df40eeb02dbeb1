// The titles thread: follows every Claude Code transcript under the projects folder and
// keeps TitleMap up to date with each session's latest title.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/shared_state.h"
#include "sessions/title_lines.h"

namespace zindle {

constexpr std::chrono::seconds TITLE_PASS_PAUSE{1};
constexpr std::string_view TRANSCRIPT_EXTENSION = ".jsonl";
// Where a session's transcript is recorded when it was not found; normally nothing is there.
constexpr std::string_view MISSING_TRANSCRIPT = "__missing__";
// Transcripts are read in chunks of this size, so memory stays bounded however large they are.
constexpr std::size_t TITLE_READ_CHUNK = 256 * 1024;

// "USERPROFILE", else "HOME", else the current folder.
std::filesystem::path home_folder();
// The home folder, then ".claude", then "projects".
std::filesystem::path projects_folder();

// The first file named after the session with ".jsonl" anywhere below `folder`, depth
// first in listing order.
std::optional<std::filesystem::path> find_transcript(const std::filesystem::path& folder, std::string_view session_id);

// What one pass did, for tests and benchmarks.
struct TitlePassStats {
  std::size_t files_read = 0;
  std::uint64_t bytes_read = 0;
  std::size_t tree_walks = 0;  // walks of the whole projects tree to find lost transcripts
};

// The titles thread's state between passes and its pass.
class TitleScanner {
 public:
  explicit TitleScanner(std::shared_ptr<TitleMap> titles);

  // Phase 1 follows the tracked transcripts, reading only what they gained; phase 2
  // discovers transcripts one folder below `projects` and reads each new one whole.
  TitlePassStats run_pass(const std::filesystem::path& projects);

 private:
  // The file last read for a session and its length then: while both stay the same there
  // is nothing new to examine.
  struct Seen {
    std::filesystem::path path;
    std::uint64_t size = 0;
  };
  struct Tracked {
    TitleScanState scan;
    std::optional<std::filesystem::path> path;
    std::optional<Seen> seen;
  };
  struct Listing;

  void follow(const std::string& session_id, Tracked& tracked, Listing& listing, TitlePassStats& stats);
  void discover(Listing& listing, TitlePassStats& stats);
  void publish(const std::string& session_id, std::string title);

  std::shared_ptr<TitleMap> titles_;
  std::unordered_map<std::string, Tracked> tracked_;
  std::vector<char> buffer_;
};

// The thread body: a pass, then TITLE_PASS_PAUSE, for ever.
[[noreturn]] void titles_loop(std::shared_ptr<TitleMap> titles);

}  // namespace zindle
