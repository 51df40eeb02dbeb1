#include "case_fold.h"

#include <cstdint>
#include <cstring>

namespace zindle {
namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr std::string_view KELVIN_SIGN = "\xE2\x84\xAA";

// High bit set in every byte of `word` that equals `byte` (exact as a yes/no answer).
constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (ONES * byte);
  return (x - ONES) & ~x & HIGH_BITS;
}

// Eight ASCII bytes at once: 0x20 is added to every byte in 'A'..'Z'.
constexpr std::uint64_t lower_ascii_word(std::uint64_t word) {
  const std::uint64_t at_least_a = word + ONES * (0x80 - 'A');
  const std::uint64_t above_z = word + ONES * (0x80 - 'Z' - 1);
  return word | ((at_least_a & ~above_z & HIGH_BITS) >> 2);
}

}  // namespace

std::size_t fold_case(std::string_view text, char* out, bool drop_backslashes) {
  const char* in = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::size_t written = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      const bool plain_ascii = (word & HIGH_BITS) == 0 && !(drop_backslashes && has_byte(word, '\\'));
      if (plain_ascii) {
        word = lower_ascii_word(word);
        std::memcpy(out + written, &word, 8);
        written += 8;
        i += 8;
        continue;
      }
    }
    // Byte by byte until the next word boundary (or the end).
    const std::size_t stop = i + 8 < size ? i + 8 : size;
    while (i < stop) {
      const char c = in[i];
      if (c == '\\' && drop_backslashes) {
        ++i;
      } else if (c >= 'A' && c <= 'Z') {
        out[written++] = static_cast<char>(c + ('a' - 'A'));
        ++i;
      } else if (c == KELVIN_SIGN[0] && text.substr(i, KELVIN_SIGN.size()) == KELVIN_SIGN) {
        out[written++] = 'k';
        i += KELVIN_SIGN.size();
      } else {
        out[written++] = c;
        ++i;
      }
    }
  }
  return written;
}

std::string fold_case(std::string_view text) {
  std::string folded(text.size(), '\0');
  folded.resize(fold_case(text, folded.data(), false));
  return folded;
}

}  // namespace zindle
