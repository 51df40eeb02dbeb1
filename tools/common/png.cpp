/*
 * Turns premultiplied pixels into straight ones on a copy, lets stb encode them in memory and
 * writes the result to disk in one go. Encoding comes before opening, so a pixmap that cannot be
 * encoded leaves an existing file untouched.
 */
#include "common/png.h"

#include <algorithm>
#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zindle::tools {
namespace {

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> encode_png(const canvas::Pixmap& pixmap) {
  if (pixmap.width <= 0 || pixmap.height <= 0) return {};
  std::vector<std::uint8_t> straight(pixmap.pixels);
  for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
    const std::uint32_t alpha = straight[i + 3];
    // Alpha 0 would divide by zero, and at 255 both forms are equal.
    if (alpha == 0 || alpha == 255) continue;
    for (int k = 0; k < 3; ++k) {
      // Rounded to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap catches
      // colours above their alpha.
      straight[i + k] =
          static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (straight[i + k] * 255 + alpha / 2) / alpha));
    }
  }
  std::vector<std::uint8_t> file;
  if (!stbi_write_png_to_func(append_bytes, &file, pixmap.width, pixmap.height, 4, straight.data(),
                              static_cast<int>(pixmap.stride()))) {
    return {};
  }
  return file;
}

bool write_png(const std::string& path, const canvas::Pixmap& pixmap) {
  const std::vector<std::uint8_t> file = encode_png(pixmap);
  if (file.empty()) return false;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // Closing comes first so that it happens even after a short write; it flushes buffered bytes and
  // can fail itself.
  return std::fclose(out) == 0 && written;
}

}  // namespace zindle::tools
