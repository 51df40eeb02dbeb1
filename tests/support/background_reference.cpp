/*
 * Counts the task ids that some line of a text announces as started and no line reports as ended.
 * One pass collects ids from the announcing lines, then a second looks for those ids in lines that
 * report an end. Both search two forms of a line: lowered for the phrases, with case kept for the
 * ids. Text that is not valid UTF-8 counts as 0.
 */
#include "support/background_reference.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "base/utf8.h"
#include "sessions/background_tasks.h"

namespace zindle {

std::uint64_t count_running_tasks_reference(const std::string& text) {
  if (!is_valid_utf8(text)) return 0;
  auto lower = [](const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s.compare(i, 3, "\xE2\x84\xAA") == 0) {
        out += 'k';
        i += 2;
      } else if (s.compare(i, 2, "\xC4\xB0") == 0) {
        out += "i\xCC\x87";
        ++i;
      } else {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
      }
    }
    return out;
  };
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t feed; (feed = text.find('\n', from)) != std::string::npos; from = feed + 1) {
    lines.push_back(text.substr(from, feed - from));
  }
  lines.push_back(text.substr(from));
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const std::string marker = "\"backgroundTaskId\":\"";
  std::set<std::string> started, finished;
  for (const std::string& line : lines) {
    const std::string plain = strip_backslashes(line), low = lower(plain);
    if (low.find("output is being written to") == std::string::npos &&
        low.find("running in background") == std::string::npos &&
        low.find("moved to the background") == std::string::npos)
      continue;
    for (std::size_t at = plain.find(marker); at != std::string::npos;) {
      const std::size_t begin = at + marker.size(), close = plain.find('"', begin);
      if (close == std::string::npos) break;
      const std::string id = plain.substr(begin, close - begin);
      // An id needs 1 to 32 characters from a-z and 0-9. Others are passed over, and the scan
      // resumes behind their closing quote.
      if (!id.empty() && id.size() <= 32 &&
          std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
        started.insert(id);
      at = plain.find(marker, close + 1);
    }
  }
  // Needs the full set of started ids, so an end counts even on a line before the start.
  for (const std::string& line : lines) {
    const std::string plain = strip_backslashes(line), low = lower(plain);
    bool finishing = low.find("successfully stopped task") != std::string::npos;
    for (const char* word : {"completed", "failed", "killed", "stopped", "error", "timeout"}) {
      finishing = finishing || low.find("\"status\":\"" + std::string(word) + "\"") != std::string::npos ||
                  low.find("<status>" + std::string(word) + "</status>") != std::string::npos;
    }
    if (!finishing) continue;
    for (const std::string& id : started) {
      if (plain.find(id) != std::string::npos) finished.insert(id);
    }
  }
  std::uint64_t running = 0;
  // With a1 and b2 started and only a1 finished, this adds 0, then 1.
  for (const std::string& id : started) running += finished.count(id) == 0;
  return running;
}

}  // namespace zindle
