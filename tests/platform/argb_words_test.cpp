/*
 * Checks the conversion of RGBA bytes to 32-bit ARGB words for an output whose rows are longer
 * than the image.
 */
#include "platform/argb_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace zindle::platform {
namespace {

TEST(ArgbWords, KeepTheChannelsAndHonourTheStride) {
  const std::vector<std::uint8_t> rgba = {10, 20, 30, 40, 255, 0, 0, 255, 0, 0, 0, 0, 1, 2, 3, 4};
  std::vector<std::uint32_t> out(6, 0xDEADBEEF);
  // Two pixels per row with a stride of three words: the third word of each row must keep its
  // filler.
  to_argb(PixelView{rgba.data(), 2, 2}, out.data(), 3);
  const std::vector<std::uint32_t> expected = {0x280A141E, 0xFFFF0000, 0xDEADBEEF, 0x00000000, 0x04010203, 0xDEADBEEF};
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace zindle::platform
