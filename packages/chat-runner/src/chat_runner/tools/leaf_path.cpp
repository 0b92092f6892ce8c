/*
 * Cuts a relative path into the folder to open and the name to act on within it, purely as text:
 * no folder is looked at, and a ".." above the leaf stays in the parent.
 */
#include "chat_runner/tools/leaf_path.hpp"

#include <vector>

namespace tarno::chat_runner::tools {

std::optional<LeafPath> split_leaf(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const auto part = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty() || (part == "." && !parts.empty())) continue;
    parts.push_back(part);
  }
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
  // The parent starts as "." for a lone name; "a/b/c" gives the parent "a/b" and the leaf "c".
  LeafPath out{".", std::string(parts.back())};
  parts.pop_back();
  if (!parts.empty()) {
    out.parent.clear();
    for (const auto part : parts) {
      if (!out.parent.empty()) out.parent += '/';
      out.parent += part;
    }
  }
  return out;
}

}  // namespace tarno::chat_runner::tools
