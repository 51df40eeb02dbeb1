#include "sessions/titles.h"

#include <limits>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/paths.h"
#include "base/runtime_config.h"
#include "sessions/title_lines.h"

namespace zindle {
namespace {

constexpr std::size_t WHOLE_TREE = std::numeric_limits<std::size_t>::max();

// Calls `visit(entry, depth)` for every entry below `folder` that is not a folder, depth
// first in listing order, going down at most `max_depth` levels; the entries of `folder`
// itself have depth 0. Links to folders are not followed, so a link loop cannot trap the
// walk. Folders and entries that cannot be read are skipped. Stops as soon as `visit`
// returns true, and then returns true.
template <typename Visit>
bool walk_files(const std::filesystem::path& folder, std::size_t depth, std::size_t max_depth, Visit& visit) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    // Both answer from the listing's own file type where the system gives one, without a
    // metadata query per entry.
    std::error_code type_error;
    const bool is_folder = !entry.is_symlink(type_error) && !type_error && entry.is_directory(type_error);
    if (type_error) continue;
    if (is_folder) {
      if (depth < max_depth && walk_files(entry.path(), depth + 1, max_depth, visit)) return true;
    } else if (visit(entry, depth)) {
      return true;
    }
  }
  return false;
}

// The session id a transcript's path stands for: its file name without ".jsonl", when
// that is valid Unicode and not empty. Reads the name off the path's text, since a
// pass asks this of every listed file.
std::optional<std::string> session_of_transcript(const std::filesystem::path& path) {
  using Char = std::filesystem::path::value_type;
  static constexpr Char EXTENSION[] = {'.', 'j', 's', 'o', 'n', 'l', 0};
#ifdef _WIN32
  static constexpr Char SEPARATORS[] = {'\\', '/', 0};
#else
  static constexpr Char SEPARATORS[] = {'/', 0};
#endif
  const std::basic_string_view<Char> text = path.native();
  const std::size_t separator = text.find_last_of(SEPARATORS);
  std::basic_string_view<Char> name = text.substr(separator == text.npos ? 0 : separator + 1);
  const std::basic_string_view<Char> extension = EXTENSION;
  if (name.size() <= extension.size() || !name.ends_with(extension)) return std::nullopt;
  name.remove_suffix(extension.size());
  return utf8_from_native(name);
}

}  // namespace

// The projects tree as one pass sees it, listed at most once per pass: the transcripts
// of sessions not yet tracked one folder down (for discovery) and, only when some tracked
// transcript was lost, where every transcript name is first found in the whole tree
// (what find_transcript would give).
struct TitleScanner::Listing {
  Listing(std::filesystem::path folder, const std::unordered_map<std::string, Tracked>& known)
      : projects(std::move(folder)), tracked(known) {}

  const std::vector<Candidate>& candidates() {
    if (!listed) walk(1);
    return found_candidates;
  }

  std::optional<std::filesystem::path> transcript_of(const std::string& session_id, TitlePassStats& stats) {
    if (!whole_tree) {
      found_candidates.clear();
      walk(WHOLE_TREE);
      whole_tree = true;
      ++stats.tree_walks;
    }
    const auto found = first_by_session.find(session_id);
    if (found == first_by_session.end()) return std::nullopt;
    return found->second;
  }

  void walk(std::size_t max_depth) {
    auto visit = [&](const std::filesystem::directory_entry& entry, std::size_t depth) {
      auto session_id = session_of_transcript(entry.path());
      if (!session_id) return false;
      if (depth == 1 && !tracked.contains(*session_id)) found_candidates.push_back({entry.path(), *session_id});
      if (max_depth == WHOLE_TREE) first_by_session.try_emplace(std::move(*session_id), entry.path());
      return false;
    };
    walk_files(projects, 0, max_depth, visit);
    listed = true;
  }

  std::filesystem::path projects;
  const std::unordered_map<std::string, Tracked>& tracked;
  bool listed = false;
  bool whole_tree = false;
  std::vector<Candidate> found_candidates;
  std::unordered_map<std::string, std::filesystem::path> first_by_session;
};

