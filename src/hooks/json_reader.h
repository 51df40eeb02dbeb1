// A strict single-pass JSON reader over one text, building nlohmann values. It accepts
// exactly what nlohmann's own parser accepts (RFC 8259: no comments, no trailing commas,
// UTF-8 checked inside strings) and gives the same values, numbers typed the same way,
// at several times its speed; callers that need to see members as they come (the hook
// body's named keys) drive it member by member. Unlike nlohmann's parser it never takes
// a NUL for the end of the text: every JSON text the program reads goes through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zindle {

// What a string holding bytes that are not UTF-8 gives: an error, or U+FFFD for each
// maximal ill-formed sequence (as if the whole text had been made valid first).
enum class InvalidUtf8 { REFUSE, REPLACE };

class JsonReader {
 public:
  // Containers nested deeper than `max_nesting` levels are refused by read_value.
  JsonReader(std::string_view text, std::size_t max_nesting, InvalidUtf8 invalid_utf8 = InvalidUtf8::REFUSE)
      : text_(text), max_nesting_(max_nesting), invalid_utf8_(invalid_utf8) {}

  // Skips space, tab, line feed and carriage return.
  void skip_white_space() {
    std::size_t at = pos_;
    while (at < text_.size() && is_white_space(text_[at])) ++at;
    pos_ = at;
  }

  // Takes `c` when it is the next character.
  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool at_end() const { return pos_ == text_.size(); }

  // The next character; NUL at the end of the text.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  // Reads a string, which must come next, into `out` with its escapes decoded.
  bool read_string(std::string& out) { return read_string_into(&out); }

  // Checks the string that must come next and steps over it.
  bool skip_string() { return read_string_into(nullptr); }

  // At most how many bytes the string that comes next decodes to (its text's length).
  std::size_t next_string_bound() const;

  // Reads the literal null, which must come next.
  bool read_null() { return read_literal("null"); }

  // Reads the literal true or false, which must come next.
  bool read_boolean(bool& out);

  // Reads any value into `out`; a container there would be at nesting level `level`.
  bool read_value(nlohmann::json& out, std::size_t level);

  // Checks the value that comes next and steps over it, building nothing; containers may
  // nest to any depth.
  bool skip_value();

 private:
  static bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  bool read_literal(std::string_view word);
  bool read_string_into(std::string* out);
  bool skip_scalar();
  bool read_object(nlohmann::json& out, std::size_t level);
  bool read_array(nlohmann::json& out, std::size_t level);
  bool read_number(nlohmann::json& out);
  bool read_float(std::string_view token, nlohmann::json& out);
  bool skip_digits();
  bool read_escape(std::string* out);
  bool read_hex4(unsigned& code);

  std::string_view text_;
  std::size_t max_nesting_;
  InvalidUtf8 invalid_utf8_;
  std::size_t pos_ = 0;
  std::string number_buffer_;  // strtod needs its own terminated copy
};

}  // namespace zindle
