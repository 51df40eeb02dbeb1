// File-system paths from and to the program's UTF-8 text, and the program's own file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

// The path that valid UTF-8 text names, on every platform (a plain std::string would be
// taken in the Windows ANSI code page).
std::filesystem::path path_from_utf8(std::string_view text);

// The path's text as UTF-8, or nothing when it is not valid Unicode.
std::optional<std::string> utf8_from_path(const std::filesystem::path& path);
// The same for a piece of a path in the system's own form.
std::optional<std::string> utf8_from_native(std::basic_string_view<std::filesystem::path::value_type> text);

// The running program's file, or nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

}  // namespace zindle
