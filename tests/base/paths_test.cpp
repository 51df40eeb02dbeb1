/*
 * Tables the folder user_config_folder picks: an absolute first string wins, otherwise an absolute
 * home with /.config appended, otherwise no folder.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zindle {
namespace {

TEST(UserConfigFolder, AbsoluteXdgConfigHomeThenHomeDotConfig) {
  // An empty or relative first value falls through to home just as an unset one does.
  const struct {
    std::optional<std::string> xdg_config_home, home;
    std::optional<std::filesystem::path> folder;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg"},
      {"/cfg", std::nullopt, "/cfg"},
      {std::nullopt, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"relative/cfg", "/home/u", "/home/u/.config"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "not/absolute", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_config_folder(c.xdg_config_home, c.home), c.folder)
        << c.xdg_config_home.value_or("(unset)") << ", " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace zindle
