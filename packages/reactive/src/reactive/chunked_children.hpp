#pragma once

// A long list of sibling nodes handed to the diff as a few: every 32 nodes in a fragment, and every
// 32 of those in one more. The diff passes over a fragment that is the node it placed last time,
// so a list whose start did not change since the last placing costs a fragment per 1,024 nodes,
// then at most 32 fragments and 32 nodes in the last one. A node keeps its place in the same
// fragments as the list grows, so it is never placed again for having moved.

#include <span>
#include <vector>

#include "reactive/node.hpp"

namespace tarno::reactive {

class ChunkedChildren {
 public:
  // The fragments holding `first` and then `rest`; of these, the first `same` nodes are the very
  // nodes the last call had in the same places.
  std::vector<Node> place(std::span<const Node> first, std::span<const Node> rest,
                          std::size_t same);

 private:
  std::vector<Node> chunks_;
  std::vector<Node> groups_;
};

}  // namespace tarno::reactive
