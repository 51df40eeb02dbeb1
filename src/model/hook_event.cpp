/*
 * Reads optional text from the event's extra keys; checking the type first matters, as get would
 * throw on a number.
 */
#include "model/hook_event.h"

namespace zindle {

std::optional<std::string> HookEvent::extra_text(const std::string& key) const {
  const auto found = extra.find(key);
  if (found == extra.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace zindle
