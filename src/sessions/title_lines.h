// Finding session titles in the lines of a Claude Code transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sessions/transcript_reader.h"

namespace zindle {

// A title line holds exactly this text, without white space around the colon.
constexpr std::string_view TITLE_LINE_MARKER = "\"type\":\"ai-title\"";
constexpr std::string_view TITLE_MEMBER = "aiTitle";
// The smallest buffer scan_title_lines works with: a marker cut by a chunk border must
// still be found.
constexpr std::size_t MIN_SCAN_BUFFER = 64;

// The title one line carries: the line holds the marker and is, as a whole, a JSON object
// whose "aiTitle" is a string that is not only white space. Trimmed; nothing otherwise.
std::optional<std::string> title_of_line(std::string_view line);

// The title of the last line in `bytes` that carries one. Lines end at line feeds; a final
// line without one counts too.
std::optional<std::string> last_ai_title(std::string_view bytes);

// Where the scan of a transcript stands between passes.
struct TitleScanState {
  std::uint64_t complete_end = 0;  // just after the last line feed seen
  std::uint64_t scanned_end = 0;   // every byte before this has been looked at
  bool unfinished_marked = false;  // the unfinished line from complete_end on holds the marker
  std::string unfinished_tail;     // its last bytes, for a marker cut by the end of the bytes

  // A scan that has looked at nothing from `offset` on.
  static TitleScanState at(std::uint64_t offset) {
    TitleScanState state;
    state.complete_end = state.scanned_end = offset;
    return state;
  }
};

struct TitleScan {
  TitleScanState state;
  std::optional<std::string> title;  // of the last line completed in this scan that carries one
  std::uint64_t bytes_read = 0;
};

// Examines the lines that bytes [state.scanned_end, to) of a source complete, reading
// through `buffer` (at least MIN_SCAN_BUFFER bytes). Bytes after the last line feed are
// only looked through for the marker; their line is examined by the scan that completes
// it. A line longer than the buffer is not kept in memory: it is read once more, whole,
// only if it holds the marker. Nothing when a read fails (a source that ends before `to`
// included).
std::optional<TitleScan> scan_title_lines(const ReadAt& read_at, const TitleScanState& state, std::uint64_t to,
                                          std::span<char> buffer);

}  // namespace zindle
