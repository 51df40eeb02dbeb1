// Any bytes given to the icon decoder: nothing, or an image whose pixels fill its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tray/ico_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = zindle::decode_ico(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0) std::abort();
  if (image->rgba.size() != static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4) {
    std::abort();
  }
  return 0;
}
