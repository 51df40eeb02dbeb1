/*
 * Lifts the process's soft cap on open descriptors as far as an unprivileged process may, and
 * reports the cap that then holds.
 */
#include "base/descriptor_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace zindle {

std::optional<std::uint64_t> raise_descriptor_limit() {
#ifdef _WIN32
  return std::nullopt;
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A refused raise is no error: `limit` keeps the old soft value, which is then returned.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

}  // namespace zindle
