/*
 * Checks how the tray's images are chosen and made: the built-in icon is tried first, then icon
 * files in the order given, then a plain square that needs no decoding. Images of different sides
 * mark the sources, so the side of the result tells which one was used. Files are written into a
 * temporary folder of the test's own. The last test ties the parts together, comparing the tray's
 * two icons with a direct decode and its grey copy.
 */
#include "tray/icon_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "support/scoped_files.h"
#include "tray/app_icon.h"
#include "tray/ico_decoder.h"
#include "tray/ico_test_files.h"

namespace zindle {
namespace {

using testing::app_icon_of_side;
using testing::TemporaryFolder;
using testing::write_file;

// write_file takes text, so the icon's bytes are copied into a string unchanged, zero bytes
// included.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The expected values fit the usual luma weights 0.299, 0.587 and 0.114 with the fraction dropped:
// pure green gives 255 * 0.587 = 149.7, stored as 149. Colour is turned grey even where alpha is
// 0.
TEST(GreyCopy, TakesTheLumaOfEachWholePixelAndKeepsAlpha) {
  const struct {
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
  } cases[] = {
      {{255, 0, 0, 255}, {76, 76, 76, 255}},
      {{255, 255, 255, 255}, {255, 255, 255, 255}},
      {{0, 255, 0, 128}, {149, 149, 149, 128}},
      {{0, 0, 255, 0}, {29, 29, 29, 0}},
      {{0x4a, 0x9f, 0xe0, 7}, {140, 140, 140, 7}},
      // Bytes after the last whole pixel are left as they are.
      {{255, 0, 0, 255, 255, 0, 0}, {76, 76, 76, 255, 255, 0, 0}},
  };
  for (const auto& c : cases) {
    // The size stays 1 by 1 even for the case with seven bytes, so the conversion must go by the
    // length of the buffer.
    platform::TrayImage image{1, 1, c.in};
    EXPECT_EQ(grey_copy(image).rgba, c.out);
  }
}

TEST(FallbackIcon, IsAnOpaqueBlueSquareOfSixteen) {
  const platform::TrayImage image = fallback_icon();
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.height, 16);
  ASSERT_EQ(image.rgba.size(), 16u * 16 * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    // ASSERT stops at the first wrong pixel, where EXPECT could report all 256.
    ASSERT_EQ(std::vector<std::uint8_t>(image.rgba.begin() + i, image.rgba.begin() + i + 4),
              (std::vector<std::uint8_t>{0x4a, 0x9f, 0xe0, 0xff}));
  }
}

TEST(LoadIconImage, TakesTheFirstSourceThatDecodesInOrder) {
  TemporaryFolder folder;
  const std::filesystem::path beside = folder.path() / "program" / "app.ico";
  const std::filesystem::path current = folder.path() / "current" / "app.ico";
  const std::vector<std::filesystem::path> files = {beside, current};
  // A proper icon header that announces zero images, so decoding it fails and the search moves on
  // to the files.
  const std::vector<std::uint8_t> broken = {0, 0, 1, 0, 0, 0};
  // The three sources told apart by the size of their image; 0 is the fallback icon.
  enum class File { ABSENT, BROKEN, SIDE_24, SIDE_32 };
  const struct {
    const char* name;
    bool built_in_decodes;
    File beside;
    File current;
    int side;
  } cases[] = {
      {"the built-in icon first", true, File::SIDE_24, File::SIDE_32, 256},
      {"then the file beside the program", false, File::SIDE_24, File::SIDE_32, 24},
      {"a broken file beside the program is passed over", false, File::BROKEN, File::SIDE_32, 32},
      {"then the file in the current folder", false, File::ABSENT, File::SIDE_32, 32},
      {"then the fallback icon", false, File::BROKEN, File::BROKEN, 0},
      {"no files at all", false, File::ABSENT, File::ABSENT, 0},
  };
  // Removes what the case before left, so ABSENT needs no step of its own; removing a file that is
  // not there is no error. write_file makes the folder when it is first needed.
  auto place = [](const std::filesystem::path& path, File file) {
    std::filesystem::remove(path);
    if (file == File::BROKEN) write_file(path, "not an icon");
    if (file == File::SIDE_24) write_file(path, as_text(app_icon_of_side(24)));
    if (file == File::SIDE_32) write_file(path, as_text(app_icon_of_side(32)));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    place(beside, c.beside);
    place(current, c.current);
    const platform::TrayImage image = load_icon_image(c.built_in_decodes ? APP_ICON : broken, files);
    // The fallback icon is recognised by its pixels, the other sources by their side.
    if (c.side == 0) {
      EXPECT_EQ(image.rgba, fallback_icon().rgba);
    } else {
      EXPECT_EQ(image.width, c.side);
      EXPECT_EQ(image.height, c.side);
    }
  }
}

TEST(LoadIconImage, PassesOverFilesTooLargeForAnIcon) {
  TemporaryFolder folder;
  const std::filesystem::path huge = folder.path() / "app.ico";
  // A valid icon, padded (sparsely) beyond what any icon file needs.
  write_file(huge, as_text(app_icon_of_side(24)));
  // Grows the file to 17 MiB with zero bytes. The directory and image at its front are unchanged,
  // so only the size can be the reason it is passed over.
  std::filesystem::resize_file(huge, 17u << 20);
  const std::vector<std::filesystem::path> files = {huge};
  // The empty built-in icon cannot decode, which leaves the huge file as the only source before
  // the fallback.
  EXPECT_EQ(load_icon_image({}, files).rgba, fallback_icon().rgba);
}

TEST(IconFileCandidates, BesideTheProgramThenInTheCurrentFolder) {
  const std::vector<std::filesystem::path> candidates = icon_file_candidates();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], executable_path()->parent_path() / "app.ico");
  // Relative, so it is read from whatever the current folder is.
  EXPECT_EQ(candidates[1], std::filesystem::path("app.ico"));
}

// The active icon must equal a direct decode byte for byte, and the paused one the grey copy of
// that same image.
TEST(LoadTrayIcons, TheBuiltInIconInColourAndInGrey) {
  const TrayIcons icons = load_tray_icons();
  const auto decoded = decode_ico(APP_ICON);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(icons.active.width, 256);
  EXPECT_EQ(icons.active.rgba, decoded->rgba);
  EXPECT_EQ(icons.paused.width, 256);
  EXPECT_EQ(icons.paused.rgba, grey_copy(*decoded).rgba);
}

}  // namespace
}  // namespace zindle
