/*
 * Finds which of many ids occur in a line in one pass over its characters. The constructor builds
 * a trie with failure links, and feed walks it from state_, so an id split between two pieces
 * still matches. Matches wait in line_matches_ until keep_line counts them or drop_line discards
 * them. Call start_line between lines, or a match could span two of them.
 */
#include "sessions/task_id_matcher.h"

#include <array>
#include <cassert>

namespace zindle {
namespace {

// Ids hold only a to z and 0 to 9; any other character ends every match in progress.
constexpr std::array<int, 256> SYMBOLS = [] {
  std::array<int, 256> symbols{};
  symbols.fill(-1);
  for (int c = 'a'; c <= 'z'; ++c) symbols[c] = c - 'a';
  for (int c = '0'; c <= '9'; ++c) symbols[c] = 26 + c - '0';
  return symbols;
}();

// Symbols stay below 64, so no two edges share a key: node 2 with 'b' (symbol 1) gives 129.
std::uint64_t edge_key(std::uint32_t node, int symbol) { return std::uint64_t{node} * 64 + symbol; }

}  // namespace

TaskIdMatcher::TaskIdMatcher(const std::vector<std::string>& ids)
    : nodes_(1), seen_in_line_(ids.size(), 0), found_(ids.size(), false), unfound_(ids.size()) {
  // The trie, and its nodes by depth for the failure links below.
  std::vector<std::vector<std::uint32_t>> by_depth;
  std::vector<std::pair<std::uint32_t, int>> parent_of(1);
  for (std::uint32_t index = 0; index < ids.size(); ++index) {
    std::uint32_t node = 0;
    for (std::size_t depth = 0; depth < ids[index].size(); ++depth) {
      const int symbol = SYMBOLS[static_cast<unsigned char>(ids[index][depth])];
      assert(symbol >= 0);
      // A new node's number is the current size, so nodes_ and parent_of must grow together.
      const auto [edge, added] = edges_.try_emplace(edge_key(node, symbol), static_cast<std::uint32_t>(nodes_.size()));
      if (added) {
        nodes_.emplace_back();
        parent_of.emplace_back(node, symbol);
        if (by_depth.size() <= depth) by_depth.resize(depth + 1);
        by_depth[depth].push_back(edge->second);
      }
      node = edge->second;
    }
    nodes_[node].id = index;
  }
  // A node's failure is the longest proper suffix of its text that is in the trie.
  for (const auto& level : by_depth) {
    for (const std::uint32_t node : level) {
      const auto [parent, symbol] = parent_of[node];
      // Level order means the parent's shorter failure is already linked. Children of the root get
      // 0 directly, since step would return the node itself and make an endless loop.
      nodes_[node].failure = parent == 0 ? 0 : step(nodes_[parent].failure, symbol);
      const Node& failure = nodes_[nodes_[node].failure];
      nodes_[node].output = nodes_[node].id != NONE ? node : failure.output;
    }
  }
}

std::uint32_t TaskIdMatcher::child(std::uint32_t node, int symbol) const {
  const auto found = edges_.find(edge_key(node, symbol));
  return found == edges_.end() ? NONE : found->second;
}

std::uint32_t TaskIdMatcher::step(std::uint32_t node, int symbol) const {
  for (;;) {
    const std::uint32_t next = child(node, symbol);
    if (next != NONE) return next;
    if (node == 0) return 0;
    node = nodes_[node].failure;
  }
}

void TaskIdMatcher::start_line() {
  state_ = 0;
  ++line_;
  line_matches_.clear();
}

void TaskIdMatcher::feed(std::string_view raw) {
  for (const char c : raw) {
    if (c == '\\') continue;
    const int symbol = SYMBOLS[static_cast<unsigned char>(c)];
    if (symbol < 0) {
      state_ = 0;
      continue;
    }
    state_ = step(state_, symbol);
    // Each id that ends here; ids of different lengths, so at most MAX_TASK_ID_LENGTH.
    for (std::uint32_t node = nodes_[state_].output; node != NONE; node = nodes_[nodes_[node].failure].output) {
      const std::uint32_t id = nodes_[node].id;
      if (seen_in_line_[id] != line_) {
        seen_in_line_[id] = line_;
        line_matches_.push_back(id);
      }
    }
  }
}

void TaskIdMatcher::keep_line() {
  for (const std::uint32_t id : line_matches_) {
    // An id kept from an earlier line must not lower unfound_ again, or the unsigned count could
    // wrap.
    if (!found_[id]) {
      found_[id] = true;
      --unfound_;
    }
  }
  line_matches_.clear();
}

void TaskIdMatcher::drop_line() { line_matches_.clear(); }

}  // namespace zindle
