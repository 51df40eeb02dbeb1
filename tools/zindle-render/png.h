// Writing a premultiplied pixmap as a PNG file (straight alpha, as PNG wants).
#pragma once

#include <string>

#include "canvas/pixmap.h"

namespace zindle::render_tool {

// False when the file could not be written.
bool write_png(const std::string& path, const canvas::Pixmap& pixmap);

}  // namespace zindle::render_tool
