#include "hooks/json_reader.h"

#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace zindle {
namespace {

using json = nlohmann::json;

// Bytes a string holds as they are: printable ASCII but the quote and the backslash. Control
// characters (NUL too) are never allowed raw; bytes from 0x80 on are checked as UTF-8.
constexpr std::array<bool, 256> PLAIN_STRING_BYTE = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Where the run of plain string bytes from `at` on ends, eight bytes at a time: in a hook
// body nearly every byte is in such a run. Locals only: a store to a member in this loop
// would have to wait for the loads before it (a char may alias anything).
std::size_t plain_run_end(std::string_view text, std::size_t at) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
  const char* const data = text.data();
  const std::size_t size = text.size();
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    const std::uint64_t quote = word ^ (ONES * '"');
    const std::uint64_t backslash = word ^ (ONES * '\\');
    // The high bit of each byte that is a quote, a backslash, below 0x20 or from 0x80 on;
    // bytes above the first such byte may be marked wrongly, which does not matter.
    const std::uint64_t special =
        ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) | (word - ONES * 0x20) | word;
    if ((special & HIGH_BITS) != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(special & HIGH_BITS)) / 8;
    }
  }
  while (at < size && PLAIN_STRING_BYTE[static_cast<unsigned char>(data[at])]) ++at;
  return at;
}

