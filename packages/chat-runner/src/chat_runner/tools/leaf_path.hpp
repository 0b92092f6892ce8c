#pragma once

// A relative path split into the folder above it and its final name, as the recoverable write
// and the restore name a file: by its folder's handle and the name within it.

#include <optional>
#include <string>
#include <string_view>

namespace tarno::chat_runner::tools {

struct LeafPath {
  std::string parent;  // "." when the name sits directly in the root
  std::string leaf;
};

// Splits at "/" with empty segments and every "." but a leading one dropped, so "a//b/" and
// "a/./b" both end in "b". None when nothing is left, the last segment is "." or "..", or the
// text holds a NUL byte.
std::optional<LeafPath> split_leaf(std::string_view relative);

}  // namespace tarno::chat_runner::tools