std::filesystem::path home_folder() {
  if (auto profile = environment_text("USERPROFILE")) return path_from_utf8(*profile);
  if (auto home = environment_text("HOME")) return path_from_utf8(*home);
  return ".";
}

std::filesystem::path projects_folder() { return home_folder() / ".claude" / "projects"; }

std::optional<std::filesystem::path> find_transcript(const std::filesystem::path& folder, std::string_view session_id) {
  const std::filesystem::path name = path_from_utf8(std::string(session_id) + std::string(TRANSCRIPT_EXTENSION));
  std::optional<std::filesystem::path> found;
  auto visit = [&](const std::filesystem::directory_entry& entry, std::size_t) {
    if (entry.path().filename().native() != name.native()) return false;
    found = entry.path();
    return true;
  };
  walk_files(folder, 0, WHOLE_TREE, visit);
  return found;
}

TitleScanner::TitleScanner(std::shared_ptr<TitleMap> titles) : titles_(std::move(titles)), buffer_(TITLE_READ_CHUNK) {}

TitlePassStats TitleScanner::run_pass(const std::filesystem::path& projects) {
  TitlePassStats stats;
  stats.plain = true;
  due_.clear();
  unread_candidates_.clear();
  Listing listing(projects, tracked_);
  for (auto& [session_id, tracked] : tracked_) {
    if (follow(session_id, tracked, listing, stats) == Followed::TryAgain) due_.insert(session_id);
  }
  discover(listing.candidates(), stats);
  return stats;
}

TitlePassStats TitleScanner::run_pass(const std::filesystem::path& projects, const TreeChanges& changes) {
  if (changes.everything) return run_pass(projects);
  std::unordered_set<std::string> sessions;
  sessions.swap(due_);
  std::vector<Candidate> candidates;
  candidates.swap(unread_candidates_);
  std::unordered_set<std::filesystem::path::string_type> seen;
  for (const auto& entry : changes.entries) {
    if (!seen.insert(entry.native()).second) continue;
    auto session_id = session_of_transcript(entry);
    if (!session_id) continue;
    const auto known = tracked_.find(*session_id);
    if (known == tracked_.end()) {
      // Discovery looks one folder down and takes files, not folders.
      std::error_code error;
      const auto type = std::filesystem::symlink_status(entry, error).type();
      if (entry.parent_path().parent_path() == projects && type != std::filesystem::file_type::directory)
        candidates.push_back({entry, std::move(*session_id)});
    } else {
      // Following costs one metadata query, so a session is followed whenever a file of
      // its name changed anywhere: it may have been lost, or the system may name the
      // file by a folder's old name (Wine does after a rename).
      sessions.insert(std::move(*session_id));
    }
  }
  if (!changes.removed.empty()) {
    // A folder renamed away takes its transcripts with it without a word about each.
    std::unordered_set<std::filesystem::path::string_type> gone;
    for (const auto& removed : changes.removed) gone.insert(removed.native());
    const std::size_t root_length = projects.native().size();
    for (const auto& [session_id, tracked] : tracked_) {
      if (!tracked.path) continue;
      for (auto folder = tracked.path->parent_path(); folder.native().size() > root_length;
           folder = folder.parent_path()) {
        if (gone.contains(folder.native())) {
          sessions.insert(session_id);
          break;
        }
      }
    }
  }
  TitlePassStats stats;
  Listing listing(projects, tracked_);
  for (const auto& session_id : sessions) {
    if (follow(session_id, tracked_.at(session_id), listing, stats) == Followed::TryAgain) due_.insert(session_id);
  }
  discover(candidates, stats);
  return stats;
}

