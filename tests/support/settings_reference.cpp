#include "support/settings_reference.h"

#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace zindle {
namespace {

using json = nlohmann::json;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::optional<PetOrder> pet_order_named(std::string_view name) {
  if (name == "cycle") return PetOrder::CYCLE;
  if (name == "random") return PetOrder::RANDOM;
  return std::nullopt;
}

// Reads the settings from nlohmann's SAX events. The root is an object (members
// "pet_order", "startup_pet" and "hide_in_fullscreen", others skipped, no key twice) or an
// array of at most the first two values in field order (files from before the third field). A pet order is its name, or
// an object whose one member is named after it and holds null. Returning false from any event rejects the whole text.
class SettingsReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  const Settings& settings() const { return settings_; }

  bool null() { return value(Token::NULL_VALUE); }
  bool boolean(bool flag) { return value(flag ? Token::TRUE_VALUE : Token::FALSE_VALUE); }
  bool number_integer(number_integer_t) { return value(Token::OTHER); }
  bool number_unsigned(number_unsigned_t) { return value(Token::OTHER); }
  bool number_float(number_float_t, const string_t&) { return value(Token::OTHER); }
  bool string(string_t& text) { return value(Token::STRING, text); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Token::OBJECT); }
  bool start_array(std::size_t) { return open(Token::ARRAY); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool key(string_t& name) {
    if (skip_nesting_ > 0) return true;
    if (in_order_object_) {
      if (order_object_key_) return false;  // a second member
      order_object_key_ = pet_order_named(name);
      return order_object_key_.has_value();
    }
    if (!seen_keys_.insert(name).second) return false;
    slot_ = name == "pet_order"            ? Slot::PET_ORDER
            : name == "startup_pet"        ? Slot::STARTUP_PET
            : name == "hide_in_fullscreen" ? Slot::HIDE_IN_FULLSCREEN
                                           : Slot::IGNORED;
    return true;
  }

 private:
  enum class Token { NULL_VALUE, TRUE_VALUE, FALSE_VALUE, STRING, OTHER, OBJECT, ARRAY };
  enum class Slot { PET_ORDER, STARTUP_PET, HIDE_IN_FULLSCREEN, IGNORED };

  // What the value now starting at the root's level stands for; nothing for a third
  // array element.
  std::optional<Slot> take_slot() {
    if (root_ == Token::OBJECT) return slot_;
    const std::size_t index = array_index_++;
    if (index == 0) return Slot::PET_ORDER;
    if (index == 1) return Slot::STARTUP_PET;
    return std::nullopt;
  }

  bool value(Token token, std::string_view text = {}) {
    if (skip_nesting_ > 0) return true;
    if (in_order_object_) {
      if (token != Token::NULL_VALUE || !order_object_key_ || order_object_has_value_) return false;
      order_object_has_value_ = true;
      return true;
    }
    if (!root_) return false;  // a lone scalar is no settings record
    const auto slot = take_slot();
    if (!slot) return false;
    switch (*slot) {
      case Slot::IGNORED: return true;
      case Slot::STARTUP_PET: return take_flag(token, settings_.startup_pet);
      case Slot::HIDE_IN_FULLSCREEN: return take_flag(token, settings_.hide_in_fullscreen);
      case Slot::PET_ORDER: {
        const auto order = token == Token::STRING ? pet_order_named(text) : std::nullopt;
        if (!order) return false;
        settings_.pet_order = *order;
        return true;
      }
    }
    return false;
  }

  static bool take_flag(Token token, bool& flag) {
    if (token != Token::TRUE_VALUE && token != Token::FALSE_VALUE) return false;
    flag = token == Token::TRUE_VALUE;
    return true;
  }

  bool open(Token container) {
    if (skip_nesting_ > 0) {
      ++skip_nesting_;
      return true;
    }
    if (in_order_object_) return false;
    if (!root_) {
      root_ = container;
      return true;
    }
    const auto slot = take_slot();
    if (!slot || *slot == Slot::STARTUP_PET || *slot == Slot::HIDE_IN_FULLSCREEN) return false;
    if (*slot == Slot::IGNORED) {
      skip_nesting_ = 1;
      return true;
    }
    if (container != Token::OBJECT) return false;
    in_order_object_ = true;
    return true;
  }

  bool close() {
    if (skip_nesting_ > 0) {
      --skip_nesting_;
      return true;
    }
    if (in_order_object_) {
      in_order_object_ = false;
      if (!order_object_key_ || !order_object_has_value_) return false;
      settings_.pet_order = *order_object_key_;
    }
    return true;
  }

  Settings settings_;
  std::optional<Token> root_;
  Slot slot_ = Slot::IGNORED;
  std::size_t array_index_ = 0;
  std::set<std::string, std::less<>> seen_keys_;
  std::size_t skip_nesting_ = 0;  // containers open inside a skipped member
  bool in_order_object_ = false;
  std::optional<PetOrder> order_object_key_;
  bool order_object_has_value_ = false;
};

}  // namespace

std::optional<Settings> parse_settings_reference(std::string_view text) {
  // nlohmann would skip a byte order mark, which is not JSON, and end the text at a NUL,
  // which is no character JSON allows outside strings or raw inside them.
  if (!is_valid_utf8(text) || text.starts_with(BYTE_ORDER_MARK) || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  SettingsReader reader;
  if (!json::sax_parse(text, &reader, json::input_format_t::json, true)) return std::nullopt;
  return reader.settings();
}

}  // namespace zindle
