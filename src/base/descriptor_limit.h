// How many files and sockets the process may have open at once (a POSIX limit; Windows has
// none that matters here).
#pragma once

#include <cstdint>
#include <optional>

namespace zindle {

// Raises the soft limit on open descriptors to the hard one; gives the limit now in force,
// nothing where there is no such limit.
std::optional<std::uint64_t> raise_descriptor_limit();

}  // namespace zindle
