#include "background.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "case_fold.h"
#include "file_io.h"
#include "paths.h"
#include "utf8.h"

namespace zindle {
namespace {

constexpr std::string_view START_PHRASES[] = {"output is being written to", "running in background",
                                              "moved to the background"};
constexpr std::string_view TASK_ID_MARKER = "\"backgroundTaskId\":\"";
constexpr std::string_view STOP_PHRASE = "successfully stopped task";
constexpr std::string_view STATUS_WORDS[] = {"completed", "failed", "killed", "stopped", "error", "timeout"};
constexpr std::string_view STATUS_KEY = "\"status\":\"";
constexpr std::string_view STATUS_OPEN_TAG = "<status>";
constexpr std::string_view STATUS_CLOSE_TAG = "</status>";
constexpr std::size_t MAX_TASK_ID_LENGTH = 32;
constexpr std::size_t MIN_BUFFER_SIZE = 16;

constexpr std::size_t longest_line_pattern() {
  std::size_t longest = STOP_PHRASE.size();
  for (std::string_view phrase : START_PHRASES) longest = std::max(longest, phrase.size());
  for (std::string_view word : STATUS_WORDS) {
    longest = std::max(longest, STATUS_KEY.size() + word.size() + 1);
    longest = std::max(longest, STATUS_OPEN_TAG.size() + word.size() + STATUS_CLOSE_TAG.size());
  }
  return longest;
}

using Searcher = std::boyer_moore_horspool_searcher<const char*>;

Searcher make_searcher(std::string_view needle) { return Searcher(needle.data(), needle.data() + needle.size()); }

// First match at or after `from`, or npos.
std::size_t find(std::string_view text, const Searcher& searcher, std::size_t from = 0) {
  const char* begin = text.data() + std::min(from, text.size());
  const char* end = text.data() + text.size();
  const char* hit = searcher(begin, end).first;
  return hit == end ? std::string_view::npos : static_cast<std::size_t>(hit - text.data());
}

const std::array<Searcher, 3>& start_searchers() {
  static const std::array<Searcher, 3> searchers{make_searcher(START_PHRASES[0]), make_searcher(START_PHRASES[1]),
                                                 make_searcher(START_PHRASES[2])};
  return searchers;
}

bool is_start_line(std::string_view folded) {
  return std::any_of(start_searchers().begin(), start_searchers().end(),
                     [&](const Searcher& searcher) { return find(folded, searcher) != std::string_view::npos; });
}

// Whether any occurrence of the opening text is followed at once by a status word and `close`.
bool has_status_pattern(std::string_view folded, const Searcher& open, std::size_t open_size, std::string_view close) {
  for (std::size_t at = find(folded, open); at != std::string_view::npos; at = find(folded, open, at + 1)) {
    const std::string_view rest = folded.substr(at + open_size);
    for (std::string_view word : STATUS_WORDS) {
      if (rest.starts_with(word) && rest.substr(word.size()).starts_with(close)) return true;
    }
  }
  return false;
}

bool is_finishing_line(std::string_view folded) {
  static const Searcher stop = make_searcher(STOP_PHRASE);
  static const Searcher key = make_searcher(STATUS_KEY);
  static const Searcher tag = make_searcher(STATUS_OPEN_TAG);
  return find(folded, stop) != std::string_view::npos || has_status_pattern(folded, key, STATUS_KEY.size(), "\"") ||
         has_status_pattern(folded, tag, STATUS_OPEN_TAG.size(), STATUS_CLOSE_TAG);
}

bool is_task_id_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::size_t strip_backslashes_into(std::string_view text, char* out) {
  std::size_t written = 0;
  while (!text.empty()) {
    const std::size_t cut = std::min(text.find('\\'), text.size());
    std::memcpy(out + written, text.data(), cut);
    written += cut;
    text.remove_prefix(std::min(cut + 1, text.size()));
  }
  return written;
}

// Streaming check of UTF-8 well-formedness (no overlong forms, surrogates or values above U+10FFFF).
class Utf8Check {
 public:
  bool feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && valid_;) {
      if (pending_ == 0) {
        // Runs of ASCII are the common case in transcripts.
        std::uint64_t word;
        while (i + 8 <= size && (std::memcpy(&word, data + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
        if (i == size) break;
        start_sequence(static_cast<unsigned char>(data[i++]));
      } else {
        const auto byte = static_cast<unsigned char>(data[i++]);
        valid_ = byte >= low_ && byte <= high_;
        low_ = 0x80;
        high_ = 0xBF;
        --pending_;
      }
    }
    return valid_;
  }

  bool finish() const { return valid_ && pending_ == 0; }

 private:
  void start_sequence(unsigned char lead) {
    low_ = 0x80;
    high_ = 0xBF;
    if (lead < 0x80) return;
    if (lead >= 0xC2 && lead <= 0xDF) {
      pending_ = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      pending_ = 2;
      if (lead == 0xE0) low_ = 0xA0;
      if (lead == 0xED) high_ = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      pending_ = 3;
      if (lead == 0xF0) low_ = 0x90;
      if (lead == 0xF4) high_ = 0x8F;
    } else {
      valid_ = false;
    }
  }

  int pending_ = 0;
  unsigned char low_ = 0x80, high_ = 0xBF;
  bool valid_ = true;
};

// One line of the file: its place, and its bytes when it fits in the read buffer.
struct Line {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  const char* text = nullptr;  // null for a line longer than the buffer
};

// Length of `bytes` up to the last character boundary, so a piece never splits a character.
std::size_t whole_characters(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

// Reads a transcript line by line with bounded memory. A line that does not fit in the
// buffer is handed over by position, and its pieces are read again on demand.
class TranscriptReader {
 public:
  TranscriptReader(ReadOnlyFile& file, std::size_t buffer_size)
      : file_(file), buffer_(buffer_size), scratch_(buffer_size) {}

  // Whether a read failed (the file shrank or an error occurred).
  bool failed() const { return failed_; }

  // Calls on_line for every line of the file as it was when opened, until it returns false.
  // Stops early on a read error or, with `check`, on bytes that are not UTF-8.
  void for_each_line(Utf8Check* check, const std::function<bool(const Line&)>& on_line);

  // Calls on_piece with the line's bytes in order, in pieces cut at character boundaries,
  // until it returns false.
  void for_each_piece(const Line& line, const std::function<bool(std::string_view)>& on_piece);

 private:
  // Reads up to `size` bytes at `offset`, not beyond `limit`: the count, or nothing on failure.
  std::optional<std::size_t> read(std::uint64_t offset, char* into, std::size_t size, std::uint64_t limit,
                                  Utf8Check* check);

  ReadOnlyFile& file_;
  std::vector<char> buffer_;
  std::vector<char> scratch_;
  bool failed_ = false;
};

std::optional<std::size_t> TranscriptReader::read(std::uint64_t offset, char* into, std::size_t size,
                                                  std::uint64_t limit, Utf8Check* check) {
  if (failed_) return std::nullopt;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - std::min(offset, limit)));
  failed_ = !file_.read_exactly(offset, std::span<char>(into, wanted)) || (check && !check->feed(into, wanted));
  if (failed_) return std::nullopt;
  return wanted;
}

void TranscriptReader::for_each_line(Utf8Check* check, const std::function<bool(const Line&)>& on_line) {
  const std::uint64_t limit = file_.size();
  char* buffer = buffer_.data();
  const std::size_t capacity = buffer_.size();
  std::uint64_t base = 0;  // file offset of buffer[0]
  std::size_t filled = 0;
  while (true) {
    const auto got = read(base + filled, buffer + filled, capacity - filled, limit, check);
    if (!got) return;
    filled += *got;
    const bool at_end = base + filled == limit;
    std::size_t start = 0;
    while (const void* feed = std::memchr(buffer + start, '\n', filled - start)) {
      const std::size_t stop = static_cast<const char*>(feed) - buffer;
      if (!on_line(Line{base + start, stop - start, buffer + start})) return;
      start = stop + 1;
    }
    if (at_end) {
      if (start < filled) on_line(Line{base + start, filled - start, buffer + start});
      return;
    }
    if (start > 0) {
      std::memmove(buffer, buffer + start, filled - start);
      base += start;
      filled -= start;
      continue;
    }
    // The buffer is full and holds no line feed: read on to the end of this long line.
    const std::uint64_t line_start = base;
    base += filled;
    filled = 0;
    const void* feed = nullptr;
    while (!feed && base < limit) {
      const auto more = read(base, buffer, capacity, limit, check);
      if (!more) return;
      feed = std::memchr(buffer, '\n', *more);
      filled = *more;
      if (!feed) {
        base += filled;
        filled = 0;
      }
    }
    const std::size_t stop = feed ? static_cast<const char*>(feed) - buffer : 0;
    if (!on_line(Line{line_start, base + stop - line_start, nullptr}) || !feed) return;
    filled -= stop + 1;
    std::memmove(buffer, buffer + stop + 1, filled);
    base += stop + 1;
  }
}

void TranscriptReader::for_each_piece(const Line& line, const std::function<bool(std::string_view)>& on_piece) {
  if (line.text) {
    on_piece(std::string_view(line.text, line.length));
    return;
  }
  const std::uint64_t line_end = line.offset + line.length;
  for (std::uint64_t at = line.offset; at < line_end;) {
    const auto got = read(at, scratch_.data(), scratch_.size(), line_end, nullptr);
    if (!got || *got == 0) return;
    std::string_view piece(scratch_.data(), *got);
    const std::size_t whole = whole_characters(piece);
    if (at + *got < line_end && whole > 0) piece = piece.substr(0, whole);
    if (!on_piece(piece)) return;
    at += piece.size();
  }
}

// The text of a line given in pieces, kept so that each window holds the last `overlap`
// bytes of the previous one: a search of every window sees each match of up to
// overlap + 1 bytes whole, also where it spans two pieces.
class PieceWindow {
 public:
  explicit PieceWindow(std::size_t overlap) : overlap_(overlap) {}

