// The streaming task count, through a small buffer and a slice at a time, against the
// whole-file rules.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sessions/background_tasks.h"
#include "support/background_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::string path = "/dev/shm/zindle-fuzz-" + std::to_string(::getpid()) + ".jsonl";
  const std::size_t buffer_size = 16 + data[0] % 48;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

  const std::uint64_t expected = zindle::count_running_tasks_reference(text);
  zindle::TaskCount count(path, buffer_size);
  std::optional<std::uint64_t> running;
  while (!(running = count.advance(1))) {
  }
  if (*running != expected) std::abort();
  return 0;
}
