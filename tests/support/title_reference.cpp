/*
 * Finds the title in one line through a chain of checks that end in nullopt when they fail: the
 * marker must occur, the line must parse as a JSON object, and the title member must be a string
 * that is not blank after trimming.
 */
#include "support/title_reference.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "sessions/title_lines.h"

namespace zindle {

std::optional<std::string> title_of_line_reference(std::string_view line) {
  if (line.find(TITLE_LINE_MARKER) == std::string_view::npos) return std::nullopt;
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string text = utf8_lossy(line);
  // nlohmann skips a byte order mark and stops at a NUL; JSON allows neither.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string::npos) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which the object check below
  // turns away.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto member = value.find(std::string(TITLE_MEMBER));
  if (member == value.end() || !member->is_string()) return std::nullopt;
  const std::string_view title = trim_unicode_space(member->get_ref<const std::string&>());
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

}  // namespace zindle
