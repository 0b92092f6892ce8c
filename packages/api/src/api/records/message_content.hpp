#pragma once

// What a transcript turn takes from a stored message's content.

#include <optional>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace tarno::api {

// A string as is; an array's string "text" members joined; an object's string "text", else its
// "output" (a string as is, any other value as compact JSON); anything else empty.
std::string content_text(const json::Value& content);

// A string member ("request_id", "decision", "use_case") of an object content; none otherwise.
std::optional<std::string> content_string_member(const json::Value& content, std::string_view key);

}  // namespace tarno::api
