/*
 * Converts between path objects and UTF-8 text, and finds the program's file and the configuration
 * folder. Text going out is checked or converted, and gives nothing when it is not valid Unicode.
 * The folder lookup reads the environment, then leaves the choice to the overload that takes both
 * values as arguments.
 */
#include "base/paths.h"

#include <system_error>
#include <vector>

#include "base/runtime_config.h"
#include "base/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zindle {

std::filesystem::path path_from_utf8(std::string_view text) {
  const std::u8string utf8(reinterpret_cast<const char8_t*>(text.data()), text.size());
  return std::filesystem::path(utf8);
}

std::optional<std::string> utf8_from_path(const std::filesystem::path& path) { return utf8_from_native(path.native()); }

std::optional<std::string> utf8_from_native(std::basic_string_view<std::filesystem::path::value_type> text) {
#ifdef _WIN32
  return utf8_from_utf16(text);
#else
  if (!is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
#endif
}

std::optional<std::filesystem::path> executable_path() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A path that does not fit is cut and the buffer's full size returned, so only a smaller
    // length proves the path complete. Otherwise the buffer doubles from 260 characters, up to a
    // last try with 33280.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return std::nullopt;  // the longest path Windows allows
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
#endif
}

#ifndef _WIN32
std::optional<std::filesystem::path> user_config_folder(const std::optional<std::string>& xdg_config_home,
                                                        const std::optional<std::string>& home) {
  if (xdg_config_home) {
    std::filesystem::path folder = path_from_utf8(*xdg_config_home);
    // A relative value is passed over as if unset, and the home folder is tried next.
    if (folder.is_absolute()) return folder;
  }
  if (home) {
    std::filesystem::path folder = path_from_utf8(*home);
    if (folder.is_absolute()) return folder / ".config";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_config_folder() {
  return user_config_folder(environment_text("XDG_CONFIG_HOME"), environment_text("HOME"));
}
#endif

}  // namespace zindle
