/*
 * Sizes the buffer by the length at opening, so bytes appended later are left out and a file
 * shortened meanwhile gives nothing.
 */
#include "base/file_io.h"

namespace zindle {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return std::nullopt;
  std::string contents(static_cast<std::size_t>(file->size()), '\0');
  if (!file->read_exactly(0, contents)) return std::nullopt;
  return contents;
}

}  // namespace zindle
