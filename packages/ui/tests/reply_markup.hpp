#pragma once

// What a streamed reply shows, compared with the whole render of its text so far: the same, the
// render of the text without its last line (held back), or neither. Shared by the streamed-reply
// test and the fuzz program that feeds replies at any token boundaries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarno::ui::chat::transcript {

// Markup as the in-memory document writes it: character references read and written again the
// way it escapes text and attribute values, "<br />" as "<br>", and attributes in name order (an
// element patched later lists the attributes it gained last).
std::string canonical(std::string_view html);

enum class Shown : std::uint8_t { whole, last_line_held, neither };

struct ShownMarkup {
  Shown shown = Shown::neither;
  std::size_t last_line = 0;  // where the last line of the text so far starts
};

// `shown` is the reply's inner HTML after `text` (the text so far) arrived.
ShownMarkup compare_shown(std::string_view text, std::string_view shown);

}  // namespace tarno::ui::chat::transcript
