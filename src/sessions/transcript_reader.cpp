#include "sessions/transcript_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>
#include <utility>

#include "base/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zindle {
namespace {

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

// Whether data[0..length) is one whole 2- or 3-byte sequence whose lead byte puts no extra
// limit on the byte after it (the common case, checked without the state machine).
bool plain_sequence(const unsigned char* data, std::size_t available, std::size_t& length) {
  const unsigned char lead = data[0];
  auto continuation = [&](std::size_t k) { return k < available && (data[k] & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF && continuation(1)) {
    length = 2;
    return true;
  }
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && continuation(1) && continuation(2)) {
    length = 3;
    return true;
  }
  return false;
}

// The position of the last line feed in `text`, or npos. Found forwards, line by line:
// memchr is fast everywhere, where rfind walks back byte by byte.
std::size_t last_line_feed(std::string_view text) {
  std::size_t last = std::string_view::npos;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (!at) break;
    last = static_cast<std::size_t>(at - text.data());
  }
  return last;
}

}  // namespace

bool Utf8Check::feed(const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size && valid_;) {
    if (pending_ == 0) {
      // Runs of ASCII are the common case in transcripts.
#ifdef __SSE2__
      while (i + 16 <= size && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))) == 0) {
        i += 16;
      }
#endif
      while (i < size && bytes[i] < 0x80) ++i;
      std::size_t length = 0;
      while (i < size && plain_sequence(bytes + i, size - i, length)) i += length;
      if (i < size && bytes[i] >= 0x80) start_sequence(bytes[i++]);
    } else {
      const unsigned char byte = bytes[i++];
      valid_ = byte >= low_ && byte <= high_;
      low_ = 0x80;
      high_ = 0xBF;
      --pending_;
    }
  }
  return valid_;
}

void Utf8Check::start_sequence(unsigned char lead) {
  const Utf8LeadRule rule = utf8_lead_rule(lead);
  valid_ = rule.length != 0;
  pending_ = valid_ ? static_cast<int>(rule.length) - 1 : 0;
  low_ = rule.low;
  high_ = rule.high;
}

ReadAt read_at(ReadOnlyFile& file) {
  return [&file](std::uint64_t offset, std::span<char> into) { return file.read_exactly(offset, into); };
}

TranscriptReader::TranscriptReader(ReadAt read_at, std::span<char> buffer, std::uint64_t from, std::uint64_t to,
                                   StretchEnd end, bool from_inside_line, Utf8Check* check)
    : read_at_(std::move(read_at)),
      buffer_(buffer),
      base_(from),
      to_(std::max(from, to)),
      end_(end),
      inside_line_(from_inside_line),
      check_(check) {
  assert(buffer.size() >= 8);
}

std::optional<LineRun> TranscriptReader::next() {
  if (failed_) return std::nullopt;
  char* const buffer = buffer_.data();
  if (handed_ > 0) {
    std::memmove(buffer, buffer + handed_, held_ - handed_);
    held_ -= handed_;
    base_ += handed_;
    handed_ = 0;
  }
  for (;;) {
    const std::string_view view(buffer, held_);
    // The end of the line in progress, or of the last whole line held.
    const std::size_t feed = inside_line_ ? view.find('\n') : last_line_feed(view);
    if (feed != std::string_view::npos) {
      const LineRun run{base_, view.substr(0, feed), !inside_line_, true};
      handed_ = feed + 1;
      inside_line_ = false;
      return run;
    }
    if (base_ + held_ == to_) {
      if (held_ == 0) return std::nullopt;
      const bool ends_line = end_ == StretchEnd::ENDS_LINE;
      const LineRun run{base_, view, !inside_line_, ends_line};
      handed_ = held_;
      inside_line_ = !ends_line;
      return run;
    }
    if (held_ == buffer_.size()) {
      const LineRun run{base_, view.substr(0, whole_characters(view)), !inside_line_, false};
      handed_ = run.text.size();
      inside_line_ = true;
      return run;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - held_, to_ - base_ - held_));
    const std::span<char> into(buffer + held_, wanted);
    if (!read_at_(base_ + held_, into) || (check_ && !check_->feed(into.data(), wanted))) {
      failed_ = true;
      return std::nullopt;
    }
    bytes_read_ += wanted;
    held_ += wanted;
  }
}

}  // namespace zindle
