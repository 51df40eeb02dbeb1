#include "sessions/task_lines.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/case_fold.h"

namespace zindle {
namespace {

constexpr std::string_view TASK_ID_MARKER = "\"backgroundTaskId\":\"";
constexpr std::string_view STATUS_WORDS[] = {"completed", "failed", "killed", "stopped", "error", "timeout"};
// What makes a line a start or finishing line, searched for in its case-folded text
// without backslashes.
constexpr std::string_view LINE_OPENINGS[] = {
    "output is being written to", "running in background", "moved to the background",
    "successfully stopped task",  "\"status\":\"",         "<status>"};
constexpr LineKind OPENING_KINDS[] = {START_LINE,     START_LINE,     START_LINE,
                                      FINISHING_LINE, FINISHING_LINE, FINISHING_LINE};
// Where set, the opening counts only when a status word and this text follow it at once.
constexpr std::string_view STATUS_CLOSES[] = {"", "", "", "", "\"", "</status>"};

constexpr std::size_t longest_pattern() {
  std::size_t word = 0;
  for (std::string_view status : STATUS_WORDS) word = std::max(word, status.size());
  std::size_t longest = 0;
  for (std::size_t n = 0; n < std::size(LINE_OPENINGS); ++n) {
    const std::size_t status = STATUS_CLOSES[n].empty() ? 0 : word + STATUS_CLOSES[n].size();
    longest = std::max(longest, LINE_OPENINGS[n].size() + status);
  }
  return longest;
}

bool followed_by_status(std::string_view rest, std::string_view close) {
  return std::any_of(std::begin(STATUS_WORDS), std::end(STATUS_WORDS), [&](std::string_view word) {
    return rest.starts_with(word) && rest.substr(word.size()).starts_with(close);
  });
}

}  // namespace

unsigned line_kinds(std::string_view folded) {
  unsigned kinds = 0;
  for (std::size_t n = 0; n < std::size(LINE_OPENINGS); ++n) {
    for (std::size_t at = folded.find(LINE_OPENINGS[n]); at != std::string_view::npos && !(kinds & OPENING_KINDS[n]);
         at = folded.find(LINE_OPENINGS[n], at + 1)) {
      const std::string_view rest = folded.substr(at + LINE_OPENINGS[n].size());
      if (STATUS_CLOSES[n].empty() || followed_by_status(rest, STATUS_CLOSES[n])) kinds |= OPENING_KINDS[n];
    }
  }
  return kinds;
}

void PieceKinds::add(std::string_view raw) {
  constexpr std::size_t OVERLAP = longest_pattern() - 1;
  if (size_ > OVERLAP) {
    std::memmove(text_.data(), text_.data() + size_ - OVERLAP, OVERLAP);
    size_ = OVERLAP;
  }
  if (text_.size() < size_ + raw.size()) text_.resize(size_ + raw.size());
  size_ += fold_case(raw, text_.data() + size_, true);
  kinds_ |= line_kinds(std::string_view(text_.data(), size_));
}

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

namespace {

// Only lines holding the task id marker (a start phrase alone names no task) or a finishing
// pattern matter, and each of those holds one of these letter triples in its folded text:
// "kgr" of "background" in the marker, "sfu" of the stop phrase, "tus" of both status
// patterns. A byte folds to a letter when it is that letter in either case; backslashes
// vanish in folding, so up to one of them before each later letter is looked through, and
// two in a row count as a match. Checking that on the raw bytes skips most lines unfolded.
constexpr std::string_view PREFILTER_TRIPLES[] = {"kgr", "sfu", "tus"};

constexpr bool prefilter_covers_every_line_that_matters() {
  auto holds_triple = [](std::string_view text) {
    return std::any_of(std::begin(PREFILTER_TRIPLES), std::end(PREFILTER_TRIPLES),
                       [&](std::string_view triple) { return text.find(triple) != std::string_view::npos; });
  };
  for (std::size_t n = 0; n < std::size(LINE_OPENINGS); ++n) {
    if (OPENING_KINDS[n] == FINISHING_LINE && !holds_triple(LINE_OPENINGS[n])) return false;
  }
  // The marker is matched case-sensitively, so KELVIN SIGN never stands for its "k".
  return holds_triple(TASK_ID_MARKER);
}
static_assert(prefilter_covers_every_line_that_matters());

bool folds_to(char raw, char letter) { return (raw | 0x20) == letter; }

bool may_start_triple(std::string_view raw, std::size_t at, std::string_view triple) {
  if (!folds_to(raw[at], triple[0])) return false;
  for (std::size_t letter = 1, p = at; letter < triple.size(); ++letter) {
    if (++p < raw.size() && raw[p] == '\\' && ++p < raw.size() && raw[p] == '\\') return true;
    if (p >= raw.size() || !folds_to(raw[p], triple[letter])) return false;
  }
  return true;
}

}  // namespace

std::size_t find_possible_pattern(std::string_view raw, std::size_t from) {
  std::size_t at = from;
#ifdef __SSE2__
  // The test of may_start_triple for sixteen positions at once, in three stages, each
  // stricter and dearer than the one before; the first two rule out nearly every block.
  constexpr std::size_t TRIPLES = std::size(PREFILTER_TRIPLES);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i backslash = _mm_set1_epi8('\\');
  __m128i letters[TRIPLES][3];
  for (std::size_t t = 0; t < TRIPLES; ++t) {
    for (int k = 0; k < 3; ++k) letters[t][k] = _mm_set1_epi8(PREFILTER_TRIPLES[t][k]);
  }
  for (; at + 20 <= raw.size(); at += 16) {
    __m128i bytes[5], folded[5], backslashes[5];
#pragma GCC unroll 8
    for (int k = 0; k < 2; ++k) {
      bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + at + k));
      folded[k] = _mm_or_si128(bytes[k], case_bit);
    }
    backslashes[1] = _mm_cmpeq_epi8(bytes[1], backslash);
    // Stage 0: the first letter, then the second or a backslash.
    __m128i starts[TRIPLES];
    __m128i first_two = _mm_setzero_si128();
#pragma GCC unroll 8
    for (std::size_t t = 0; t < TRIPLES; ++t) {
      starts[t] = _mm_cmpeq_epi8(folded[0], letters[t][0]);
      first_two = _mm_or_si128(
          first_two, _mm_and_si128(starts[t], _mm_or_si128(_mm_cmpeq_epi8(folded[1], letters[t][1]), backslashes[1])));
    }
    if (_mm_movemask_epi8(first_two) == 0) continue;
    // Stage 1: also the third letter (or a backslash) after them, or the second after the backslash.
    bytes[2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + at + 2));
    folded[2] = _mm_or_si128(bytes[2], case_bit);
    backslashes[2] = _mm_cmpeq_epi8(bytes[2], backslash);
    __m128i loose = _mm_setzero_si128();
