// The Win32 side of file_io.h.
#include <windows.h>

#include <string>
#include <utility>

#include "base/file_io.h"

namespace zindle {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit count, so longer buffers go through in pieces of at most 1
// GiB.
constexpr DWORD MAX_CHUNK = 1u << 30;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
std::uint64_t combine(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

bool is_regular(DWORD attributes) { return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0; }

// Metadata through a handle, which follows symbolic links and junctions.
std::optional<FileStatus> linked_file_status(const std::filesystem::path& path) {
  // Access 0 is enough for metadata. CreateFileW opens folders only with
  // FILE_FLAG_BACKUP_SEMANTICS; without it a link to a folder would give nothing instead of a
  // status that is not regular.
  HANDLE handle = CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return FileStatus{is_regular(info.dwFileAttributes), combine(info.nFileSizeHigh, info.nFileSizeLow)};
}

bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() < MAX_CHUNK ? static_cast<DWORD>(bytes.size()) : MAX_CHUNK;
    DWORD written = 0;
    // Success with no bytes written counts as failure, because the loop would otherwise never end.
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::optional<FileStatus> file_status(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // Here the attributes and size are those of the link itself, so the target's are fetched through
  // a handle.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return linked_file_status(path);
  return FileStatus{is_regular(data.dwFileAttributes), combine(data.nFileSizeHigh, data.nFileSizeLow)};
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
  auto status = file_status(path);
  if (!status || !status->regular) return std::nullopt;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  // The path may name something else since the check above, so type and size are taken from the
  // handle itself.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      !is_regular(info.dwFileAttributes)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return ReadOnlyFile(handle, combine(info.nFileSizeHigh, info.nFileSizeLow));
}

// Null marks an object that owns no handle, which makes close() on the moved-from object do
// nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    // The handle held so far is closed before it is overwritten, or it would leak; the self-move
    // test keeps an object from closing the handle it is to keep.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

bool ReadOnlyFile::read_exactly(std::uint64_t offset, std::span<char> buffer) {
  while (!buffer.empty()) {
    const DWORD chunk = buffer.size() < MAX_CHUNK ? static_cast<DWORD>(buffer.size()) : MAX_CHUNK;
    // The structure carries the start of each read, so the result does not depend on the file
    // pointer. Offset 4294967301 splits into Offset 5 and OffsetHigh 1.
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer.data(), chunk, &got, &position) || got == 0) return false;
    buffer = buffer.subspan(got);
    offset += got;
  }
  return true;
}

bool replace_file(const std::filesystem::path& path, std::string_view contents) {
  // One temporary name per process, so two running instances never write the same file.
  std::filesystem::path temporary = path;
  temporary += L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE handle =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The data is flushed before the rename, so the final name is not given to contents still
  // waiting to be written.
  bool ok = write_all(handle, contents) && FlushFileBuffers(handle) != 0;
  // CloseHandle stands first so that it runs even after a failed write. It must also come before
  // the rename: the handle shares nothing, and Windows refuses to move a file held that way.
  ok = CloseHandle(handle) != 0 && ok;
  ok = ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

}  // namespace zindle
