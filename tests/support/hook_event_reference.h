// The first hook body parser, over nlohmann's SAX interface: slower, but plainly built on
// nlohmann's own grammar, so the fast parser is checked against it.
#pragma once

#include <optional>
#include <string_view>

#include "hooks/hook_event.h"

namespace zindle {

std::optional<HookEvent> parse_hook_event_reference(std::string_view body);

// The same verdict and the same record, value types included (1 is not 1.0, -0.0 not 0.0).
bool same_hook_event(const std::optional<HookEvent>& a, const std::optional<HookEvent>& b);

}  // namespace zindle
