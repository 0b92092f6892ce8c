#pragma once

// Text rules that the Skill and environment helpers share.

#include <string_view>

#include "json/white_space.hpp"

namespace tarno::api {

using json::trim_unicode_white_space;

// The first 12 bytes of a hash for display, or the whole text when it is shorter or byte 12
// falls inside a UTF-8 character.
std::string_view short_hash(std::string_view hash);

}  // namespace tarno::api
