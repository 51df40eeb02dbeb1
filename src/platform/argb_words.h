// The frame's pixels in the order both system backends hand to the window system: native
// 0xAARRGGBB words, which X11's 32-bit visuals and Windows' 32-bit DIB sections both take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zindle::platform {

// RGBA bytes to native 0xAARRGGBB words, alpha kept as it is (premultiplied or straight);
// `stride` is the output row length in words.
void to_argb(PixelView frame, std::uint32_t* out, std::size_t stride);

}  // namespace zindle::platform
