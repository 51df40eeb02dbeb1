/*
 * Reads settings from environment variables and turns them into usable values. Each reader passes
 * the variable's text, or nothing, to a parser that works without the environment. Missing or
 * unacceptable text is not reported: port and frame rate fall back to their defaults, and the spin
 * setting to false.
 */
#include "base/runtime_config.h"

#include <cstdlib>
#include <limits>

#include "base/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zindle {

std::optional<std::string> environment_text(const char* name) {
#ifdef _WIN32
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  // The first call counts the terminating null and a successful second one does not, so a length
  // this large means that the value grew between the calls.
  if (length >= needed) return std::nullopt;
  value.resize(length);
  return utf8_from_utf16(value);
#else
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
#endif
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap unnoticed. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly the maximum and 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint16_t parse_port(std::optional<std::string> value) {
  if (!value) return DEFAULT_PORT;
  auto number = parse_unsigned_decimal(*value);
  // Port 0 is accepted as given; 65536 and above give the default.
  if (!number || *number > std::numeric_limits<std::uint16_t>::max()) return DEFAULT_PORT;
  return static_cast<std::uint16_t>(*number);
}

std::uint32_t parse_fps(std::optional<std::string> value) {
  if (!value) return DEFAULT_FPS;
  auto number = parse_unsigned_decimal(*value);
  if (!number || *number < 1 || *number > MAX_FPS) return DEFAULT_FPS;
  return static_cast<std::uint32_t>(*number);
}

bool parse_spin_setting(std::optional<std::string> value) {
  if (!value) return false;
  if (*value == "1") return true;
  // With the length fixed at four, the loop below stays inside both strings.
  if (value->size() != 4) return false;
  static constexpr char TRUE_TEXT[] = "true";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = (*value)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != TRUE_TEXT[i]) return false;
  }
  return true;
}

std::uint16_t read_port() { return parse_port(environment_text("ZINDLE_PORT")); }
std::uint32_t read_fps() { return parse_fps(environment_text("ZINDLE_FPS")); }
bool read_spin_setting() { return parse_spin_setting(environment_text("ZINDLE_3D_SPIN")); }

std::chrono::microseconds frame_interval(std::uint32_t fps) {
  // Whole microseconds, rounded down: 60 frames a second give 16666. Zero is replaced first, since
  // it would divide by zero.
  return std::chrono::microseconds(1'000'000 / (fps == 0 ? DEFAULT_FPS : fps));
}

}  // namespace zindle
