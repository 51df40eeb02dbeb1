// Runtime configuration read from the environment at start.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

constexpr std::uint16_t DEFAULT_PORT = 48291;
constexpr std::uint32_t DEFAULT_FPS = 30;
constexpr std::uint32_t MAX_FPS = 240;

// The variable's value as UTF-8, or nothing when it is unset or not valid Unicode.
std::optional<std::string> environment_text(const char* name);

// Decimal digits with one optional leading "+"; nothing when the text is anything else
// or the value does not fit in 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

std::uint16_t parse_port(std::optional<std::string> value);
std::uint32_t parse_fps(std::optional<std::string> value);
bool parse_spin_setting(std::optional<std::string> value);

std::uint16_t read_port();
std::uint32_t read_fps();
bool read_spin_setting();

std::chrono::microseconds frame_interval(std::uint32_t fps);

}  // namespace zindle
