/*
 * Lays a two-level tree of fragments over two spans read as one list. The chunks and groups kept
 * from the last call are cut back to those whose nodes are all unchanged, and the rest are built
 * anew.
 */
#include "reactive/chunked_children.hpp"

#include <algorithm>

namespace tarno::reactive {
namespace {

constexpr std::size_t kChunk = 32;

}  // namespace

std::vector<Node> ChunkedChildren::place(std::span<const Node> first, std::span<const Node> rest,
                                         std::size_t same) {
  const std::size_t n = first.size() + rest.size();
  same = std::min(same, n);
  const auto at = [&](std::size_t i) -> const Node& {
    return i < first.size() ? first[i] : rest[i - first.size()];
  };
  // A fragment stays the same node only while every node in it does.
  chunks_.resize(std::min(chunks_.size(), same / kChunk));
  // With `same` at 1,100, 34 chunks (1,100 / 32) and one group (1,100 / 1,024) are kept; rounding
  // down drops a fragment that is only partly unchanged.
  groups_.resize(std::min(groups_.size(), same / (kChunk * kChunk)));
  for (std::size_t from = chunks_.size() * kChunk; from < n; from += kChunk) {
    std::vector<Node> part;
    part.reserve(std::min(kChunk, n - from));
    for (std::size_t i = from; i < std::min(n, from + kChunk); ++i) part.push_back(at(i));
    chunks_.push_back(fragment(std::move(part)));
  }
  for (std::size_t from = groups_.size() * kChunk; from < chunks_.size(); from += kChunk) {
    const auto to = std::min(chunks_.size(), from + kChunk);
    groups_.push_back(
        fragment(std::vector<Node>(chunks_.begin() + static_cast<std::ptrdiff_t>(from),
                                   chunks_.begin() + static_cast<std::ptrdiff_t>(to))));
  }
  return groups_;
}

}  // namespace tarno::reactive
