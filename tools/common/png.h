// PNG files from premultiplied pixmaps (straight alpha, as PNG wants).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/pixmap.h"

namespace zindle::tools {

// The PNG file's bytes; empty for an empty pixmap.
std::vector<std::uint8_t> encode_png(const canvas::Pixmap& pixmap);

// False when the file could not be written.
bool write_png(const std::string& path, const canvas::Pixmap& pixmap);

}  // namespace zindle::tools
