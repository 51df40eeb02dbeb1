/*
 * Builds the file front to back in memory: a 6-byte header, one 16-byte entry per image, then the
 * PNG data. Entries hold offsets to data not yet appended, so both loops must go through the
 * images in the same order.
 */
#include "ico_writer.h"

namespace zindle::make_icon {
namespace {

constexpr std::uint32_t DIRECTORY_SIZE = 6;
constexpr std::uint32_t ENTRY_SIZE = 16;
constexpr std::uint16_t ICON_TYPE = 1;
constexpr std::uint16_t RGBA_BITS = 32;

// Low byte first, as ICO wants; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> write_ico(std::span<const IcoImage> images) {
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, ICON_TYPE);
  put16(out, static_cast<std::uint32_t>(images.size()));
  // With two images the first starts at 6 + 2 x 16 = 38; if it is 100 bytes long, the second
  // starts at 138.
  std::uint32_t offset = DIRECTORY_SIZE + ENTRY_SIZE * static_cast<std::uint32_t>(images.size());
  for (const IcoImage& image : images) {
    // A side of 256 does not fit the byte and is written as 0.
    const auto side = static_cast<std::uint8_t>(image.side);
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);  // colour planes
    put16(out, RGBA_BITS);
    put32(out, static_cast<std::uint32_t>(image.png.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  for (const IcoImage& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
  return out;
}

}  // namespace zindle::make_icon
