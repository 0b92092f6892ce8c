#pragma once

// What the first characters of a line still being written tell. A last line is held back only
// while they cannot tell which block it starts: a run of list, break or heading marks, digits
// that may yet become an item's number, a table's delimiter row, a code fence or HTML tag that
// may yet turn back into a paragraph's text. Once they can, whatever the rest of the line
// becomes leaves the blocks before it as they are, and the line is shown.

#include <string_view>

namespace tarno::reactive::detail::md {

// `line` is the line as its innermost container sees it (the prefixes of quotes and items taken
// off); `after_blank`: a blank line stands before it, so it cannot continue a paragraph.
bool tells_its_block(std::string_view line, bool after_blank);

// The same for an item's content on the item's own line: whether it surely opens a paragraph
// (a list, quote, break or task checkbox there is read by where its marks stand in the whole line).
bool opens_paragraph(std::string_view content);

}  // namespace tarno::reactive::detail::md
