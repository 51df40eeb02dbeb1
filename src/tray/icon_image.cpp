/*
 * Produces the tray's two pictures from the first source that works. load_tray_icons tries the
 * built-in icon, then the candidate files in order, and ends at a generated square that needs no
 * input, so there is a picture even when nothing decodes. The paused picture is computed from the
 * active one, so the two match in size and shape.
 */
#include "tray/icon_image.h"

#include <string>

#include "base/file_io.h"
#include "base/paths.h"
#include "tray/app_icon.h"
#include "tray/ico_decoder.h"

namespace zindle {
namespace {

// Far more than any icon file needs; a larger file is not read into memory.
constexpr std::uint64_t MAX_ICON_FILE_BYTES = 16 << 20;

std::optional<platform::TrayImage> decode_ico_file(const std::filesystem::path& path) {
  std::optional<ReadOnlyFile> file = ReadOnlyFile::open(path);
  // The size is checked before the buffer is allocated.
  if (!file || file->size() > MAX_ICON_FILE_BYTES) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(file->size()), '\0');
  if (!file->read_exactly(0, bytes)) return std::nullopt;
  return decode_ico({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

platform::TrayImage fallback_icon() {
  platform::TrayImage image;
  image.width = FALLBACK_ICON_SIDE;
  image.height = FALLBACK_ICON_SIDE;
  for (std::int32_t i = 0; i < FALLBACK_ICON_SIDE * FALLBACK_ICON_SIDE; ++i) {
    image.rgba.insert(image.rgba.end(), std::begin(FALLBACK_ICON_RGB), std::end(FALLBACK_ICON_RGB));
    image.rgba.push_back(0xff);
  }
  return image;
}

platform::TrayImage grey_copy(platform::TrayImage image) {
  // Written as i + 4 <= size because size - 4 would wrap for an empty image.
  for (std::size_t i = 0; i + 4 <= image.rgba.size(); i += 4) {
    std::uint8_t* pixel = image.rgba.data() + i;
    // The weights add up to 1000, so the result stays within 255. The fallback colour (74, 159,
    // 224) gives 140995 / 1000 = 140.
    const auto grey = static_cast<std::uint8_t>((pixel[0] * 299u + pixel[1] * 587u + pixel[2] * 114u) / 1000u);
    pixel[0] = pixel[1] = pixel[2] = grey;
  }
  return image;
}

std::vector<std::filesystem::path> icon_file_candidates() {
  std::vector<std::filesystem::path> candidates;
  // If the executable's path is unknown, the current folder is the only candidate.
  if (const auto executable = executable_path()) candidates.push_back(executable->parent_path() / "app.ico");
  candidates.emplace_back("app.ico");
  return candidates;
}

platform::TrayImage load_icon_image(std::span<const std::uint8_t> built_in,
                                    std::span<const std::filesystem::path> files) {
  if (auto image = decode_ico(built_in)) return std::move(*image);
  for (const std::filesystem::path& path : files) {
    if (auto image = decode_ico_file(path)) return std::move(*image);
  }
  return fallback_icon();
}

TrayIcons load_tray_icons() {
  const std::vector<std::filesystem::path> files = icon_file_candidates();
  platform::TrayImage active = load_icon_image(APP_ICON, files);
  // grey_copy takes its image by value, so active keeps its colours.
  platform::TrayImage paused = grey_copy(active);
  return {std::move(active), std::move(paused)};
}

}  // namespace zindle
