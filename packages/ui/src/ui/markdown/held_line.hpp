#pragma once

// While a reply streams in, its last line may be held back while it is still a few marks or
// digits that may yet become a list item, a thematic break, a heading or its underline, a
// table's delimiter row or a fence: drawn as it stands it would show one block for a moment and
// then another ("-" under a paragraph is a heading's underline until a word after it makes it an
// item). Any other character tells the line's block, and the line is drawn at once; so is a
// longer run of marks, a line holding a tab, a vertical tab or a form feed (four columns of indent
// make it none of those blocks; the others are too rare to wait for) and a line of over 128 bytes.
// Drawing a line at once is always right; holding it only spares a block drawn for a moment.

#include <cstddef>
#include <string_view>

namespace tarno::ui::markdown {

// The text without a last character whose bytes have not all arrived (not a character yet).
std::string_view whole_characters(std::string_view text);

// Where the held last line of `text` starts, or text.size() when nothing is held.
std::size_t held_line_start(std::string_view text);

}  // namespace tarno::ui::markdown
