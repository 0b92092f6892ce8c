#pragma once

// Text rules that the Skill and environment helpers share.

#include <string_view>

namespace tarno::api {

// `text` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// The first 12 bytes of a hash for display, or the whole text when it is shorter or byte 12
// falls inside a UTF-8 character.
std::string_view short_hash(std::string_view hash);

}  // namespace tarno::api
