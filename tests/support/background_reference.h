// The background-task rules applied to a whole transcript at once, as plainly as possible:
// what the streaming count must agree with.
#pragma once

#include <cstdint>
#include <string>

namespace zindle {

std::uint64_t count_running_tasks_reference(const std::string& text);

}  // namespace zindle
