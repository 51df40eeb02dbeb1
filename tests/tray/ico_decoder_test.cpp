/*
 * Checks which image decode_ico picks from an icon file and which files it refuses. The inputs are
 * the built-in icon and small files that ico_file assembles around PNG images taken from that
 * icon, so images can be told apart by their side alone. Broken files are made by changing one
 * good file, which is itself decoded at the end to show that the changes are what cause the
 * refusals.
 */
#include "tray/ico_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/app_icon.h"
#include "tray/ico_test_files.h"

namespace zindle {
namespace {

using testing::app_icon_png;
using testing::ico_file;
using testing::IcoEntry;

// In the order of the built-in icon's directory, which the test of its entries relies on.
constexpr int APP_ICON_SIDES[] = {16, 24, 32, 48, 64, 128, 256};

// Pixels are stored row by row, four bytes each with alpha last; the cast comes first so that the
// index is computed as size_t.
std::uint8_t alpha_at(const platform::TrayImage& image, int x, int y) {
  return image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// The shape is sampled at four points: two opposite corners are transparent, while the centre and
// a point two rows below the top edge are opaque.
TEST(DecodeIco, TheBuiltInIconGivesItsLargestImageARoundBadge) {
  const auto image = decode_ico(APP_ICON);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->height, 256);
  ASSERT_EQ(image->rgba.size(), 256u * 256 * 4);
  EXPECT_EQ(alpha_at(*image, 0, 0), 0);
  EXPECT_EQ(alpha_at(*image, 255, 255), 0);
  EXPECT_EQ(alpha_at(*image, 128, 128), 255);
  EXPECT_EQ(alpha_at(*image, 128, 2), 255);
}

TEST(DecodeIco, TheBuiltInIconHoldsSevenSquarePngImagesInOrder) {
  const std::uint8_t* directory = APP_ICON.data();
  // The number of images is stored in bytes 4 and 5, low byte first.
  ASSERT_EQ(directory[4] | directory[5] << 8, 7);
  for (int i = 0; i < 7; ++i) {
    const int side = APP_ICON_SIDES[i];
    SCOPED_TRACE(side);
    // Entries of 16 bytes follow the 6-byte header, so entry 2 starts at byte 38.
    const std::uint8_t* entry = directory + 6 + 16 * i;
    // A side is one byte, which cannot hold 256, so 0 stands for it.
    EXPECT_EQ(entry[0] == 0 ? 256 : entry[0], side);
    EXPECT_EQ(entry[1] == 0 ? 256 : entry[1], side);
    EXPECT_EQ(entry[6] | entry[7] << 8, 32);
    // Each image decodes on its own at the size its entry gives.
    const auto image = decode_ico(testing::app_icon_of_side(side));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, side);
    EXPECT_EQ(image->height, side);
  }
}

// Depth is compared before area: 16 by 16 at 32 bits beats 24 by 24 at 24 bits. Depths come from
// the directory entries, so the cases can declare them freely for the same PNG images.
TEST(DecodeIco, ChoosesTheGreatestBitDepthThenTheLargestArea) {
  const struct {
    const char* name;
    std::vector<IcoEntry> entries;
    int side;
  } cases[] = {
      {"larger area wins at equal depth", {{16, 16, 32, app_icon_png(16)}, {24, 24, 32, app_icon_png(24)}}, 24},
      {"order does not matter", {{24, 24, 32, app_icon_png(24)}, {16, 16, 32, app_icon_png(16)}}, 24},
      {"depth wins over area", {{16, 16, 32, app_icon_png(16)}, {24, 24, 24, app_icon_png(24)}}, 16},
      {"a zero side means 256", {{32, 32, 32, app_icon_png(32)}, {0, 0, 32, app_icon_png(256)}}, 256},
      {"entries that declare no depth lose", {{0, 0, 0, app_icon_png(256)}, {16, 16, 8, app_icon_png(16)}}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_ico(ico_file(c.entries));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.side);
  }
}

// A PNG may split its data into any chunks, empty ones too; found by fuzzing: an empty
// data chunk first made stb_image copy nothing to a null pointer, which the sanitizers
// report as undefined.
TEST(DecodeIco, AnEmptyDataChunkChangesNothing) {
  const std::vector<std::uint8_t> png = app_icon_png(16);
  // The PNG signature takes 8 bytes and the header chunk 25: length 4, type 4, data 13 and
  // checksum 4. The new chunk goes right behind them.
  const std::size_t after_header = 8 + 25;
  // A length of zero, the type, and the checksum, which covers the type even when there is no
  // data.
  const std::uint8_t empty_data_chunk[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
  std::vector<std::uint8_t> split = png;
  split.insert(split.begin() + after_header, std::begin(empty_data_chunk), std::end(empty_data_chunk));
  const auto plain = decode_ico(ico_file({{16, 16, 32, png}}));
  const auto with_empty_chunk = decode_ico(ico_file({{16, 16, 32, split}}));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(with_empty_chunk);
  EXPECT_EQ(with_empty_chunk->rgba, plain->rgba);
}

TEST(DecodeIco, RefusesBrokenFiles) {
  const std::vector<std::uint8_t> good = ico_file({{16, 16, 32, app_icon_png(16)}});
  // Changes a copy, so each case differs from the good file in its own change only.
  auto with = [&](auto change) {
    std::vector<std::uint8_t> file = good;
    change(file);
    return file;
  };
  std::vector<std::uint8_t> corrupt_png = app_icon_png(16);
  // The signature and header chunk end at byte 33 and stay whole, so the PNG still gives its
  // proper size and fails only in what follows.
  for (std::size_t i = 40; i < corrupt_png.size(); ++i) corrupt_png[i] = 0x5a;
  std::vector<std::uint8_t> bitmap_header(40 + 16 * 32 * 4, 0);
  bitmap_header[0] = 40;  // a BITMAPINFOHEADER, as icons store uncompressed images

  // In the case of the offset past the end, 6 skips the header, 12 leads to the entry's offset
  // field and 3 to its highest byte, so the offset becomes at least 0xff000000.
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"shorter than the directory header", {0, 0, 1, 0, 1}},
      {"zero entries", ico_file({})},
      {"a cursor file, not an icon", with([](auto& f) { f[2] = 2; })},
      {"reserved field set", with([](auto& f) { f[0] = 1; })},
      {"directory cut in its entry", with([](auto& f) { f.resize(6 + 10); })},
      {"a directory longer than the file", with([](auto& f) { f[4] = 100; })},
      {"entry past the end of the file", with([](auto& f) { f.pop_back(); })},
      {"entry offset past the end", with([](auto& f) { f[6 + 12 + 3] = 0xff; })},
      {"non-PNG entry", ico_file({{16, 16, 32, bitmap_header}})},
      {"PNG of another size than its entry", ico_file({{32, 32, 32, app_icon_png(16)}})},
      {"PNG with corrupt data", ico_file({{16, 16, 32, corrupt_png}})},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decode_ico(c.file)) << c.name;
  }
  EXPECT_TRUE(decode_ico(good));
}

}  // namespace
}  // namespace zindle
