/*
 * Runs optional setting strings through the parsers for port, frame rate and spin flag, which must
 * answer unset or malformed text with a default instead of failing, and checks the rounding of the
 * frame interval.
 */
#include "base/runtime_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zindle {
namespace {

struct PortCase {
  std::optional<std::string> value;
  std::uint16_t port;
};

TEST(ReadPort, AcceptsOnlyPlainDecimalsInRange) {
  // One leading plus and leading zeros are accepted, so "00080" is 80; a second sign, a space or a
  // value past 65535 gives 48291. Zero counts as a real port.
  const PortCase cases[] = {
      {std::nullopt, 48291},
      {"", 48291},
      {"abc", 48291},
      {"-1", 48291},
      {"65536", 48291},
      {" 8080", 48291},
      {"8080 ", 48291},
      {"+8080", 8080},
      {"0", 0},
      {"8080", 8080},
      {"65535", 65535},
      {"++80", 48291},
      {"+", 48291},
      {"0x50", 48291},
      {"00080", 80},
      {"99999999999999999999999", 48291},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_port(c.value), c.port) << (c.value ? "'" + *c.value + "'" : "unset");
  }
}

TEST(ReadFps, AcceptsOneTo240) {
  // 4294967297 is 2^32 + 1, which would wrap to an acceptable 1 in 32 bits, so it must be refused
  // before narrowing.
  const struct {
    std::optional<std::string> value;
    std::uint32_t fps;
  } cases[] = {
      {std::nullopt, 30}, {"0", 30}, {"241", 30},  {"-5", 30},         {"60.0", 30},
      {"+60", 60},        {"1", 1},  {"240", 240}, {"4294967297", 30}, {" 60", 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_fps(c.value), c.fps) << (c.value ? "'" + *c.value + "'" : "unset");
  }
}

TEST(FrameInterval, IsAMillionMicrosecondsDividedByFps) {
  // The division truncates: 16,666.67 becomes 16,666.
  EXPECT_EQ(frame_interval(30).count(), 33'333);
  EXPECT_EQ(frame_interval(60).count(), 16'666);
  EXPECT_EQ(frame_interval(240).count(), 4'166);
  EXPECT_EQ(frame_interval(1).count(), 1'000'000);
}

TEST(ReadSpinSetting, IsOneOrTrueInAnyCase) {
  const struct {
    std::optional<std::string> value;
    bool spin;
  } cases[] = {
      {"TRUE", true}, {"True", true}, {"1", true}, {"tRuE", true},   {std::nullopt, false}, {"yes", false},
      {"2", false},   {"on", false},  {"", false}, {" true", false}, {"true1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_spin_setting(c.value), c.spin) << (c.value ? "'" + *c.value + "'" : "unset");
  }
}

}  // namespace
}  // namespace zindle
