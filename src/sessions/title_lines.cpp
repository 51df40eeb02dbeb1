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

// Looks at every line of `text` that holds the marker; the title of the last one that
// carries a title replaces `title`.
void examine_lines(std::string_view text, std::optional<std::string>& title) {
  std::size_t cursor = 0;
  for (std::size_t hit; cursor < text.size() && (hit = find_marker(text, cursor)) != std::string_view::npos;) {
    const std::size_t previous_feed = text.substr(cursor, hit - cursor).rfind('\n');
    const std::size_t begin = previous_feed == std::string_view::npos ? cursor : cursor + previous_feed + 1;
    const std::size_t end = std::min(text.find('\n', hit), text.size());
    if (auto found = title_of_line(text.substr(begin, end - begin))) title = std::move(found);
    cursor = end + 1;
  }
}

// Whether the marker is in `piece` or begins in `tail`, the end of the same line before it;
// `tail` then becomes the end of both, as long as a marker cut by a border can be.
bool holds_marker(std::string& tail, std::string_view piece) {
  constexpr std::size_t KEEP = TITLE_LINE_MARKER.size() - 1;
  tail.append(piece.substr(0, KEEP));
  const bool found = find_marker(tail, 0) != std::string_view::npos || find_marker(piece, 0) != std::string_view::npos;
  if (piece.size() >= KEEP) tail.assign(piece.substr(piece.size() - KEEP));
  if (tail.size() > KEEP) tail.erase(0, tail.size() - KEEP);
  return found;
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

std::optional<TitleScan> scan_title_lines(const ReadAt& read_at, const TitleScanState& state, std::uint64_t to,
                                          std::span<char> buffer) {
  assert(buffer.size() >= MIN_SCAN_BUFFER);
  TitleScan scan{state, std::nullopt, 0};
  TitleScanState& now = scan.state;
  TranscriptReader reader(read_at, buffer, now.scanned_end, to, StretchEnd::MAY_GO_ON,
                          now.scanned_end > now.complete_end);
  while (const auto run = reader.next()) {
    const std::uint64_t run_end = run->offset + run->text.size();
    if (run->starts_line && run->ends_line) {
      examine_lines(run->text, scan.title);
      now.complete_end = now.scanned_end = run_end + 1;
      continue;
    }
    // A piece of a long line, or the unfinished end of the bytes.
    if (run->starts_line) {
      now.unfinished_marked = false;
      now.unfinished_tail.clear();
    }
    now.unfinished_marked = now.unfinished_marked || holds_marker(now.unfinished_tail, run->text);
    now.scanned_end = run_end;
    if (!run->ends_line) continue;
    if (now.unfinished_marked) {
      std::string line(static_cast<std::size_t>(run_end - now.complete_end), '\0');
      if (!read_at(now.complete_end, line)) return std::nullopt;
      scan.bytes_read += line.size();
      if (auto found = title_of_line(line)) scan.title = std::move(found);
    }
    now.complete_end = now.scanned_end = run_end + 1;
    now.unfinished_marked = false;
    now.unfinished_tail.clear();
  }
  if (reader.failed()) return std::nullopt;
  scan.bytes_read += reader.bytes_read();
  return scan;
}

}  // namespace zindle
