// The hooks configuration for Claude Code that the menu copies to the clipboard.
#pragma once

#include <cstdint>
#include <string>

namespace zindle {

// Every hook Zindle listens for, each an "http" hook posting to http://127.0.0.1:<port>/state;
// pretty JSON with two-space indentation and sorted keys, no final line break.
std::string hooks_config_text(std::uint16_t port);

}  // namespace zindle
