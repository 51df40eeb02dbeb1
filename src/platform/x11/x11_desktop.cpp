// Autostart through ~/.config/autostart, and web pages through xdg-open.
#include "platform/x11/x11_desktop.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "base/paths.h"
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

std::optional<std::filesystem::path> autostart_file() {
  const auto config = user_config_folder();
  if (!config) return std::nullopt;
  return *config / "autostart" / "zindle.desktop";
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
  const auto file = autostart_file();
  const auto executable = executable_path();
  if (!file || !executable) return false;
  const auto contents = read_whole_file(*file);
  return contents && autostart_entry_runs(*contents, desktop_exec_value(executable->string()));
}

bool set_autostart(bool enabled) {
  const auto file = autostart_file();
  if (!file) return false;
  if (!enabled) {
    std::error_code error;
    std::filesystem::remove(*file, error);
    return !error;
  }
  const auto executable = executable_path();
  if (!executable) return false;
  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  return replace_file(*file, autostart_entry(desktop_exec_value(executable->string())));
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
