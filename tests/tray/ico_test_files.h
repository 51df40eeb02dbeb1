// Building ICO files for the tests from the images of the built-in icon.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tray/app_icon.h"

namespace zindle::testing {

struct IcoEntry {
  std::uint8_t width = 0;  // 0 stands for 256
  std::uint8_t height = 0;
  std::uint16_t bit_count = 32;
  std::vector<std::uint8_t> payload;
};

inline void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A directory (reserved 0, type 1) and the entries' payloads in order after it.
inline std::vector<std::uint8_t> ico_file(const std::vector<IcoEntry>& entries) {
  std::vector<std::uint8_t> out;
  put_le(out, 0, 2);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (const IcoEntry& entry : entries) {
    out.insert(out.end(), {entry.width, entry.height, 0, 0});
    put_le(out, 1, 2);
    put_le(out, entry.bit_count, 2);
    put_le(out, static_cast<std::uint32_t>(entry.payload.size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(entry.payload.size());
  }
  for (const IcoEntry& entry : entries) out.insert(out.end(), entry.payload.begin(), entry.payload.end());
  return out;
}

// The PNG file of the built-in icon's image with this side (16, 24, ... 256), read through
// its directory.
inline std::vector<std::uint8_t> app_icon_png(int side) {
  const std::uint8_t* data = APP_ICON.data();
  const int count = data[4] | data[5] << 8;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = data + 6 + 16 * i;
    if ((entry[0] == 0 ? 256 : entry[0]) != side) continue;
    const std::uint32_t size = entry[8] | entry[9] << 8 | entry[10] << 16 | std::uint32_t{entry[11]} << 24;
    const std::uint32_t offset = entry[12] | entry[13] << 8 | entry[14] << 16 | std::uint32_t{entry[15]} << 24;
    return {data + offset, data + offset + size};
  }
  return {};
}

// A one-image icon file of the built-in image with this side.
inline std::vector<std::uint8_t> app_icon_of_side(int side) {
  const auto byte = static_cast<std::uint8_t>(side);
  return ico_file({{byte, byte, 32, app_icon_png(side)}});
}

}  // namespace zindle::testing
