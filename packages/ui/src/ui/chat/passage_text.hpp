#pragma once

// How the Passage panels show ids, hashes and instants.

#include <cstdint>
#include <string>
#include <string_view>

#include "reactive/node.hpp"

namespace tarno::ui::chat {

// `api::short_hash` as an owned string: the first 12 bytes, or the whole text when it is no
// longer or the cut would split a character.
std::string short_form(std::string_view text);

// A `code` with the short form, the full text in its title.
reactive::Node short_code(std::string_view text);

// RFC 3339 in UTC with whole seconds ("2025-01-31T09:30:00Z"); outside the
// years 0000 to 9999 the plain number of milliseconds.
std::string instant_text(std::int64_t unix_ms);

// A `time` with the instant text, also in its datetime attribute.
reactive::Node instant_time(std::int64_t unix_ms);

}  // namespace tarno::ui::chat
