// One ReadDirectoryChangesW on the root covers the whole tree; it is kept pending
// (overlapped) so that taking the changes never waits.
#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>

#include "sessions/tree_watcher.h"

namespace zindle {
namespace {

// Keeps one change request open on the root folder and turns its finished results into
// TreeChanges. start() opens the folder and issues the first request; take_changes() then collects
// each finished result, decodes it through apply() and asks again, until a request is still
// waiting. The request writes into the buffer and OVERLAPPED held in State, so a result has to be
// decoded before the next request reuses them. Once a request cannot be issued, the watch is over
// for good.
constexpr DWORD NOTIFY_FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SECURITY;
// The largest buffer the system accepts for folders on network shares.
constexpr DWORD BUFFER_BYTES = 64 * 1024;

// The files below a folder that came into the tree in one piece (moved in from elsewhere).
void list_tree(const std::filesystem::path& folder, std::vector<std::filesystem::path>& found) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
    std::error_code type_error;
    // Links are recorded but not entered, so a link pointing back up the tree cannot make the
    // recursion endless.
    const bool is_folder = !entries->is_symlink(type_error) && !type_error && entries->is_directory(type_error);
    if (type_error) continue;
    found.push_back(entries->path());
    if (is_folder) list_tree(entries->path(), found);
  }
}

}  // namespace

// Lives on the heap behind state_, so moving a TreeWatcher leaves the buffer and OVERLAPPED at the
// addresses the pending request was given.
struct TreeWatcher::State {
  std::filesystem::path root;
  HANDLE folder = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
  alignas(DWORD) std::byte buffer[BUFFER_BYTES];
  bool pending = false;

  ~State() {
    // Cancelling only asks for an end: the system may still write to the buffer and OVERLAPPED, so
    // wait for completion before they are freed.
    if (pending) {
      CancelIoEx(folder, &overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
    }
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }

  bool ask() {
    pending = ReadDirectoryChangesW(folder, buffer, BUFFER_BYTES, TRUE, NOTIFY_FILTER, nullptr, &overlapped, nullptr);
    return pending;
  }

  void apply(DWORD bytes, TreeChanges& changes) {
    if (bytes == 0) {  // the system's buffer overflowed
      changes.everything = true;
      return;
    }
    for (DWORD at = 0; at < bytes;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
      // The name is relative to the root, has no terminator, and its length counts bytes: 20 bytes
      // make 10 characters.
      const std::filesystem::path path = root / std::wstring(record->FileName, record->FileNameLength / sizeof(WCHAR));
      changes.entries.push_back(path);
      if (record->Action == FILE_ACTION_REMOVED || record->Action == FILE_ACTION_RENAMED_OLD_NAME) {
        changes.removed.push_back(path);  // it is gone, so whether it was a folder cannot be asked
      } else if (record->Action == FILE_ACTION_ADDED || record->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        std::error_code error;
        // A folder moved in yields a single record for itself, so what it already holds has to be
        // listed here.
        if (!std::filesystem::is_symlink(path, error) && std::filesystem::is_directory(path, error))
          list_tree(path, changes.entries);
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
};

std::optional<TreeWatcher> TreeWatcher::start(const std::filesystem::path& root) {
  auto state = std::make_unique<State>();
  state->root = root;
  state->folder = CreateFileW(root.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (state->folder == INVALID_HANDLE_VALUE) return std::nullopt;
  state->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // On failure nothing is pending, so the destructor just closes the handles opened so far.
  if (!state->overlapped.hEvent || !state->ask()) return std::nullopt;
  return TreeWatcher(std::move(state));
}

TreeWatcher::TreeWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
TreeWatcher::TreeWatcher(TreeWatcher&&) noexcept = default;
TreeWatcher& TreeWatcher::operator=(TreeWatcher&&) noexcept = default;
TreeWatcher::~TreeWatcher() = default;

std::optional<TreeChanges> TreeWatcher::take_changes() {
  TreeChanges changes;
  while (state_->pending) {
    DWORD bytes = 0;
    if (GetOverlappedResult(state_->folder, &state_->overlapped, &bytes, FALSE)) {
      state_->apply(bytes, changes);
    } else if (const DWORD error = GetLastError(); error == ERROR_IO_INCOMPLETE) {
      // The request is still waiting, so everything finished has been taken; it stays open for the
      // next call.
      return changes;
    } else if (error == ERROR_NOTIFY_ENUM_DIR) {
      changes.everything = true;
    } else {
      state_->pending = false;  // the folder went away or the watch broke
      break;
    }
    ResetEvent(state_->overlapped.hEvent);
    // If this fails, pending turns false, the loop ends and the changes gathered in this call are
    // dropped in favour of nullopt.
    state_->ask();
  }
  return std::nullopt;
}

}  // namespace zindle
