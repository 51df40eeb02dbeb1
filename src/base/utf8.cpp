/*
 * Checks, measures, cuts, repairs and trims UTF-8 text, and on Windows converts it to and from
 * UTF-16. What counts as well formed is decided by one table of lead bytes; the sequence scan
 * applies it, and validation, prefix cutting and lossy repair step through text by that scan's
 * result. Trimming decodes code points without checking them, so its input must already be valid.
 * No state is kept between calls.
 */
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zindle {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the valid UTF-8 sequence that starts at text[i], and its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
  const char32_t lead = byte(i);
  // Valid input is what lets plain comparisons decide the length and lets the following bytes be
  // read without a bounds check.
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The mask keeps the lead's payload bits, 0x0F for three bytes: E2 80 89 gives 0x2, then 0x80,
  // then 0x2009, which is a space.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
  return value;
}

}  // namespace

Utf8LeadRule utf8_lead_rule(std::uint8_t lead) {
  if (lead < 0x80) return {1};
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  // Must come before the E1..EF range, which also matches ED and would let encoded surrogates such
  // as ED A0 80 through.
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

std::size_t utf8_sequence_extent(std::string_view text, std::size_t i, bool& complete) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const Utf8LeadRule rule = utf8_lead_rule(byte(i));
  complete = false;
  // A byte that cannot start a sequence still counts as one, so a caller that advances by the
  // extent makes progress.
  if (rule.length == 0) return 1;
  std::size_t taken = 1;
  while (taken < rule.length && i + taken < text.size()) {
    const std::uint8_t low = taken == 1 ? rule.low : 0x80;
    const std::uint8_t high = taken == 1 ? rule.high : 0xBF;
    // In E2 82 41 the scan stops at 41 with two bytes taken and `complete` false, so 41 is then
    // read as a character of its own.
    if (byte(i + taken) < low || byte(i + taken) > high) break;
    ++taken;
  }
  complete = taken == rule.length;
  return taken;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  bool complete = false;
  const std::size_t extent = utf8_sequence_extent(text, i, complete);
  return complete ? extent : 0;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
    const std::size_t length = utf8_sequence_length(text, i);
    // A malformed byte counts as one character, which keeps the loop moving on invalid text.
    i += length == 0 ? 1 : length;
  }
  return std::string(text.substr(0, i));
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string text;
  // Only a starting size: one bad byte grows to the three bytes of the replacement.
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool complete = false;
    const std::size_t extent = utf8_sequence_extent(bytes, i, complete);
    if (complete) {
      text.append(bytes.substr(i, extent));
    } else {
      text.append(REPLACEMENT);
    }
    i += extent;
  }
  return text;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_unicode_space(code_point_at(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead of the last character, since UTF-8
    // can only be decoded forwards.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(code_point_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

#ifdef _WIN32
std::wstring utf16_from_utf8(std::string_view text) {
  // The system call reports a zero length as an error, so empty text is answered first.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call has no buffer and just measures; with an explicit length no terminator is
  // counted.
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(units, 0)), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
  return wide;
}

std::optional<std::string> utf8_from_utf16(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  // The strict flag makes an unpaired surrogate fail with 0, which stays distinct from the empty
  // string returned above.
  if (bytes <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}
#endif

}  // namespace zindle
