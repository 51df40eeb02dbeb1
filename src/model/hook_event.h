// A parsed Claude Code hook notification.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zindle {

struct HookEvent {
  std::string hook_event_name;
  std::string session_id;
  std::string tool_name;
  std::optional<std::string> prompt;
  std::optional<std::string> message;
  std::optional<std::string> title;
  nlohmann::json extra = nlohmann::json::object();  // every other top-level key, sorted

  // The text of an `extra` member, or nothing when it is absent or not a string.
  std::optional<std::string> extra_text(const std::string& key) const;
};

// The one message on HookChannel: a copy of the session id, then the event.
struct AppEvent {
  std::string session_id;
  HookEvent event;
};

}  // namespace zindle
