#include "base/case_fold.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zindle {
namespace {

constexpr std::string_view KELVIN_SIGN = "\xE2\x84\xAA";

// The eight bytes of `word` without those whose bit is set in `dropped`, moved down to close
// the gaps (the top bytes are left over); `kept` tells how many remain. Works from the
// highest byte down, so the positions still to drop stay valid.
std::uint64_t without_bytes(std::uint64_t word, unsigned dropped, std::size_t& kept) {
  kept = 8;
  for (; dropped != 0; --kept) {
    const int byte = 31 - __builtin_clz(dropped);
    dropped &= ~(1u << byte);
    const std::uint64_t below = (std::uint64_t{1} << (8 * byte)) - 1;
    word = (word & below) | ((word >> 8) & ~below);
  }
  return word;
}

// One character at in[i]: written to out, `i` and `written` advanced.
void fold_one(std::string_view text, std::size_t& i, char* out, std::size_t& written, bool drop_backslashes) {
  const char c = text[i];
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

}  // namespace

std::size_t fold_case(std::string_view text, char* out, bool drop_backslashes) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::size_t written = 0;
#ifdef __SSE2__
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i kelvin_lead = _mm_set1_epi8(KELVIN_SIGN[0]);
  const __m128i before_a = _mm_set1_epi8('A' - 1), after_z = _mm_set1_epi8('Z' + 1);
  const __m128i to_lower = _mm_set1_epi8('a' - 'A');
  while (i + 16 <= size) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Signed compares: non-ASCII bytes are negative, so they are never taken for capitals.
    const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(bytes, before_a), _mm_cmplt_epi8(bytes, after_z));
    const __m128i lowered = _mm_add_epi8(bytes, _mm_and_si128(capitals, to_lower));
    const int backslashes = drop_backslashes ? _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)) : 0;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, kelvin_lead)) != 0) {
      for (const std::size_t stop = i + 16; i < stop;) fold_one(text, i, out, written, drop_backslashes);
    } else if (backslashes != 0) {
      std::uint64_t halves[2];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), lowered);
      for (int half = 0; half < 2; ++half) {
        const unsigned dropped = (static_cast<unsigned>(backslashes) >> (8 * half)) & 0xFF;
        std::size_t kept = 0;
        const std::uint64_t compacted = without_bytes(halves[half], dropped, kept);
        std::memcpy(out + written, &compacted, 8);
        written += kept;
      }
      i += 16;
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), lowered);
      written += 16;
      i += 16;
    }
  }
#endif
  while (i < size) fold_one(text, i, out, written, drop_backslashes);
  return written;
}

std::string fold_case(std::string_view text) {
  std::string folded(text.size(), '\0');
  folded.resize(fold_case(text, folded.data(), false));
  return folded;
}

}  // namespace zindle
