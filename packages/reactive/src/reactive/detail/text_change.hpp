#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "reactive/edit.hpp"

namespace tarno::reactive::detail {

// The edit that turns a text node's `before` into `after`: nothing when they
// are equal, an append when `after` only adds to the end (a streamed reply),
// else the whole new text.
std::optional<Edit> text_change(NodeId id, std::string_view before, std::string_view after);

}  // namespace tarno::reactive::detail
