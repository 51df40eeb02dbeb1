// Reading files that other programs keep writing, and replacing a file in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zindle {

struct FileStatus {
  bool regular = false;  // a plain file: not a folder, FIFO, socket or device
  std::uint64_t size = 0;
};

// The metadata of what `path` names, following links; nothing when the system gives none.
std::optional<FileStatus> file_status(const std::filesystem::path& path);

// A regular file open for reading. Other processes may go on writing, renaming and
// deleting it meanwhile (full sharing on Windows).
class ReadOnlyFile {
 public:
  // Nothing unless `path` names a regular file that could be opened. Never blocks: a FIFO
  // or device is refused without waiting for a writer.
  static std::optional<ReadOnlyFile> open(const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The file's length when it was opened.
  std::uint64_t size() const { return size_; }

  // Fills `buffer` with the bytes from `offset` on; false on a read error or when the
  // file ends first.
  bool read_exactly(std::uint64_t offset, std::span<char> buffer);

 private:
#ifdef _WIN32
  using Handle = void*;
#else
  using Handle = int;
#endif
  ReadOnlyFile(Handle handle, std::uint64_t size) : handle_(handle), size_(size) {}
  void close();

  Handle handle_;
  std::uint64_t size_;
};

// The whole contents of a regular file; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file at `path` by `contents`: writes a temporary file in the same folder,
// flushes it to disk and renames it over the old one, so that a crash or a failed write
// never leaves a partial file. Returns false on failure; the old file is then unchanged.
bool replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace zindle
