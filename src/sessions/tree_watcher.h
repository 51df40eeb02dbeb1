// Change notification for a folder tree (inotify on Linux, ReadDirectoryChangesW on
// Windows): which entries below the folder changed since the last look, so that the
// titles pass can examine those instead of every transcript.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace zindle {

struct TreeChanges {
  // The changes are not known (the system dropped events): look at everything again.
  bool everything = false;
  // Entries that appeared, disappeared, were renamed or written to. The files below a
  // folder that appeared are listed one by one.
  std::vector<std::filesystem::path> entries;
  // Entries that disappeared or were renamed away and may have been folders: whatever
  // was below them is gone as well.
  std::vector<std::filesystem::path> removed;
};

class TreeWatcher {
 public:
  // Watches `root` and every folder below it (links to folders are not followed);
  // nothing when the system cannot: no such folder, too many folders to watch, or no
  // change notification on this file system.
  static std::optional<TreeWatcher> start(const std::filesystem::path& root);

  TreeWatcher(TreeWatcher&&) noexcept;
  TreeWatcher& operator=(TreeWatcher&&) noexcept;
  ~TreeWatcher();

  // What changed since the last call (or since start); never waits. Nothing when the
  // watch has ended (the root was removed, or a new folder could not be watched): the
  // caller then has to look for itself.
  std::optional<TreeChanges> take_changes();

 private:
  struct State;
  explicit TreeWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zindle