#pragma GCC unroll 8
    for (std::size_t t = 0; t < TRIPLES; ++t) {
      const __m128i second = _mm_cmpeq_epi8(folded[1], letters[t][1]);
      const __m128i third_or_backslash = _mm_or_si128(_mm_cmpeq_epi8(folded[2], letters[t][2]), backslashes[2]);
      const __m128i second_after_backslash =
          _mm_and_si128(backslashes[1], _mm_or_si128(_mm_cmpeq_epi8(folded[2], letters[t][1]), backslashes[2]));
      loose = _mm_or_si128(loose, _mm_and_si128(starts[t], _mm_or_si128(_mm_and_si128(second, third_or_backslash),
                                                                        second_after_backslash)));
    }
    if (_mm_movemask_epi8(loose) == 0) continue;
#pragma GCC unroll 8
    for (int k = 3; k < 5; ++k) {
      bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + at + k));
      folded[k] = _mm_or_si128(bytes[k], case_bit);
      backslashes[k] = _mm_cmpeq_epi8(bytes[k], backslash);
    }
    __m128i possible = _mm_setzero_si128();
#pragma GCC unroll 8
    for (std::size_t t = 0; t < TRIPLES; ++t) {
      // The third letter at offset q, or after one backslash there.
      auto third_at = [&](int q) {
        return _mm_or_si128(_mm_cmpeq_epi8(folded[q], letters[t][2]),
                            _mm_and_si128(backslashes[q], _mm_or_si128(_mm_cmpeq_epi8(folded[q + 1], letters[t][2]),
                                                                       backslashes[q + 1])));
      };
      const __m128i direct = _mm_and_si128(_mm_cmpeq_epi8(folded[1], letters[t][1]), third_at(2));
      const __m128i after_backslash = _mm_and_si128(
          backslashes[1],
          _mm_or_si128(backslashes[2], _mm_and_si128(_mm_cmpeq_epi8(folded[2], letters[t][1]), third_at(3))));
      possible = _mm_or_si128(possible, _mm_and_si128(starts[t], _mm_or_si128(direct, after_backslash)));
    }
    if (const int mask = _mm_movemask_epi8(possible)) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; at < raw.size(); ++at) {
    for (std::string_view triple : PREFILTER_TRIPLES) {
      if (may_start_triple(raw, at, triple)) return at;
    }
  }
  return std::string_view::npos;
}

unsigned LineClassifier::kinds_of(std::string_view line) {
  if (folded_.size() < line.size()) folded_.resize(line.size());
  return line_kinds(std::string_view(folded_.data(), fold_case(line, folded_.data(), true)));
}

namespace {

bool is_task_id_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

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

}  // namespace

void TaskIdScanner::start_line() {
  matched_ = 0;
  in_candidate_ = false;
  ids_.clear();
}

void TaskIdScanner::feed(std::string_view raw) {
  for (std::size_t at = 0; at < raw.size(); ++at) {
    // Between markers only a double quote can begin the next one.
    if (matched_ == 0 && !in_candidate_ && (at = raw.find('"', at)) == std::string_view::npos) return;
    if (raw[at] != '\\') step(raw[at]);
  }
}

void TaskIdScanner::step(char c) {
  if (in_candidate_) {
    if (c == '"') {
      if (candidate_valid_ && !candidate_.empty()) ids_.push_back(candidate_);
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

}  // namespace zindle
