// Autostart through ~/.config/autostart, and web pages through xdg-open.
#include "platform/x11/x11_desktop.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace zindle::platform {
namespace x11 {
namespace {

constexpr std::string_view MAIN_GROUP = "[Desktop Entry]";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> executable_path() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path.string();
}

bool write_file_atomically(const std::filesystem::path& path, const std::string& contents) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const std::filesystem::path temporary = path.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::optional<std::filesystem::path> this_users_autostart_file() {
  return autostart_file(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace

std::string desktop_exec_value(const std::string& executable) {
  std::string quoted = "\"";
  for (const char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '%': value += "%%"; break;
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c; break;
    }
  }
  return value;
}

std::optional<std::filesystem::path> autostart_file(const char* xdg_config_home, const char* home) {
  std::filesystem::path config;
  if (xdg_config_home && std::filesystem::path(xdg_config_home).is_absolute()) {
    config = xdg_config_home;
  } else if (home && std::filesystem::path(home).is_absolute()) {
    config = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "autostart" / "zindle.desktop";
}

std::string autostart_entry(const std::string& exec_value) {
  return std::string(MAIN_GROUP) + "\nType=Application\nName=Zindle\nExec=" + exec_value + "\nTerminal=false\n";
}

bool autostart_entry_runs(const std::string& contents, const std::string& exec_value) {
  std::istringstream lines(contents);
  std::string line;
  bool in_main_group = false;
  std::optional<std::string> exec;
  bool hidden = false;
  while (std::getline(lines, line)) {
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      in_main_group = text == MAIN_GROUP;
      continue;
    }
    const auto equals = text.find('=');
    if (!in_main_group || equals == std::string_view::npos) continue;
    const std::string_view key = trim(text.substr(0, equals));
    const std::string_view value = trim(text.substr(equals + 1));
    if (key == "Exec" && !exec) exec = std::string(value);
    if (key == "Hidden") hidden = value == "true";
  }
  return !hidden && exec == exec_value;
}

}  // namespace x11

using namespace x11;

bool autostart_enabled() {
  const auto file = this_users_autostart_file();
  const auto executable = executable_path();
  if (!file || !executable) return false;
  const auto contents = read_file(*file);
  return contents && autostart_entry_runs(*contents, desktop_exec_value(*executable));
}

bool set_autostart(bool enabled) {
  const auto file = this_users_autostart_file();
  if (!file) return false;
  if (!enabled) {
    std::error_code error;
    std::filesystem::remove(*file, error);
    return !error;
  }
  const auto executable = executable_path();
  return executable && write_file_atomically(*file, autostart_entry(desktop_exec_value(*executable)));
}

// The address is one argument of xdg-open, never shell text. The child gets none of our
// descriptors beyond the standard three: a browser started from it must not inherit the
// hook port's listening socket and keep the port after we exit.
bool open_url(const std::string& url) {
  if (url.empty() || url.front() == '-') return false;  // xdg-open would read it as an option
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int status = posix_spawnp(&child, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) return false;
  // xdg-open may wait for the browser, so it is reaped off the user-interface thread.
  try {
    std::thread([child] {
      int exit_status = 0;
      while (waitpid(child, &exit_status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the finished child stays a zombie until we exit.
  }
  return true;
}

}  // namespace zindle::platform
