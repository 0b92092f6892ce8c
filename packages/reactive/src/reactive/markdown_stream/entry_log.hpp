#pragma once

// The finished entries of one growing container (blocks, list items, table rows, code lines,
// paragraph runs) and where its open entry goes. Entries are grouped into fragments of 32, and
// those into fragments of 32 groups, so that a patch of the container walks a few dozen nodes
// however long it is, and finished fragments are the same nodes each time (skipped unread). An
// entry keeps the place it had while it was open, so finishing it sends nothing.

#include <cstddef>
#include <utility>
#include <vector>

#include "reactive/node.hpp"

namespace tarno::reactive::detail::md {

class EntryLog {
 public:
  static constexpr std::size_t kFanOut = 32;

  void seal(Node entry) {
    ++size_;
    entries_.push_back(std::move(entry));
    if (entries_.size() < kFanOut) return;
    groups_.push_back(fragment(std::move(entries_)));
    entries_.clear();
    if (groups_.size() < kFanOut) return;
    supers_.push_back(fragment(std::move(groups_)));
    groups_.clear();
  }

  std::size_t size() const { return size_; }

  // Every finished entry, then `open` (when it is a node) where it stays once finished.
  std::vector<Node> children(const Node& open) const {
    std::vector<Node> out = supers_;
    std::vector<Node> group = entries_;
    if (open) group.push_back(open);
    if (group.empty() && groups_.empty()) return out;
    std::vector<Node> groups = groups_;
    if (!group.empty()) groups.push_back(fragment(std::move(group)));
    out.push_back(fragment(std::move(groups)));
    return out;
  }

 private:
  std::vector<Node> supers_;   // complete fragments of kFanOut groups
  std::vector<Node> groups_;   // complete groups of the current super fragment
  std::vector<Node> entries_;  // the current group's finished entries
  std::size_t size_ = 0;
};

}  // namespace tarno::reactive::detail::md
