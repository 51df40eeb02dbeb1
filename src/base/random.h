// The user-interface thread's random numbers: figure choice and new pets' places.
#pragma once

#include <cstdint>
#include <random>

namespace zindle {

// This thread's generator, seeded once from the system's random device.
std::mt19937_64& thread_random();

// Uniform in 0 .. bound - 1 (bound > 0), without bias: the high half of a 64-bit draw times
// the bound, drawing again when the draw falls in the biased remainder.
std::uint64_t unbiased_index(std::uint64_t bound);

// Uniform in low .. high, both included (low <= high).
std::int32_t uniform_between(std::int32_t low, std::int32_t high);

}  // namespace zindle
