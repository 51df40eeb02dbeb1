/*
 * Picks one image out of an ICO file's directory and decodes it to RGBA bytes. decode_ico checks
 * the header and that the whole directory is present, ranks the entries by what they claim about
 * themselves, and passes the winner's byte range to decode_png, which holds the PNG to the size
 * its entry gave. A failure of the chosen image is final: the other entries are not tried.
 * stb_image is compiled privately into this file with only its PNG reader, working on memory and
 * never on files.
 */
#include "tray/ico_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

namespace zindle {
namespace {

constexpr std::size_t DIRECTORY_SIZE = 6;
constexpr std::size_t ENTRY_SIZE = 16;
constexpr std::uint16_t ICON_TYPE = 1;
// A side of 256 is stored as 0 in the entry's byte.
constexpr std::int32_t LARGEST_SIDE = 256;
constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct Entry {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bit_count = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// Built from single bytes, so neither the host's byte order nor the alignment of p matters. The
// caller must have checked that the bytes exist.
std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Needs ENTRY_SIZE readable bytes. Bytes 2 to 5 are skipped, as nothing here uses them.
Entry read_entry(const std::uint8_t* p) {
  return {p[0] == 0 ? LARGEST_SIDE : p[0], p[1] == 0 ? LARGEST_SIDE : p[1], read16(p + 6), read32(p + 8),
          read32(p + 12)};
}

// Strict, so an entry equal in both depth and area does not replace an earlier one. Depth goes
// first: 16 x 16 at 32 bits beats 256 x 256 at 8 bits.
bool ranks_above(const Entry& a, const Entry& b) {
  if (a.bit_count != b.bit_count) return a.bit_count > b.bit_count;
  return std::int64_t{a.width} * a.height > std::int64_t{b.width} * b.height;
}

std::uint32_t read32_big_endian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// The PNG without its empty data chunks, which carry nothing: stb_image copies an empty
// first one into a buffer it has not allocated yet (memcpy to a null pointer, undefined even
// for no bytes). A chunk cut short is left in place for stb_image to refuse.
std::vector<std::uint8_t> without_empty_data_chunks(std::span<const std::uint8_t> png) {
  constexpr std::size_t CHUNK_FRAME = 12;  // length, type and CRC
  std::vector<std::uint8_t> kept(png.begin(), png.begin() + PNG_SIGNATURE.size());
  std::size_t at = PNG_SIGNATURE.size();
  while (png.size() - at >= CHUNK_FRAME) {
    // The sum is 64-bit because a length near the 32-bit limit plus the frame would wrap where
    // size_t has 32 bits, and the check below would then pass.
    const std::uint64_t chunk = CHUNK_FRAME + std::uint64_t{read32_big_endian(png.data() + at)};
    if (chunk > png.size() - at) break;
    const bool empty_data = chunk == CHUNK_FRAME && std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT");
    if (!empty_data) kept.insert(kept.end(), png.begin() + at, png.begin() + at + chunk);
    at += chunk;
  }
  // Whatever the loop left, a tail shorter than a frame or a chunk cut short, is copied as it is.
  kept.insert(kept.end(), png.begin() + at, png.end());
  return kept;
}

std::optional<platform::TrayImage> decode_png(std::span<const std::uint8_t> file_png, const Entry& entry) {
  // stb_image takes the length as an int. The filtered copy is never longer than the input, so
  // this bound also covers the cast below.
  if (file_png.size() < PNG_SIGNATURE.size() || file_png.size() > static_cast<std::size_t>(INT_MAX) ||
      !std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), file_png.begin())) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> png = without_empty_data_chunks(file_png);
  const auto length = static_cast<int>(png.size());
  int width = 0, height = 0, channels = 0;
  // The header first: a PNG claiming another size is refused before anything is allocated.
  if (!stbi_info_from_memory(png.data(), length, &width, &height, &channels) || width != entry.width ||
      height != entry.height) {
    return std::nullopt;
  }
  // The final 4 asks for RGBA whatever the file holds, which is why the copy below counts four
  // bytes per pixel and ignores channels.
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(png.data(), length, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) return std::nullopt;
  platform::TrayImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * 4);
  return image;
}

}  // namespace

std::optional<platform::TrayImage> decode_ico(std::span<const std::uint8_t> file) {
  if (file.size() < DIRECTORY_SIZE) return std::nullopt;
  const std::uint8_t* data = file.data();
  const std::size_t count = read16(data + 4);
  if (read16(data) != 0 || read16(data + 2) != ICON_TYPE || count == 0) return std::nullopt;
  // Has to precede the first read_entry. With the largest count, 65535, the sum is 1048566, so it
  // cannot overflow.
  if (file.size() < DIRECTORY_SIZE + ENTRY_SIZE * count) return std::nullopt;

  Entry best = read_entry(data + DIRECTORY_SIZE);
  for (std::size_t i = 1; i < count; ++i) {
    const Entry entry = read_entry(data + DIRECTORY_SIZE + ENTRY_SIZE * i);
    if (ranks_above(entry, best)) best = entry;
  }
  // Added in 64 bits so that two large 32-bit fields cannot wrap to a small sum; subspan needs a
  // range inside the file.
  if (std::uint64_t{best.offset} + best.size > file.size()) return std::nullopt;
  return decode_png(file.subspan(best.offset, best.size), best);
}

}  // namespace zindle
