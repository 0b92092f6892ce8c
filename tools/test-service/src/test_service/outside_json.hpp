#pragma once

// JSON from a peer (a Station's tunnel frame, a chat client's message), read without exceptions:
// a text that does not parse, or that nests deeper than the system's own reader allows, reads as
// discarded. Copying, comparing or writing a value recurses once per level, so a deep one would
// end the service on its stack.

#include <nlohmann/json.hpp>
#include <string_view>

namespace tarno::test_service {

nlohmann::json parse_outside(std::string_view text);

}  // namespace tarno::test_service
