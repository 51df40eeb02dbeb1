#include "sessions/transcript_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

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

TranscriptReader::TranscriptReader(ReadOnlyFile& file, std::size_t buffer_size)
    : file_(file), buffer_(buffer_size), scratch_(buffer_size) {}

std::optional<std::size_t> TranscriptReader::read(std::uint64_t offset, char* into, std::size_t size,
                                                  std::uint64_t limit, Utf8Check* check) {
  if (failed_) return std::nullopt;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - std::min(offset, limit)));
  failed_ = !file_.read_exactly(offset, std::span<char>(into, wanted)) || (check && !check->feed(into, wanted));
  if (failed_) return std::nullopt;
  return wanted;
}

void TranscriptReader::for_each_block(Utf8Check* check, const std::function<bool(const FileText&)>& on_block) {
  const std::uint64_t limit = file_.size();
  char* buffer = buffer_.data();
  const std::size_t capacity = buffer_.size();
  std::uint64_t base = 0;  // file offset of buffer[0]
  std::size_t filled = 0;
  while (true) {
    const auto got = read(base + filled, buffer + filled, capacity - filled, limit, check);
    if (!got) return;
    filled += *got;
    if (base + filled == limit) {
      if (filled > 0) on_block(FileText{base, filled, buffer});
      return;
    }
    const std::size_t whole = std::string_view(buffer, filled).rfind('\n');
    if (whole != std::string_view::npos) {
      if (!on_block(FileText{base, whole, buffer})) return;
      filled -= whole + 1;
      std::memmove(buffer, buffer + whole + 1, filled);
      base += whole + 1;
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
    if (!on_block(FileText{line_start, base + stop - line_start, nullptr}) || !feed) return;
    filled -= stop + 1;
    std::memmove(buffer, buffer + stop + 1, filled);
    base += stop + 1;
  }
}

void TranscriptReader::for_each_piece(const FileText& line, const std::function<bool(std::string_view)>& on_piece) {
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

}  // namespace zindle
