// Starting with the desktop session through an XDG autostart entry, worked out without
// touching the file system.
#pragma once

#include <string>

namespace zindle::platform::x11 {

// The Exec value that runs exactly this executable: the path quoted and escaped as the
// desktop entry format asks (quotes, then %-codes, then the string escapes).
std::string desktop_exec_value(const std::string& executable);

// The whole entry file for this Exec value.
std::string autostart_entry(const std::string& exec_value);

// True when the entry's [Desktop Entry] group runs exactly this Exec value and is not hidden.
bool autostart_entry_runs(const std::string& contents, const std::string& exec_value);

}  // namespace zindle::platform::x11
