#include "platform/argb_words.h"

#include <bit>
#include <cstring>

namespace zindle::platform {

void to_argb(PixelView frame, std::uint32_t* out, std::size_t stride) {
  if (!frame.rgba || frame.width <= 0 || frame.height <= 0) return;
  const std::uint8_t* in = frame.rgba;
  for (std::int32_t y = 0; y < frame.height; ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
    if constexpr (std::endian::native == std::endian::little) {
      // R, G, B, A bytes read as one word are 0xAABBGGRR: swapping red and blue is all it takes.
      std::memcpy(row, in, static_cast<std::size_t>(frame.width) * 4);
      for (std::int32_t x = 0; x < frame.width; ++x) {
        const std::uint32_t v = row[x];
        row[x] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
      }
      in += static_cast<std::size_t>(frame.width) * 4;
    } else {
      for (std::int32_t x = 0; x < frame.width; ++x, in += 4) {
        row[x] = std::uint32_t{in[3]} << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
      }
    }
  }
}

}  // namespace zindle::platform
