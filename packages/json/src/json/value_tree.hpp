#pragma once

// The heavy half of Value: include only where the tree itself is walked or built.
#include <nlohmann/json.hpp>

#include "json/value.hpp"

namespace tarno::json {

// Equality of generic values: integers compare by value whatever their sign kind, a float
// never equals an integer, objects and arrays compare member by member.
bool equal_trees(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace tarno::json
