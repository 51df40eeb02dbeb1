// Test helpers: a temporary folder removed afterwards, environment variables restored
// afterwards, and writing files in one call.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/paths.h"
#include "base/runtime_config.h"

namespace zindle::testing {

// Removes the variable when the value is nullopt, so that ScopedEnvironment can put back the state
// of one that was not set before.
inline void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // Widens each char by itself, which is right for ASCII names only; the value is converted from
  // UTF-8 through path_from_utf8 instead.
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  if (value) {
    SetEnvironmentVariableW(wide_name.c_str(), path_from_utf8(*value).c_str());
  } else {
    SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  }
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

// Sets variables for one test and puts the old values back at the end.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  // Restores newest first, which matters when one variable was set twice: going from 1 to 2 to 3
  // saves 1 and then 2, so putting back 2 first and 1 last ends at 1.
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_environment(it->first.c_str(), it->second);
  }

  void set(const char* name, const std::optional<std::string>& value) {
    saved_.emplace_back(name, environment_text(name));
    set_environment(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::random_device random;
    // Two random numbers make it unlikely that test programs running at once share a folder.
    path_ =
        std::filesystem::temp_directory_path() / ("zindle-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    // With an error code, remove_all reports file system errors without throwing; an exception
    // leaving this destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string utf8() const { return *utf8_from_path(path_); }

 private:
  std::filesystem::path path_;
};

// Makes missing parent folders first. Binary mode keeps line ends as given on Windows too.
inline void write_file(const std::filesystem::path& path, std::string_view bytes, bool append = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just as an empty file does.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zindle::testing
