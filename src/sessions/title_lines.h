// Finding session titles in the lines of a Claude Code transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/file_io.h"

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

struct TitleScan {
  std::uint64_t complete_end = 0;  // just after the last line feed; the rest was not examined
  std::optional<std::string> title;
};

// Fills `into` with the source's bytes from `offset` on; false when that fails.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<char> into)>;

// Examines the complete lines among bytes [from, to) of a source, reading in chunks of the
// buffer's size (at least MIN_SCAN_BUFFER). A line longer than the buffer is not kept in
// memory; it is read once more, whole, only if it holds the marker. Nothing when a read
// fails (a file that ends before `to` included).
std::optional<TitleScan> scan_title_lines(const ReadAt& read_at, std::uint64_t from, std::uint64_t to,
                                          std::span<char> buffer);
std::optional<TitleScan> scan_title_lines(ReadOnlyFile& file, std::uint64_t from, std::uint64_t to,
                                          std::span<char> buffer);

}  // namespace zindle