// Where the string that goes on at `at` ends at the latest: the first quote that no
// backslash escapes. A decoded string is never longer than its text.
std::size_t string_end_bound(std::string_view text, std::size_t at) {
  for (std::size_t quote = text.find('"', at); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    std::size_t backslashes = 0;
    while (quote - backslashes > at && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
  }
  return text.size();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

template <typename Integer>
bool parse_integer(std::string_view token, json& out) {
  Integer value = 0;
  const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
  if (parsed.ec != std::errc{}) return false;
  out = value;
  return true;
}

}  // namespace

bool JsonReader::read_literal(std::string_view word) {
  if (text_.compare(pos_, word.size(), word) != 0) return false;
  pos_ += word.size();
  return true;
}

bool JsonReader::read_boolean(bool& out) {
  out = peek() == 't';
  return read_literal(out ? "true" : "false");
}

std::size_t JsonReader::next_string_bound() const {
  if (peek() != '"') return 0;
  return string_end_bound(text_, pos_ + 1) - (pos_ + 1);
}

bool JsonReader::skip_scalar() {
  json ignored;
  switch (peek()) {
    case '"': return skip_string();
    case 't': return read_literal("true");
    case 'f': return read_literal("false");
    case 'n': return read_literal("null");
    default: return read_number(ignored);
  }
}

// Without recursion: the open containers are one bit each (set for an object).
bool JsonReader::skip_value() {
  std::vector<bool> open;
  for (;;) {
    // A value starts here.
    const char c = peek();
    if (c == '{' || c == '[') {
      ++pos_;
      skip_white_space();
      if (take(c == '{' ? '}' : ']')) {
        // An empty container is a whole value.
      } else {
        open.push_back(c == '{');
        if (c == '{') {
          if (!skip_string()) return false;
          skip_white_space();
          if (!take(':')) return false;
          skip_white_space();
        }
        continue;
      }
    } else if (!skip_scalar()) {
      return false;
    }
    // A value ended here: close what ends with it, then go on to the next member or item.
    for (;;) {
      if (open.empty()) return true;
      skip_white_space();
      const bool in_object = open.back();
      if (take(',')) {
        skip_white_space();
        if (in_object) {
          if (!skip_string()) return false;
          skip_white_space();
          if (!take(':')) return false;
          skip_white_space();
        }
        break;
      }
      if (!take(in_object ? '}' : ']')) return false;
      open.pop_back();
    }
  }
}

bool JsonReader::read_value(json& out, std::size_t level) {
  if (pos_ >= text_.size()) return false;
  switch (text_[pos_]) {
    case '"': out = json::string_t(); return read_string(out.get_ref<json::string_t&>());
    case '{': return read_object(out, level);
    case '[': return read_array(out, level);
    case 't': out = true; return read_literal("true");
    case 'f': out = false; return read_literal("false");
    case 'n': out = nullptr; return read_literal("null");
    default: return read_number(out);
  }
}

bool JsonReader::read_object(json& out, std::size_t level) {
  if (level > max_nesting_) return false;
  ++pos_;
  out = json::object();
  json::object_t& members = out.get_ref<json::object_t&>();
  skip_white_space();
  if (take('}')) return true;
  std::string key;
  do {
    skip_white_space();
    key.clear();
    if (!read_string(key)) return false;
    skip_white_space();
    if (!take(':')) return false;
    skip_white_space();
    // A repeated key reads into the slot of the first, so the last value wins.
    if (!read_value(members[std::move(key)], level + 1)) return false;
    skip_white_space();
  } while (take(','));
  return take('}');
}

bool JsonReader::read_array(json& out, std::size_t level) {
  if (level > max_nesting_) return false;
  ++pos_;
  out = json::array();
  json::array_t& items = out.get_ref<json::array_t&>();
  skip_white_space();
  if (take(']')) return true;
  do {
    skip_white_space();
    if (!read_value(items.emplace_back(), level + 1)) return false;
    skip_white_space();
  } while (take(','));
  return take(']');
}

bool JsonReader::skip_digits() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  return pos_ > start;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? as nlohmann types it: an integer that fits
// 64 bits is unsigned when not negative and signed when negative, anything else a double.
bool JsonReader::read_number(json& out) {
  const std::size_t start = pos_;
  take('-');
  if (!take('0') && !skip_digits()) return false;
  bool integral = true;
  if (take('.')) {
    integral = false;
    if (!skip_digits()) return false;
  }
  if (take('e') || take('E')) {
    integral = false;
    if (!take('+')) take('-');
    if (!skip_digits()) return false;
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  if (integral) {
    const bool fits =
        token.front() == '-' ? parse_integer<std::int64_t>(token, out) : parse_integer<std::uint64_t>(token, out);
    if (fits) return true;
  }
  return read_float(token, out);
}

// strtod as nlohmann calls it, with the locale's decimal point in place of ".", so that both
// round alike; infinity (a number out of range) is refused, underflow gives zero.
bool JsonReader::read_float(std::string_view token, json& out) {
  const char* decimal_point = std::localeconv()->decimal_point;
  number_buffer_.assign(token);
  for (char& c : number_buffer_) {
    if (c == '.' && decimal_point != nullptr) c = *decimal_point;
  }
  const double value = std::strtod(number_buffer_.c_str(), nullptr);
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

bool JsonReader::read_string_into(std::string* out) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  if (!take('"')) return false;
  const auto byte = [this](std::size_t at) { return static_cast<unsigned char>(text_[at]); };
  std::size_t run = pos_;
  bool reserved = false;
  for (;;) {
    pos_ = plain_run_end(text_, pos_);
    if (pos_ == text_.size()) return false;
    const unsigned char c = byte(pos_);
    if (c >= 0x80) {
      bool complete = false;
      const std::size_t extent = utf8_sequence_extent(text_, pos_, complete);
      if (!complete) {
        if (invalid_utf8_ == InvalidUtf8::REFUSE) return false;
        if (out) out->append(text_.data() + run, pos_ - run).append(REPLACEMENT);
        run = pos_ + extent;
      }
      pos_ += extent;
      continue;
    }
    if (out) out->append(text_.data() + run, pos_ - run);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return false;  // a raw control character
    // Escapes come in crowds (a command's output is full of line feeds): make room once.
    if (out && !reserved) out->reserve(out->size() + (string_end_bound(text_, pos_) - pos_));
    reserved = true;
    if (!read_escape(out)) return false;
    run = pos_;
  }
}

bool JsonReader::read_hex4(unsigned& code) {
  if (text_.size() - pos_ < 4) return false;
  code = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(text_[pos_++]);
    if (digit < 0) return false;
    code = code << 4 | static_cast<unsigned>(digit);
  }
  return true;
}

// Decodes the escape at the backslash into `out` (when given); a \u escape of a surrogate
// must be a proper pair.
bool JsonReader::read_escape(std::string* out) {
  ++pos_;
  if (pos_ >= text_.size()) return false;
  const char kind = text_[pos_++];
  const auto put = [out](char c) {
    if (out) *out += c;
    return true;
  };
  std::string escape_scratch;
  switch (kind) {
    case '"': return put('"');
    case '\\': return put('\\');
    case '/': return put('/');
    case 'b': return put('\b');
    case 'f': return put('\f');
    case 'n': return put('\n');
    case 'r': return put('\r');
    case 't': return put('\t');
    case 'u': break;
    default: return false;
  }
  if (!out) out = &escape_scratch;
  unsigned code = 0;
  if (!read_hex4(code)) return false;
  if (code >= 0xDC00 && code <= 0xDFFF) return false;
  if (code >= 0xD800 && code <= 0xDBFF) {
    unsigned low = 0;
    if (!take('\\') || !take('u') || !read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return false;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(*out, code);
  return true;
}

}  // namespace zindle