  void clear() { size_ = 0; }

  // Adds the piece stripped of backslashes and, with `fold`, case-folded.
  std::string_view add(std::string_view raw, bool fold) {
    if (size_ > overlap_) {
      std::memmove(text_.data(), text_.data() + size_ - overlap_, overlap_);
      size_ = overlap_;
    }
    if (text_.size() < size_ + raw.size()) text_.resize(size_ + raw.size());
    char* out = text_.data() + size_;
    size_ += fold ? fold_case(raw, out, true) : strip_backslashes_into(raw, out);
    return std::string_view(text_.data(), size_);
  }

 private:
  std::size_t overlap_;
  std::vector<char> text_;
  std::size_t size_ = 0;
};

// For each matched length of the marker, how much of it still matches after a mismatch
// (the marker repeats its double quote, so a failed match can be the start of another).
constexpr std::array<std::size_t, TASK_ID_MARKER.size()> marker_fallback() {
  std::array<std::size_t, TASK_ID_MARKER.size()> fallback{};
  for (std::size_t i = 1, k = 0; i < TASK_ID_MARKER.size(); ++i) {
    while (k > 0 && TASK_ID_MARKER[i] != TASK_ID_MARKER[k]) k = fallback[k - 1];
    if (TASK_ID_MARKER[i] == TASK_ID_MARKER[k]) ++k;
    fallback[i] = k;
  }
  return fallback;
}
constexpr std::array<std::size_t, TASK_ID_MARKER.size()> MARKER_FALLBACK = marker_fallback();

// Finds the task ids after each marker in the backslash-free text of one line, fed in pieces.
class TaskIdScanner {
 public:
  explicit TaskIdScanner(std::unordered_set<std::string>& started) : started_(started) {}

