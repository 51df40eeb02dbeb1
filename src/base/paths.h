// File-system paths from and to the program's UTF-8 text, the program's own file and the
// user's configuration folder.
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

#ifndef _WIN32
// The user's configuration folder where the system has no "APPDATA": $XDG_CONFIG_HOME when
// it is absolute, else ~/.config when $HOME is absolute; nothing otherwise.
std::optional<std::filesystem::path> user_config_folder(const std::optional<std::string>& xdg_config_home,
                                                        const std::optional<std::string>& home);
// The same from this process's environment.
std::optional<std::filesystem::path> user_config_folder();
#endif

}  // namespace zindle
