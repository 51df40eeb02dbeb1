/*
 * Gives each thread its own generator, so draws need no lock, and builds the bounded draws on it.
 */
#include "base/random.h"

namespace zindle {

std::mt19937_64& thread_random() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  return generator;
}

std::uint64_t unbiased_index(std::uint64_t bound) {
  auto product = static_cast<unsigned __int128>(thread_random()()) * bound;
  // The threshold is below the bound, so most draws skip the costly division. For bound 3 it is 1,
  // and only a low half of 0 is redrawn.
  if (static_cast<std::uint64_t>(product) < bound) {
    // 2^64 mod bound: low halves below it belong to the uneven remainder.
    const std::uint64_t threshold = (0 - bound) % bound;
    while (static_cast<std::uint64_t>(product) < threshold) {
      product = static_cast<unsigned __int128>(thread_random()()) * bound;
    }
  }
  return static_cast<std::uint64_t>(product >> 64);
}

std::int32_t uniform_between(std::int32_t low, std::int32_t high) {
  // Computed in 64 bits because the full range spans 2^32 values.
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
  return static_cast<std::int32_t>(low + static_cast<std::int64_t>(unbiased_index(span)));
}

}  // namespace zindle
