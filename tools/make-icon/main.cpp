// make-icon: draws the application icon with our own renderer and writes it as an ICO file
// (assets/app.ico), optionally with each size as a PNG to look at.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/png.h"
#include "ico_writer.h"
#include "icon_art.h"

namespace {

constexpr std::int32_t ICON_SIDES[] = {16, 24, 32, 48, 64, 128, 256};

constexpr const char* USAGE =
    "usage: make-icon --out FILE.ico [--png-dir DIR]\n"
    "\n"
    "Draws the application icon at 16, 24, 32, 48, 64, 128 and 256 pixels and writes them,\n"
    "in that order, as PNG images in one ICO file. With --png-dir each size is also written\n"
    "as DIR/icon-SIDE.png.\n";

// Closing comes first in the last expression, so the file is closed even after a short write, and
// a flush that fails at closing also counts as a failure. Directories are not created: fopen fails
// when the parent is missing.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zindle;
  std::string out;
  std::string png_dir;
  for (int i = 1; i < argc; ++i) {
    // An option given as the last argument has no value, so it matches neither branch below and is
    // reported as an unexpected argument.
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--out") == 0 && has_value) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--png-dir") == 0 && has_value) {
      png_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s", USAGE);
      return 0;
    } else {
      std::fprintf(stderr, "make-icon: unexpected argument '%s'\n%s", argv[i], USAGE);
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "make-icon: --out FILE.ico is required\n%s", USAGE);
    return 2;
  }

  std::vector<make_icon::IcoImage> images;
  // The first size that fails ends the run before the ICO is written, but PNG files already
  // written for smaller sizes stay on disk.
  for (const std::int32_t side : ICON_SIDES) {
    const auto picture = make_icon::draw_app_icon(side);
    // An empty vector stands for both failures, no picture and no encoded bytes, so one test
    // covers them.
    std::vector<std::uint8_t> png = picture ? tools::encode_png(*picture) : std::vector<std::uint8_t>{};
    if (png.empty()) {
      std::fprintf(stderr, "make-icon: the %d px image could not be drawn\n", side);
      return 1;
    }
    if (!png_dir.empty()) {
      const std::string path = png_dir + "/icon-" + std::to_string(side) + ".png";
      if (!write_file(path, png)) {
        std::fprintf(stderr, "make-icon: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    // The bytes are moved away here, so any use of png, such as the preview file above, has to
    // come before this line.
    images.push_back({side, std::move(png)});
  }
  if (!write_file(out, make_icon::write_ico(images))) {
    std::fprintf(stderr, "make-icon: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
