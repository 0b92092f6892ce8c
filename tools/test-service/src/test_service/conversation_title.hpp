#pragma once

// The name the service gives an untitled conversation, from the first text said in it: a Task's
// outcome, or the message of the first exchange that completed.

#include <string>
#include <string_view>

namespace tarno::test_service {

// The text's first line that has text, trimmed, at most 60 bytes: a longer one is cut after a
// whole word where there is one (and at a character boundary) and ends with an ellipsis, so the
// title is at most 63 bytes. Empty for blank text.
std::string title_from(std::string_view text);

}  // namespace tarno::test_service
