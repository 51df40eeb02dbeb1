// How many background tasks a Claude Code transcript shows as started and not yet finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

// Bytes the transcript is read through; memory use is a small multiple of it beyond what
// the task ids take, whatever the size of the file or of its lines.
constexpr std::size_t TRANSCRIPT_BUFFER_SIZE = 1 << 20;

// What the user-interface thread examines of a transcript per housekeeping pass, a few
// milliseconds' work.
constexpr std::uint64_t TASK_COUNT_SLICE = std::uint64_t{4} << 20;

// A count that can be worked through a slice at a time, so a huge transcript never holds
// the calling thread up for long. Every read stays within the length the file had when
// the count began, so all of them see the same text while Claude Code appends to it.
class TaskCount {
 public:
  explicit TaskCount(const std::string& transcript_path, std::size_t buffer_size = TRANSCRIPT_BUFFER_SIZE);
  TaskCount(TaskCount&&) noexcept;
  TaskCount& operator=(TaskCount&&) noexcept;
  ~TaskCount();

  // Reads on until about `budget` more bytes have been examined (a whole buffer at the
  // least) or the count is known; the count once it is.
  std::optional<std::uint64_t> advance(std::uint64_t budget);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole count at once. 0 when the file cannot be opened or read, is not a regular
// file, or is not valid UTF-8.
std::uint64_t count_running_tasks(const std::string& transcript_path, std::size_t buffer_size = TRANSCRIPT_BUFFER_SIZE);

// A copy of the text with every backslash removed.
std::string strip_backslashes(std::string_view text);

}  // namespace zindle
