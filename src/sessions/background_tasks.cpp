/*
 * Counts the task ids found on a transcript's start lines that no finishing line mentions. A first
 * pass gathers the ids and notes where finishing lines lie. Only then is the matcher built, and a
 * second pass feeds it those lines, or the whole file when there were too many to note, so a
 * finishing line counts wherever it stands relative to the start. The work is cut into steps whose
 * position is kept between calls, and advance runs them until its budget is spent or the result is
 * known. A failure ends the count as 0, which callers cannot tell from nothing running.
 */
#include "sessions/background_tasks.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

#include "base/file_io.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "sessions/task_id_matcher.h"
#include "sessions/task_lines.h"
#include "sessions/transcript_reader.h"

namespace zindle {
namespace {

constexpr std::size_t MIN_BUFFER_SIZE = 16;
// Finishing lines remembered in the first pass; beyond that the file is read a second time.
constexpr std::size_t MAX_REMEMBERED_LINES = 4096;

// Where a line lies in the file.
struct Stretch {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

enum class Stage {
  COLLECT_STARTS,     // first pass: the ids of start lines, and where the finishing lines are
  FINISH_REMEMBERED,  // second pass over the finishing lines noted in the first
  FINISH_BY_REREAD,   // second pass over the whole file, when there were too many to note
  DONE,
};

}  // namespace

// Lives on the heap, so the address of check that the reader is given stays good when the
// TaskCount is moved.
struct TaskCount::State {
  std::optional<ReadOnlyFile> file;
  std::vector<char> buffer;
  Utf8Check check;
  std::optional<TranscriptReader> reader;
  // With result at 0, this makes a count whose constructor returned early an already known 0.
  Stage stage = Stage::DONE;
  std::uint64_t result = 0;

  LineClassifier classifier;
  PieceKinds long_line_kinds;  // of the line too long for the buffer that is being read
  std::uint64_t long_line_start = 0;
  TaskIdScanner scanner;
  std::unordered_set<std::string> started;
  std::vector<Stretch> finishing;
  bool finishing_overflow = false;

  std::optional<TaskIdMatcher> matcher;  // the started ids, once the first pass is over
  std::size_t next_remembered = 0;

  void read_stretch(std::uint64_t from, std::uint64_t to, Utf8Check* utf8_check) {
    reader.emplace(read_at(*file), buffer, from, to, StretchEnd::ENDS_LINE, false, utf8_check);
  }

  // Closes the file at once, since the TaskCount may outlive its work; the reader goes first
  // because it reads through the file.
  void finish(std::uint64_t count) {
    stage = Stage::DONE;
    result = count;
    reader.reset();
    file.reset();
  }

  void remember(Stretch line) {
    // The test comes before the push, so 4096 lines fit and the next one sets the flag for good.
    // The list is incomplete from then on and is not used.
    finishing_overflow = finishing_overflow || finishing.size() == MAX_REMEMBERED_LINES;
    if (!finishing_overflow) finishing.push_back(line);
  }

  void take_started_ids() {
    for (std::string& id : scanner.ids()) started.insert(std::move(id));
  }

  void collect(const LineRun& run) {
    // Such a run may hold several whole lines. The start handed back counts from the run's own
    // beginning: a line at 40 in a run at offset 1000 lies at 1040 in the file.
    if (run.starts_line && run.ends_line) {
      classifier.classify(run.text, [&](std::size_t start, std::string_view line, unsigned kinds) {
        if (kinds & START_LINE) {
          scanner.start_line();
          scanner.feed(line);
          take_started_ids();
        }
        // Tested apart from START_LINE, as one line can be both.
        if (kinds & FINISHING_LINE) remember({run.offset + start, line.size()});
      });
      return;
    }
    if (run.starts_line) {
      long_line_start = run.offset;
      long_line_kinds.start_line();
      scanner.start_line();
    }
    long_line_kinds.add(run.text);
    scanner.feed(run.text);
    if (!run.ends_line) return;
    // The ids were scanned before the line's kind was known, so they are taken only here, at its
    // end.
    if (long_line_kinds.kinds() & START_LINE) take_started_ids();
    if (long_line_kinds.kinds() & FINISHING_LINE)
      remember({long_line_start, run.offset + run.text.size() - long_line_start});
  }

