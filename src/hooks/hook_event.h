// Parsing a Claude Code hook body into its record.
#pragma once

#include <optional>
#include <string_view>

#include "model/hook_event.h"

namespace zindle {

// Strict parse of a hook body; nothing on any malformed input.
std::optional<HookEvent> parse_hook_event(std::string_view body);

}  // namespace zindle
