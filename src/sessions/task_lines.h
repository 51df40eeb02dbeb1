// The lines of a transcript that start or finish background tasks, and the task ids that
// start lines name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zindle {

constexpr std::size_t MAX_TASK_ID_LENGTH = 32;

enum LineKind : unsigned { START_LINE = 1, FINISHING_LINE = 2 };

// Writes the text without its backslashes to `out` (room for text.size() bytes); returns
// how many bytes that is.
std::size_t strip_backslashes_into(std::string_view text, char* out);

// The kinds of line patterns that case-folded text without backslashes holds.
unsigned line_kinds(std::string_view folded);

// The first position at or after `from` where a line pattern may begin, or npos: a quick
// look at the raw bytes that rules out most lines without folding them.
std::size_t find_possible_pattern(std::string_view raw, std::size_t from);

// The kinds of one line given in pieces (each cut at a character boundary). Each piece is
// folded after the last bytes of the one before, so a pattern cut by a border is seen whole.
class PieceKinds {
 public:
  void start_line() {
    size_ = 0;
    kinds_ = 0;
  }
  void add(std::string_view raw);
  unsigned kinds() const { return kinds_; }

 private:
  std::vector<char> text_;
  std::size_t size_ = 0;
  unsigned kinds_ = 0;
};

// Calls on_line(start, line, kinds) for every line of `lines` (whole lines separated by
// line feeds) that is a start or finishing line; `start` is where the line begins in `lines`.
class LineClassifier {
 public:
  template <class OnLine>
  void classify(std::string_view lines, OnLine&& on_line) {
    for (std::size_t at = find_possible_pattern(lines, 0); at != std::string_view::npos;) {
      const std::size_t start = at == 0 ? 0 : lines.rfind('\n', at - 1) + 1;
      const std::size_t stop = std::min(lines.find('\n', at), lines.size());
      const std::string_view line = lines.substr(start, stop - start);
      if (const unsigned kinds = kinds_of(line)) on_line(start, line, kinds);
      at = stop < lines.size() ? find_possible_pattern(lines, stop + 1) : std::string_view::npos;
    }
  }

 private:
  unsigned kinds_of(std::string_view line);

  std::vector<char> folded_;
};

// Finds the task ids after each marker in the backslash-free text of one line, fed in pieces.
class TaskIdScanner {
 public:
  void start_line();
  void feed(std::string_view raw);
  // The valid ids found since start_line.
  std::vector<std::string>& ids() { return ids_; }

 private:
  void step(char c);

  std::size_t matched_ = 0;
  bool in_candidate_ = false;
  std::string candidate_;
  bool candidate_valid_ = true;
  std::vector<std::string> ids_;
};

}  // namespace zindle
