#include "sessions/title_lines.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <utility>

#include "base/utf8.h"
#include "hooks/json_reader.h"

namespace zindle {
namespace {

// The longest text of a key that can decode to "aiTitle": each character as a \u escape.
constexpr std::size_t LONGEST_TITLE_KEY_TEXT = 6 * TITLE_MEMBER.size();

// The search is most of a first pass's work. glibc's memmem is about twice as fast as
// Horspool here; Horspool still skips most of a line per step, where a plain find stops
// at every quote.
std::size_t find_marker(std::string_view text, std::size_t from) {
#ifdef __GLIBC__
  const void* found =
      memmem(text.data() + from, text.size() - from, TITLE_LINE_MARKER.data(), TITLE_LINE_MARKER.size());
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
#else
  static const std::boyer_moore_horspool_searcher searcher(TITLE_LINE_MARKER.begin(), TITLE_LINE_MARKER.end());
  const auto found = std::search(text.begin() + from, text.end(), searcher);
  return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
#endif
}

// The position of the last line feed in `text`, or npos. Found forwards, line by line:
// memchr is fast everywhere, where rfind walks back byte by byte (through a whole chunk
// when it holds part of a long line).
std::size_t last_line_feed(std::string_view text) {
  std::size_t last = std::string_view::npos;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (!at) break;
    last = static_cast<std::size_t>(at - text.data());
  }
  return last;
}

// Looks at every line of `text` that holds the marker; the title of the last one that
// carries a title replaces `title`.
void examine_lines(std::string_view text, std::optional<std::string>& title) {
  std::size_t cursor = 0;
  for (std::size_t hit; cursor < text.size() && (hit = find_marker(text, cursor)) != std::string_view::npos;) {
    const std::size_t previous_feed = last_line_feed(text.substr(cursor, hit - cursor));
    const std::size_t begin = previous_feed == std::string_view::npos ? cursor : cursor + previous_feed + 1;
    const std::size_t end = std::min(text.find('\n', hit), text.size());
    if (auto found = title_of_line(text.substr(begin, end - begin))) title = std::move(found);
    cursor = end + 1;
  }
}

}  // namespace

std::optional<std::string> title_of_line(std::string_view line) {
  if (line.find(TITLE_LINE_MARKER) == std::string_view::npos) return std::nullopt;
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Only the title is decoded: the rest of the line is checked where it lies.
  JsonReader reader(line, 0, InvalidUtf8::REPLACE);
  reader.skip_white_space();
  if (!reader.take('{')) return std::nullopt;
  std::optional<std::string> title;  // the value of the last "aiTitle" member, when a string
  std::string key;
  reader.skip_white_space();
  if (!reader.take('}')) {
    do {
      reader.skip_white_space();
      key.clear();
      const bool short_key = reader.next_string_bound() <= LONGEST_TITLE_KEY_TEXT;
      if (!(short_key ? reader.read_string(key) : reader.skip_string())) return std::nullopt;
      reader.skip_white_space();
      if (!reader.take(':')) return std::nullopt;
      reader.skip_white_space();
      const bool is_title = short_key && key == TITLE_MEMBER;
      if (is_title) title.reset();
      const bool read = is_title && reader.peek() == '"' ? reader.read_string(title.emplace()) : reader.skip_value();
      if (!read) return std::nullopt;
      reader.skip_white_space();
    } while (reader.take(','));
    if (!reader.take('}')) return std::nullopt;
  }
  reader.skip_white_space();
  if (!reader.at_end() || !title) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(*title);
  if (trimmed.empty()) return std::nullopt;
  const auto head = static_cast<std::size_t>(trimmed.data() - title->data());
  title->resize(head + trimmed.size());
  title->erase(0, head);
  return title;
}

std::optional<std::string> last_ai_title(std::string_view bytes) {
  std::optional<std::string> title;
  examine_lines(bytes, title);
  return title;
}

std::optional<TitleScan> scan_title_lines(const ReadAt& read_at, std::uint64_t from, std::uint64_t to,
                                          std::span<char> buffer) {
  assert(buffer.size() >= MIN_SCAN_BUFFER);
  TitleScan scan{from, std::nullopt};
  std::uint64_t held_start = from;  // file offset of buffer[0]
  std::size_t held = 0;
  // A line that outgrew the buffer: where it starts and whether its dropped bytes held the marker.
  bool in_long_line = false;
  std::uint64_t long_line_start = 0;
  bool long_line_marked = false;
  for (std::uint64_t next = from; next < to;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, to - next));
    if (!read_at(next, buffer.subspan(held, want))) return std::nullopt;
    held += want;
    next += want;
    const std::string_view view(buffer.data(), held);
    const std::size_t last_feed = last_line_feed(view);
    if (last_feed == std::string_view::npos) {
      if (held < buffer.size()) continue;
      // Only part of one line is held: keep just enough to find a marker cut by the border.
      if (!in_long_line) long_line_start = held_start;
      in_long_line = true;
      long_line_marked = long_line_marked || find_marker(view, 0) != std::string_view::npos;
      const std::size_t keep = TITLE_LINE_MARKER.size() - 1;
      std::memmove(buffer.data(), buffer.data() + held - keep, keep);
      held_start += held - keep;
      held = keep;
      continue;
    }
    std::size_t cursor = 0;
    if (in_long_line) {
      const std::size_t first_feed = view.find('\n');
      if (long_line_marked || find_marker(view.substr(0, first_feed), 0) != std::string_view::npos) {
        std::string line(static_cast<std::size_t>(held_start + first_feed - long_line_start), '\0');
        if (!read_at(long_line_start, line)) return std::nullopt;
        if (auto found = title_of_line(line)) scan.title = std::move(found);
      }
      cursor = first_feed + 1;
      in_long_line = false;
      long_line_marked = false;
    }
    examine_lines(view.substr(cursor, last_feed + 1 - cursor), scan.title);
    const std::size_t rest = held - (last_feed + 1);
    std::memmove(buffer.data(), buffer.data() + last_feed + 1, rest);
    held_start += last_feed + 1;
    held = rest;
    scan.complete_end = held_start;
  }
  return scan;
}

std::optional<TitleScan> scan_title_lines(ReadOnlyFile& file, std::uint64_t from, std::uint64_t to,
                                          std::span<char> buffer) {
  return scan_title_lines(
      [&file](std::uint64_t offset, std::span<char> into) { return file.read_exactly(offset, into); }, from, to,
      buffer);
}

}  // namespace zindle
