// Finds which of many task ids occur in the text of lines, in one pass over each line
// whatever the number of ids (Aho-Corasick: a trie of the ids with failure links).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zindle {

class TaskIdMatcher {
 public:
  // The ids: non-empty, each of lower-case ASCII letters and digits, no two alike.
  explicit TaskIdMatcher(const std::vector<std::string>& ids);

  // Starts a line: what was fed before is no longer matched against.
  void start_line();

  // More of the line's text; backslashes are passed over as if they were not there.
  void feed(std::string_view raw);

  // Marks every id the line contained as found; or forgets the line's matches.
  void keep_line();
  void drop_line();

  // How many ids have not been found in a kept line.
  std::size_t unfound() const { return unfound_; }

 private:
  static constexpr std::uint32_t NONE = UINT32_MAX;

  struct Node {
    std::uint32_t failure = 0;
    std::uint32_t output = NONE;  // the nearest node, this one or a failure, where an id ends
    std::uint32_t id = NONE;      // the id ending here
  };

  std::uint32_t child(std::uint32_t node, int symbol) const;
  std::uint32_t step(std::uint32_t node, int symbol) const;

  std::vector<Node> nodes_;
  std::unordered_map<std::uint64_t, std::uint32_t> edges_;  // node * 64 + symbol to child
  std::vector<std::uint64_t> seen_in_line_;                 // per id: the line it last matched in
  std::vector<bool> found_;
  std::vector<std::uint32_t> line_matches_;
  std::uint64_t line_ = 1;
  std::uint32_t state_ = 0;
  std::size_t unfound_ = 0;
};

}  // namespace zindle
