// The tray icon's two pictures: the application icon in colour for listening and a grey
// copy for paused, with the files and the plain square it falls back to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace zindle {

// The last resort: 16 x 16 opaque #4a9fe0.
constexpr std::int32_t FALLBACK_ICON_SIDE = 16;
constexpr std::uint8_t FALLBACK_ICON_RGB[3] = {0x4a, 0x9f, 0xe0};
platform::TrayImage fallback_icon();

// Each whole pixel's colour replaced by its luma, (299 R + 587 G + 114 B) / 1000 rounded
// down; alpha and any trailing bytes unchanged.
platform::TrayImage grey_copy(platform::TrayImage image);

// Where a replacement icon may sit: "app.ico" in the executable's folder, then in the
// current folder.
std::vector<std::filesystem::path> icon_file_candidates();

// The first of the built-in icon and the files that decodes, else the fallback icon.
platform::TrayImage load_icon_image(std::span<const std::uint8_t> built_in,
                                    std::span<const std::filesystem::path> files);

struct TrayIcons {
  platform::TrayImage active;  // listening
  platform::TrayImage paused;
};

// From the icon built into the program, with the fallbacks above.
TrayIcons load_tray_icons();

}  // namespace zindle