  void start_line() {
    matched_ = 0;
    in_candidate_ = false;
  }

  void feed(std::string_view raw) {
    for (char c : raw) {
      if (c != '\\') step(c);
    }
  }

 private:
  void step(char c) {
    if (in_candidate_) {
      if (c == '"') {
        if (candidate_valid_ && !candidate_.empty()) started_.insert(candidate_);
        in_candidate_ = false;
      } else if (candidate_.size() < MAX_TASK_ID_LENGTH && is_task_id_character(c)) {
        candidate_.push_back(c);
      } else {
        candidate_valid_ = false;
      }
      return;
    }
    while (matched_ > 0 && TASK_ID_MARKER[matched_] != c) matched_ = MARKER_FALLBACK[matched_ - 1];
    if (TASK_ID_MARKER[matched_] == c) ++matched_;
    if (matched_ == TASK_ID_MARKER.size()) {
      matched_ = 0;
      in_candidate_ = true;
      candidate_.clear();
      candidate_valid_ = true;
    }
  }

  std::unordered_set<std::string>& started_;
  std::size_t matched_ = 0;
  bool in_candidate_ = false;
  std::string candidate_;
  bool candidate_valid_ = true;
};

constexpr std::size_t LINE_PATTERN_OVERLAP = longest_line_pattern() - 1;

// Whether the line, stripped of backslashes and case-folded, passes the test.
bool line_passes(TranscriptReader& reader, PieceWindow& window, const Line& line,
                 bool (*test)(std::string_view folded)) {
  bool passed = false;
  window.clear();
  reader.for_each_piece(line, [&](std::string_view raw) {
    passed = test(window.add(raw, true));
    return !passed;
  });
  return passed;
}

}  // namespace

std::string strip_backslashes(std::string_view text) {
  std::string plain(text.size(), '\0');
  plain.resize(strip_backslashes_into(text, plain.data()));
  return plain;
}

std::uint64_t count_running_tasks(const std::string& transcript_path, std::size_t buffer_size) {
  // A NUL would cut the path short and name another file.
  if (transcript_path.empty() || transcript_path.find('\0') != std::string::npos || !is_valid_utf8(transcript_path)) {
    return 0;
  }
  auto file = ReadOnlyFile::open(path_from_utf8(transcript_path));
  if (!file) return 0;
  // Both passes read the file as long as it was when opened, so they see the same text
  // while Claude Code appends to it.
  TranscriptReader reader(*file, std::max(buffer_size, MIN_BUFFER_SIZE));
  PieceWindow folded(LINE_PATTERN_OVERLAP);

  // First pass: the ids named by lines with a start phrase; it also checks the encoding.
  std::unordered_set<std::string> started;
  TaskIdScanner scanner(started);
  Utf8Check check;
  reader.for_each_line(&check, [&](const Line& line) {
    if (!line_passes(reader, folded, line, is_start_line)) return true;
    scanner.start_line();
    reader.for_each_piece(line, [&](std::string_view raw) {
      scanner.feed(raw);
      return true;
    });
    return true;
  });
  if (reader.failed() || !check.finish() || started.empty()) return 0;

  // Second pass: a finishing line finishes every started id it contains.
  std::vector<std::string> running(started.begin(), started.end());
  PieceWindow plain(MAX_TASK_ID_LENGTH - 1);
  reader.for_each_line(nullptr, [&](const Line& line) {
    if (!line_passes(reader, folded, line, is_finishing_line)) return true;
    plain.clear();
    reader.for_each_piece(line, [&](std::string_view raw) {
      const std::string_view text = plain.add(raw, false);
      std::erase_if(running, [&](const std::string& id) { return text.find(id) != std::string_view::npos; });
      return !running.empty();
    });
    return !running.empty();
  });
  return reader.failed() ? 0 : running.size();
}

}  // namespace zindle
