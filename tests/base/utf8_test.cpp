#include "base/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zindle {
namespace {

constexpr const char* FFFD = "\xEF\xBF\xBD";

// One U+FFFD per maximal ill-formed subsequence: a truncated sequence is one, a byte that
// cannot continue or start a sequence is one each.
TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubsequence) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"plain \xE4\xBD\xA0\xF0\x9F\x98\x80", "plain \xE4\xBD\xA0\xF0\x9F\x98\x80"},
      {"a\xE2\x82"
       "b",
       std::string("a") + FFFD + "b"},
      {"\xE6\x97", FFFD},
      {"\xF0\x9F\x98", FFFD},
      {"\xFF\xFE", std::string(FFFD) + FFFD},
      {"\xC0\xAF", std::string(FFFD) + FFFD},
      {"\xF0\x80\x80", std::string(FFFD) + FFFD + FFFD},
      {"\xED\xA0\x80", std::string(FFFD) + FFFD + FFFD},
      {"\xF4\x90\x80\x80", std::string(FFFD) + FFFD + FFFD + FFFD},
      {"\x80x", std::string(FFFD) + "x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.bytes)));
  }
}

#ifdef _WIN32
// Going in, text keeps every character and an ill-formed byte becomes U+FFFD; coming out, an
// unpaired surrogate is refused rather than guessed at.
TEST(Utf16, ConvertsBothWaysAndRefusesUnpairedSurrogates) {
  const std::string utf8 = "plain \xE4\xBD\xA0\xF0\x9F\x98\x80";
  const std::wstring utf16 = L"plain \u4F60\xD83D\xDE00";
  EXPECT_EQ(utf16_from_utf8(utf8), utf16);
  EXPECT_EQ(utf8_from_utf16(utf16), utf8);
  EXPECT_EQ(utf16_from_utf8("a\xFF"), L"a\xFFFD");
  EXPECT_EQ(utf16_from_utf8(""), L"");
  EXPECT_EQ(utf8_from_utf16(L""), "");
  EXPECT_EQ(utf8_from_utf16(std::wstring{L'a', 0xD800}), std::nullopt);
  EXPECT_EQ(utf8_from_utf16(std::wstring{0xDE00, L'b'}), std::nullopt);
}
#endif

}  // namespace
}  // namespace zindle
