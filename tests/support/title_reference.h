// The title-line rule applied plainly: the line made valid UTF-8, then parsed whole by
// nlohmann as one JSON value; what the title reader must agree with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zindle {

std::optional<std::string> title_of_line_reference(std::string_view line);

}  // namespace zindle
