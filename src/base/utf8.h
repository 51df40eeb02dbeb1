// Small UTF-8 helpers for the texts the program limits and checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

bool is_valid_utf8(std::string_view text);

// What a lead byte allows: the sequence length and the range of the byte after it
// (narrower for E0, ED, F0 and F4, which exclude overlong forms, surrogates and values
// above U+10FFFF). Length 0 means the byte cannot start a sequence.
struct Utf8LeadRule {
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
};

Utf8LeadRule utf8_lead_rule(std::uint8_t lead);

// How many bytes from text[i] on belong to one sequence: all of a well-formed one
// (`complete` true), or its maximal ill-formed start, at least one byte.
std::size_t utf8_sequence_extent(std::string_view text, std::size_t i, bool& complete);

// Length of the well-formed sequence starting at text[i], or 0 when it is malformed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// The first `count` Unicode scalar values of valid UTF-8 text, cut without an ellipsis.
std::string utf8_prefix(std::string_view text, std::size_t count);

// The bytes as valid UTF-8: each maximal ill-formed subsequence becomes one U+FFFD, the
// replacement Unicode recommends (and the one Rust's from_utf8_lossy and browsers make).
std::string utf8_lossy(std::string_view bytes);

// Valid UTF-8 text without the characters of Unicode's White_Space property at both ends.
std::string_view trim_unicode_space(std::string_view text);

#ifdef _WIN32
// The text as UTF-16 for the system's wide-character calls; each ill-formed sequence
// becomes U+FFFD.
std::wstring utf16_from_utf8(std::string_view text);

// UTF-16 from the system as UTF-8, or nothing when it holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16(std::wstring_view text);
#endif

}  // namespace zindle
