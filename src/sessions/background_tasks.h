// How many background tasks a Claude Code transcript shows as started and not yet finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zindle {

// Bytes the transcript is read through; memory use is a small multiple of it, whatever
// the size of the file or of its lines.
constexpr std::size_t TRANSCRIPT_BUFFER_SIZE = 1 << 20;

// 0 when the file cannot be opened or read, is not a regular file, or is not valid UTF-8.
std::uint64_t count_running_tasks(const std::string& transcript_path, std::size_t buffer_size = TRANSCRIPT_BUFFER_SIZE);

// A copy of the text with every backslash removed.
std::string strip_backslashes(std::string_view text);

}  // namespace zindle
