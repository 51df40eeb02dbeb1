// Reads a transcript file block by block with bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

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

// A stretch of the file: whole lines held in memory, or one line too long for the buffer,
// given by its place only (`text` null). A line's line feed is not part of it; a carriage
// return before the line feed is, since no pattern or task id holds one.
struct FileText {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  const char* text = nullptr;
};

class TranscriptReader {
 public:
  // Reads through two buffers of `buffer_size` bytes.
  TranscriptReader(ReadOnlyFile& file, std::size_t buffer_size);

  // Hands over the file, as long as it was when opened, in order: blocks of whole lines
  // (separated by line feeds, the last line of the file may lack one) and single long
  // lines, until on_block returns false. With `check`, every byte read is checked.
  void for_each_block(Utf8Check* check, const std::function<bool(const FileText&)>& on_block);

  // The bytes of a line in order, in pieces cut at character boundaries, until on_piece
  // returns false. A line not held in memory is read again from the file.
  void for_each_piece(const FileText& line, const std::function<bool(std::string_view)>& on_piece);

  // Whether a read failed (an error, or the file shrank): the results are then incomplete.
  bool failed() const { return failed_; }

 private:
  std::optional<std::size_t> read(std::uint64_t offset, char* into, std::size_t size, std::uint64_t limit,
                                  Utf8Check* check);

  ReadOnlyFile& file_;
  std::vector<char> buffer_;
  std::vector<char> scratch_;
  bool failed_ = false;
};

}  // namespace zindle
