#include "support/hook_event_reference.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zindle {
namespace {

using json = nlohmann::json;

// The top-level object is level 1; a container opened at this level or deeper rejects the body.
constexpr std::size_t MAX_NESTING = 127;

enum class NamedKey { NONE, HOOK_EVENT_NAME, SESSION_ID, TOOL_NAME, PROMPT, MESSAGE, TITLE };
constexpr std::size_t NAMED_KEY_COUNT = 7;

NamedKey named_key(const std::string& key) {
  if (key == "hook_event_name") return NamedKey::HOOK_EVENT_NAME;
  if (key == "session_id") return NamedKey::SESSION_ID;
  if (key == "tool_name") return NamedKey::TOOL_NAME;
  if (key == "prompt") return NamedKey::PROMPT;
  if (key == "message") return NamedKey::MESSAGE;
  if (key == "title") return NamedKey::TITLE;
  return NamedKey::NONE;
}

bool is_optional_text(NamedKey key) {
  return key == NamedKey::PROMPT || key == NamedKey::MESSAGE || key == NamedKey::TITLE;
}

// Builds a HookEvent from nlohmann's SAX events. Members of the top-level object with a
// named key fill their field; every other member is built into `extra`. Returning false
// from any event stops the parse and rejects the body.
class HookEventBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  HookEvent take() { return std::move(event_); }

  bool null() {
    if (at_top_member() && named_pending()) return accept_named(std::nullopt);
    return store(json(nullptr));
  }
  bool boolean(bool value) { return store(json(value)); }
  bool number_integer(number_integer_t value) { return store(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return store(json(value)); }
  bool number_float(number_float_t value, const string_t&) { return store(json(value)); }
  bool binary(binary_t&) { return false; }

  bool string(string_t& value) {
    if (at_top_member() && named_pending()) return accept_named(std::move(value));
    return store(json(std::move(value)));
  }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    json& container = *stack_.back();
    if (stack_.size() == 1) {
      pending_named_ = named_key(name);
      if (pending_named_ != NamedKey::NONE) {
        bool& seen = seen_[static_cast<std::size_t>(pending_named_)];
        if (seen) return false;
        seen = true;
        return true;
      }
    }
    // operator[] reuses the slot of a repeated key, so the last value wins.
    slot_ = &container[name];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool at_top_member() const { return stack_.size() == 1; }
  bool named_pending() const { return pending_named_ != NamedKey::NONE; }

  // A value for the pending named key: a string for any of them, nothing (null) only for
  // the optional texts. Returns false when the value does not fit the key.
  bool accept_named(std::optional<std::string> value) {
    const NamedKey key = std::exchange(pending_named_, NamedKey::NONE);
    if (!value && !is_optional_text(key)) return false;
    switch (key) {
      case NamedKey::HOOK_EVENT_NAME: event_.hook_event_name = std::move(*value); return true;
      case NamedKey::SESSION_ID: event_.session_id = std::move(*value); return true;
      case NamedKey::TOOL_NAME: event_.tool_name = std::move(*value); return true;
      case NamedKey::PROMPT: event_.prompt = std::move(value); return true;
      case NamedKey::MESSAGE: event_.message = std::move(value); return true;
      case NamedKey::TITLE: event_.title = std::move(value); return true;
      case NamedKey::NONE: return false;
    }
    return false;
  }

  // Places a scalar or a fresh container where the current position says; nothing but a
  // string or null may stand for a named key, and nothing may stand outside the object.
  json* place(json value) {
    if (stack_.empty()) return nullptr;
    if (at_top_member() && named_pending()) return nullptr;
    json& container = *stack_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool store(json value) { return place(std::move(value)) != nullptr; }

  bool open(json container) {
    if (stack_.empty()) {
      // The body's own object: it becomes `extra`, the named members never enter it.
      stack_.push_back(&event_.extra);
      return true;
    }
    if (stack_.size() >= MAX_NESTING) return false;
    json* placed = place(std::move(container));
    if (placed == nullptr) return false;
    stack_.push_back(placed);
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  HookEvent event_;
  std::vector<json*> stack_;
  json* slot_ = nullptr;
  NamedKey pending_named_ = NamedKey::NONE;
  bool seen_[NAMED_KEY_COUNT] = {};
};

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

namespace {

// Equal values of equal types: json's own == takes 1 for 1.0 and 0.0 for -0.0.
bool same_json(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same_json(*i, *j)) return false;
      }
      return true;
    }
    case json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json(a[i], b[i])) return false;
      }
      return true;
    }
    case json::value_t::number_float:
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default: return a == b;
  }
}

}  // namespace

bool same_hook_event(const std::optional<HookEvent>& a, const std::optional<HookEvent>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->hook_event_name == b->hook_event_name && a->session_id == b->session_id && a->tool_name == b->tool_name &&
         a->prompt == b->prompt && a->message == b->message && a->title == b->title && same_json(a->extra, b->extra);
}

std::optional<HookEvent> parse_hook_event_reference(std::string_view body) {
  // Checked here because nlohmann would otherwise skip a byte order mark, accept any
  // top-level value, and take a NUL byte for the end of the text (a raw NUL is never
  // valid JSON, not even inside a string).
  if (body.find('\0') != std::string_view::npos) return std::nullopt;
  std::size_t first = 0;
  while (first < body.size() && is_json_white_space(body[first])) ++first;
  if (first == body.size() || body[first] != '{') return std::nullopt;

  HookEventBuilder builder;
  const bool parsed = json::sax_parse(body.begin(), body.end(), &builder, json::input_format_t::json, /*strict=*/true);
  if (!parsed) return std::nullopt;
  return builder.take();
}

}  // namespace zindle
