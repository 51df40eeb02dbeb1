#include "hooks/hook_event.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "hooks/json_reader.h"

namespace zindle {
namespace {

using json = nlohmann::json;

// The top-level object is level 1; a container at a deeper level than this rejects the body.
constexpr std::size_t MAX_NESTING = 127;
// The level of a container that is the value of a top-level member.
constexpr std::size_t MEMBER_LEVEL = 2;

enum class NamedKey { NONE, HOOK_EVENT_NAME, SESSION_ID, TOOL_NAME, PROMPT, MESSAGE, TITLE };
constexpr std::size_t NAMED_KEY_COUNT = 7;

NamedKey named_key(std::string_view key) {
  if (key == "hook_event_name") return NamedKey::HOOK_EVENT_NAME;
  if (key == "session_id") return NamedKey::SESSION_ID;
  if (key == "tool_name") return NamedKey::TOOL_NAME;
  if (key == "prompt") return NamedKey::PROMPT;
  if (key == "message") return NamedKey::MESSAGE;
  if (key == "title") return NamedKey::TITLE;
  return NamedKey::NONE;
}

// The value of a named key: a string for any of them, or null for the optional texts.
bool read_named(JsonReader& reader, NamedKey key, HookEvent& event) {
  const auto read_optional = [&reader](std::optional<std::string>& field) {
    if (reader.read_null()) return true;
    return reader.read_string(field.emplace());
  };
  switch (key) {
    case NamedKey::HOOK_EVENT_NAME: return reader.read_string(event.hook_event_name);
    case NamedKey::SESSION_ID: return reader.read_string(event.session_id);
    case NamedKey::TOOL_NAME: return reader.read_string(event.tool_name);
    case NamedKey::PROMPT: return read_optional(event.prompt);
    case NamedKey::MESSAGE: return read_optional(event.message);
    case NamedKey::TITLE: return read_optional(event.title);
    case NamedKey::NONE: break;
  }
  return false;
}

// One member of the body's object: a named key fills its field, at most once; any other
// key goes to `extra`, a repeated one reading over the earlier value.
bool read_member(JsonReader& reader, HookEvent& event, bool (&seen)[NAMED_KEY_COUNT], std::string& key) {
  key.clear();
  if (!reader.read_string(key)) return false;
  reader.skip_white_space();
  if (!reader.take(':')) return false;
  reader.skip_white_space();
  const NamedKey named = named_key(key);
  if (named == NamedKey::NONE) {
    return reader.read_value(event.extra.get_ref<json::object_t&>()[std::move(key)], MEMBER_LEVEL);
  }
  bool& already = seen[static_cast<std::size_t>(named)];
  if (already) return false;
  already = true;
  return read_named(reader, named, event);
}

}  // namespace

std::optional<HookEvent> parse_hook_event(std::string_view body) {
  JsonReader reader(body, MAX_NESTING);
  reader.skip_white_space();
  if (!reader.take('{')) return std::nullopt;
  HookEvent event;
  bool seen[NAMED_KEY_COUNT] = {};
  std::string key;
  reader.skip_white_space();
  if (!reader.take('}')) {
    do {
      reader.skip_white_space();
      if (!read_member(reader, event, seen, key)) return std::nullopt;
      reader.skip_white_space();
    } while (reader.take(','));
    if (!reader.take('}')) return std::nullopt;
  }
  reader.skip_white_space();
  if (!reader.at_end()) return std::nullopt;
  return event;
}

}  // namespace zindle
