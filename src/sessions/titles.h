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
#include <unordered_set>
#include <vector>

#include "model/shared_state.h"
#include "sessions/title_lines.h"
#include "sessions/tree_watcher.h"

namespace zindle {

constexpr std::chrono::seconds TITLE_PASS_PAUSE{1};
constexpr std::chrono::seconds TITLE_FULL_PASS_PERIOD{60};
// How often a change notification that could not be set up is tried again.
constexpr std::chrono::seconds TITLE_WATCH_RETRY_PERIOD{60};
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
  bool plain = false;             // every tracked transcript was checked and every folder listed
  std::size_t files_checked = 0;  // metadata queries of tracked transcripts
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
  // The same pass when only `changes` happened below `projects` since the last pass: it
  // gives what the plain pass would, but follows only the sessions the changes touch
  // (and those the last pass must try again) and discovers only among the new entries.
  TitlePassStats run_pass(const std::filesystem::path& projects, const TreeChanges& changes);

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
  struct Candidate {
    std::filesystem::path path;
    std::string session_id;
  };
  enum class Followed { Done, TryAgain };

  Followed follow(const std::string& session_id, Tracked& tracked, Listing& listing, TitlePassStats& stats);
  void discover(const std::vector<Candidate>& candidates, TitlePassStats& stats);
  void publish(const std::string& session_id, std::string title);

  std::shared_ptr<TitleMap> titles_;
  std::unordered_map<std::string, Tracked> tracked_;
  // What a plain pass would look at again although nothing changed: sessions without a
  // recorded path or whose reading failed, and new transcripts whose reading failed.
  std::unordered_set<std::string> due_;
  std::vector<Candidate> unread_candidates_;
  std::vector<char> buffer_;
};

// The titles thread's passes: where the system notifies changes, a pass examines only
// what changed; a plain pass runs at the start, when notification is not available or
// lost events, and every TITLE_FULL_PASS_PERIOD for what no notification reports (a
// transcript that is a link to a file elsewhere, a network file system).
class TitleFollower {
 public:
  explicit TitleFollower(std::shared_ptr<TitleMap> titles);

  TitlePassStats run_pass(const std::filesystem::path& projects, std::chrono::steady_clock::time_point now);

 private:
  TitleScanner scanner_;
  std::optional<TreeWatcher> watcher_;
  std::filesystem::path watched_;
  std::optional<std::chrono::steady_clock::time_point> last_plain_pass_;
  std::optional<std::chrono::steady_clock::time_point> last_watch_attempt_;
};

// The thread body: a pass, then TITLE_PASS_PAUSE, for ever.
[[noreturn]] void titles_loop(std::shared_ptr<TitleMap> titles);

}  // namespace zindle
