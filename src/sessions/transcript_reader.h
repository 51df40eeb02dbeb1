// Reads a stretch of a transcript through one fixed buffer, line by line where lines fit
// it and piece by piece where they do not, so memory stays bounded whatever the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/file_io.h"

namespace zindle {

// Streaming check of UTF-8 well-formedness (no overlong forms, surrogates or values above
// U+10FFFF), fed the bytes in order in pieces of any size.
class Utf8Check {
 public:
  bool feed(const char* data, std::size_t size);
  bool finish() const { return valid_ && pending_ == 0; }

 private:
  void start_sequence(unsigned char lead);

  int pending_ = 0;
  unsigned char low_ = 0x80, high_ = 0xBF;
  bool valid_ = true;
};

// Fills `into` with the source's bytes from `offset` on; false when that fails.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<char> into)>;

// Reads a file's bytes.
ReadAt read_at(ReadOnlyFile& file);

// What the reader hands over next. With both flags set, `text` is one or more whole lines,
// separated by line feeds (the one after the last is not part of it). Otherwise it is a
// piece of one line too long for the buffer, cut at a character boundary: the line's first
// piece has `starts_line`, its last `ends_line`.
struct LineRun {
  std::uint64_t offset = 0;  // where `text` starts in the file
  std::string_view text;
  bool starts_line = false;
  bool ends_line = false;
};

// Whether the end of the stretch also ends its last line (the end of a file that is read
// as it is) or the line may go on (a file that is still being written).
enum class StretchEnd { ENDS_LINE, MAY_GO_ON };

class TranscriptReader {
 public:
  // Reads bytes [from, to) through `buffer` (at least 8 bytes). `from_inside_line`: the
  // stretch starts in the middle of a line. With `check`, every byte read is checked.
  TranscriptReader(ReadAt read_at, std::span<char> buffer, std::uint64_t from, std::uint64_t to, StretchEnd end,
                   bool from_inside_line = false, Utf8Check* check = nullptr);

  // The next run, valid until the next call; nothing once the stretch is done or a read
  // failed.
  std::optional<LineRun> next();

  // Whether a read failed (an error, the source ended early, or the check found bytes that
  // are not UTF-8): what was handed over is then incomplete.
  bool failed() const { return failed_; }

  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  ReadAt read_at_;
  std::span<char> buffer_;
  std::uint64_t base_;  // where buffer_[0] is in the file
  std::uint64_t to_;
  StretchEnd end_;
  bool inside_line_;        // buffer_[0] is not the start of a line
  std::size_t held_ = 0;    // bytes of the buffer in use
  std::size_t handed_ = 0;  // of them, what the last run handed over (and its line feed)
  Utf8Check* check_;
  std::uint64_t bytes_read_ = 0;
  bool failed_ = false;
};

}  // namespace zindle
