// inotify has no recursive watch: one watch per folder, added as folders appear.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>

#include "sessions/tree_watcher.h"

namespace zindle {
namespace {

constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool is_below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

struct TreeWatcher::State {
  int fd = -1;
  int root_watch = -1;
  std::unordered_map<int, std::filesystem::path> folders;  // watch descriptor to folder
  bool ended = false;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Watches `folder` and every folder below it, adding the files found below it to
  // `found` when given. False when the system refuses a watch for lack of room.
  bool watch_tree(const std::filesystem::path& folder, std::vector<std::filesystem::path>* found, bool follow_link) {
    const int watch = inotify_add_watch(fd, folder.c_str(), FOLDER_EVENTS | (follow_link ? 0 : IN_DONT_FOLLOW));
    if (watch < 0) return errno != ENOSPC && errno != ENOMEM;  // a folder gone or unreadable is no failure
    folders[watch] = folder;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
      std::error_code type_error;
      const bool is_folder = !entries->is_symlink(type_error) && !type_error && entries->is_directory(type_error);
      if (type_error) continue;
      if (is_folder) {
        if (found) found->push_back(entries->path());
        if (!watch_tree(entries->path(), found, false)) return false;
      } else if (found) {
        found->push_back(entries->path());
      }
    }
    return true;
  }

  void forget_tree(const std::filesystem::path& folder) {
    const std::string& text = folder.native();
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->second.native() == text || is_below(it->second.native(), text)) {
        inotify_rm_watch(fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void apply(const inotify_event& event, TreeChanges& changes) {
    if (event.mask & IN_Q_OVERFLOW) {
      changes.everything = true;
      return;
    }
    const auto folder = folders.find(event.wd);
    if (folder == folders.end()) return;
    if (event.wd == root_watch && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
      ended = true;
      return;
    }
    if (event.mask & IN_IGNORED) {
      folders.erase(folder);
      return;
    }
    if (event.len == 0 || event.name[0] == '\0') return;  // an event of the folder itself
    const std::filesystem::path path = folder->second / event.name;
    changes.entries.push_back(path);
    if (!(event.mask & IN_ISDIR)) return;
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
      changes.removed.push_back(path);
      forget_tree(path);
    } else if (event.mask & (IN_CREATE | IN_MOVED_TO | IN_ATTRIB)) {
      // Files may have been made in it before its watch existed: list them now.
      if (!watch_tree(path, &changes.entries, false)) ended = true;
    }
  }
};

std::optional<TreeWatcher> TreeWatcher::start(const std::filesystem::path& root) {
  auto state = std::make_unique<State>();
  state->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0) return std::nullopt;
  // The projects folder itself may well be a link (dotfiles kept elsewhere).
  if (!state->watch_tree(root, nullptr, true) || state->folders.empty()) return std::nullopt;
  state->root_watch = state->folders.begin()->first;
  for (const auto& [watch, folder] : state->folders) {
    if (folder.native() == root.native()) state->root_watch = watch;
  }
  return TreeWatcher(std::move(state));
}

TreeWatcher::TreeWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
TreeWatcher::TreeWatcher(TreeWatcher&&) noexcept = default;
TreeWatcher& TreeWatcher::operator=(TreeWatcher&&) noexcept = default;
TreeWatcher::~TreeWatcher() = default;

std::optional<TreeChanges> TreeWatcher::take_changes() {
  TreeChanges changes;
  alignas(inotify_event) char buffer[64 * 1024];
  while (!state_->ended) {
    const ssize_t length = ::read(state_->fd, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0 && errno == EAGAIN) break;
    if (length <= 0) {
      state_->ended = true;
      break;
    }
    // The kernel pads every record's name so that the next record stays aligned.
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      state_->apply(*event, changes);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (state_->ended) return std::nullopt;
  return changes;
}

}  // namespace zindle