  void after_collecting() {
    // The UTF-8 verdict needs the whole text, so it is asked for only now; the second pass reads
    // the same bytes and passes no check.
    if (reader->failed() || !check.finish() || started.empty()) return finish(0);
    // The set has merged repeats: an id started twice counts as one task.
    matcher.emplace(std::vector<std::string>(started.begin(), started.end()));
    started.clear();
    if (finishing_overflow) {
      stage = Stage::FINISH_BY_REREAD;
      read_stretch(0, file->size(), nullptr);
    } else {
      stage = Stage::FINISH_REMEMBERED;
      // An empty reader tells step to open the next remembered line.
      reader.reset();
    }
  }

  void finish_in(const LineRun& run) {
    if (run.starts_line && run.ends_line) {
      classifier.classify(run.text, [&](std::size_t, std::string_view line, unsigned kinds) {
        if (!(kinds & FINISHING_LINE)) return;
        matcher->start_line();
        matcher->feed(line);
        matcher->keep_line();
      });
      return;
    }
    // Whether a long line finishes anything is known only at its end.
    if (run.starts_line) {
      long_line_kinds.start_line();
      matcher->start_line();
    }
    long_line_kinds.add(run.text);
    matcher->feed(run.text);
    if (!run.ends_line) return;
    if (long_line_kinds.kinds() & FINISHING_LINE) {
      matcher->keep_line();
    } else {
      matcher->drop_line();
    }
  }

  // One run of the current stage, or a step to the next; the bytes it examined.
  std::uint64_t step() {
    switch (stage) {
      case Stage::COLLECT_STARTS: {
        const auto run = reader->next();
        if (!run) {
          after_collecting();
          return 0;
        }
        collect(*run);
        return run->text.size();
      }
      case Stage::FINISH_REMEMBERED: {
        // One reader serves one line, perhaps over several steps, so the matcher's start_line is
        // called once per line and not per run.
        if (!reader) {
          if (next_remembered == finishing.size()) {
            finish(matcher->unfound());
            return 0;
          }
          const Stretch line = finishing[next_remembered++];
          read_stretch(line.offset, line.offset + line.length, nullptr);
          matcher->start_line();
        }
        const auto run = reader->next();
        if (run) {
          matcher->feed(run->text);
          return run->text.size();
        }
        if (reader->failed()) {
          finish(0);
          return 0;
        }
        matcher->keep_line();
        reader.reset();
        // Nothing is left to find, so the remaining lines need no reading.
        if (matcher->unfound() == 0) finish(0);
        return 0;
      }
      case Stage::FINISH_BY_REREAD: {
        const auto run = reader->next();
        if (!run) {
          finish(reader->failed() ? 0 : matcher->unfound());
          return 0;
        }
        finish_in(*run);
        if (matcher->unfound() == 0) finish(0);
        return run->text.size();
      }
      case Stage::DONE: break;
    }
    return 0;
  }
};

TaskCount::TaskCount(const std::string& transcript_path, std::size_t buffer_size) : state_(std::make_unique<State>()) {
  // A NUL would cut the path short and name another file.
  if (transcript_path.empty() || transcript_path.find('\0') != std::string::npos || !is_valid_utf8(transcript_path)) {
    return;
  }
  State& state = *state_;
  state.file = ReadOnlyFile::open(path_from_utf8(transcript_path));
  if (!state.file) return;
  state.buffer.resize(std::max(buffer_size, MIN_BUFFER_SIZE));
  state.stage = Stage::COLLECT_STARTS;
  state.read_stretch(0, state.file->size(), &state.check);
}

TaskCount::TaskCount(TaskCount&&) noexcept = default;
TaskCount& TaskCount::operator=(TaskCount&&) noexcept = default;
TaskCount::~TaskCount() = default;

std::optional<std::uint64_t> TaskCount::advance(std::uint64_t budget) {
  State& state = *state_;
  // The budget is checked after a step, so even 0 makes progress: with a budget of 10, a run of 16
  // bytes is still taken whole. Once DONE, further calls return the stored result without reading.
  for (std::uint64_t examined = 0; state.stage != Stage::DONE;) {
    examined += state.step();
    if (examined >= budget) break;
  }
  if (state.stage != Stage::DONE) return std::nullopt;
  return state.result;
}

std::uint64_t count_running_tasks(const std::string& transcript_path, std::size_t buffer_size) {
  TaskCount count(transcript_path, buffer_size);
  // No real file uses up this budget, so the loop ends only at DONE and the optional holds a
  // value.
  return *count.advance(std::numeric_limits<std::uint64_t>::max());
}

std::string strip_backslashes(std::string_view text) {
  // Removal can only shorten the text, so its full size is room enough; the four characters a\"b
  // become three.
  std::string plain(text.size(), '\0');
  plain.resize(strip_backslashes_into(text, plain.data()));
  return plain;
}

}  // namespace zindle
