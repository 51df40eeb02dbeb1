// The title scan, through a small buffer and stopped and taken up again at a point the
// input chooses, against the plain rule applied to each complete line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/title_lines.h"
#include "support/title_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t buffer_size = zindle::MIN_SCAN_BUFFER + data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Byte values 0 to 255 spread the stop from the very start to the very end of the text, both
  // included.
  const std::size_t split = data[0] * text.size() / 255;

  std::optional<std::string> expected;
  const std::size_t complete = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  for (std::size_t from = 0; from < complete;) {
    // Always finds a newline, because from lies before complete, which is just past the last one.
    const std::size_t feed = text.find('\n', from);
    if (auto title = zindle::title_of_line_reference(std::string_view(text).substr(from, feed - from))) {
      // A line without a title leaves the earlier one standing, so the last title wins.
      expected = std::move(title);
    }
    from = feed + 1;
  }
  if (zindle::last_ai_title(std::string_view(text).substr(0, complete)) != expected) std::abort();

  const zindle::ReadAt read_at = [&text](std::uint64_t offset, std::span<char> into) {
    // A read past the end fails as a whole instead of giving fewer bytes.
    if (offset + into.size() > text.size()) return false;
    text.copy(into.data(), into.size(), static_cast<std::size_t>(offset));
    return true;
  };
  std::vector<char> buffer(buffer_size);
  const auto first = zindle::scan_title_lines(read_at, zindle::TitleScanState{}, split, buffer);
  if (!first) std::abort();
  const auto second = zindle::scan_title_lines(read_at, first->state, text.size(), buffer);
  if (!second || second->state.complete_end != complete) std::abort();
  // The second scan goes on from the first one's state, so a title it finds is the later one; when
  // it finds none, the first scan's still holds.
  if ((second->title ? second->title : first->title) != expected) std::abort();
  return 0;
}
