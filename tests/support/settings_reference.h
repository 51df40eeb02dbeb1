// The first settings reader, over nlohmann's SAX interface, kept to check the strict
// reader against.
#pragma once

#include <optional>
#include <string_view>

#include "app/settings.h"

namespace zindle {

std::optional<Settings> parse_settings_reference(std::string_view text);

}  // namespace zindle