TitleScanner::Followed TitleScanner::follow(const std::string& session_id, Tracked& tracked, Listing& listing,
                                            TitlePassStats& stats) {
  std::optional<FileStatus> status;
  ++stats.files_checked;
  if (tracked.path) status = file_status(*tracked.path);
  if (!status) {
    auto found = listing.transcript_of(session_id, stats);
    tracked.path = found ? std::move(*found) : listing.projects / MISSING_TRANSCRIPT;
    status = file_status(*tracked.path);
    // Still lost: found again when a file of its name appears.
    if (!status) return Followed::Done;
  }
  const std::uint64_t size = status->size;
  TitleScanState& scanned = tracked.scan;
  if (scanned.scanned_end > size) {
    // A shorter file was cut or replaced: examine it again from its start, or from the
    // start of its unfinished line when only that was cut.
    const std::uint64_t restart = scanned.complete_end <= size ? scanned.complete_end : 0;
    scanned = TitleScanState::at(restart);
  }
  if (size <= scanned.scanned_end) return Followed::Done;
  if (tracked.seen && tracked.seen->size == size && tracked.seen->path.native() == tracked.path->native())
    return Followed::Done;
  auto file = ReadOnlyFile::open(*tracked.path);
  if (!file) return Followed::TryAgain;
  auto scan = scan_title_lines(read_at(*file), scanned, size, buffer_);
  if (!scan) return Followed::TryAgain;
  ++stats.files_read;
  stats.bytes_read += scan->bytes_read;
  scanned = std::move(scan->state);
  tracked.seen = Seen{*tracked.path, size};
  if (scan->title) publish(session_id, std::move(*scan->title));
  return Followed::Done;
}

void TitleScanner::discover(const std::vector<Candidate>& candidates, TitlePassStats& stats) {
  for (const auto& candidate : candidates) {
    // Known sessions are followed by phase 1; the first file listed for a new one wins.
    if (tracked_.contains(candidate.session_id)) continue;
    auto file = ReadOnlyFile::open(candidate.path);
    std::optional<TitleScan> scan;
    const std::uint64_t size = file ? file->size() : 0;
    if (file) scan = scan_title_lines(read_at(*file), TitleScanState{}, size, buffer_);
    if (!scan) {
      std::error_code error;
      if (std::filesystem::exists(std::filesystem::symlink_status(candidate.path, error)))
        unread_candidates_.push_back(candidate);
      continue;
    }
    ++stats.files_read;
    stats.bytes_read += scan->bytes_read;
    tracked_.emplace(candidate.session_id, Tracked{std::move(scan->state), std::nullopt, Seen{candidate.path, size}});
    // Its path is recorded by the next pass's search, as for every session without one.
    due_.insert(candidate.session_id);
    if (scan->title) publish(candidate.session_id, std::move(*scan->title));
  }
}

void TitleScanner::publish(const std::string& session_id, std::string title) {
  std::lock_guard lock(titles_->mutex);
  titles_->titles[session_id] = std::move(title);
}

TitleFollower::TitleFollower(std::shared_ptr<TitleMap> titles) : scanner_(std::move(titles)) {}

TitlePassStats TitleFollower::run_pass(const std::filesystem::path& projects,
                                       std::chrono::steady_clock::time_point now) {
  bool watch_again =
      watched_ != projects || !last_watch_attempt_ || now - *last_watch_attempt_ >= TITLE_WATCH_RETRY_PERIOD;
  if (watcher_ && watched_ == projects) {
    const auto changes = watcher_->take_changes();
    if (changes && !changes->everything && now - *last_plain_pass_ < TITLE_FULL_PASS_PERIOD)
      return scanner_.run_pass(projects, *changes);
    // The watch ended or the system dropped events (folders made meanwhile are not
    // watched): watch afresh.
    if (!changes || changes->everything) {
      watcher_.reset();
      watch_again = true;
    }
  }
  // Watching starts before the plain pass, so that nothing changes unseen in between.
  if (watch_again && (!watcher_ || watched_ != projects)) {
    watcher_ = TreeWatcher::start(projects);
    watched_ = projects;
    last_watch_attempt_ = now;
  }
  last_plain_pass_ = now;
  return scanner_.run_pass(projects);
}

void titles_loop(std::shared_ptr<TitleMap> titles) {
  TitleFollower follower(std::move(titles));
  for (;;) {
    follower.run_pass(projects_folder(), std::chrono::steady_clock::now());
    std::this_thread::sleep_for(TITLE_PASS_PAUSE);
  }
}

}  // namespace zindle
