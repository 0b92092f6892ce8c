#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace tarno::json {

// The member a JSON pointer (RFC 6901, "~0" and "~1" escapes) names inside a tree, or null
// when the pointer is malformed or leads nowhere. Never throws, unlike nlohmann's pointers.
const nlohmann::json* find_pointer(const nlohmann::json& tree, std::string_view pointer);

}  // namespace tarno::json
