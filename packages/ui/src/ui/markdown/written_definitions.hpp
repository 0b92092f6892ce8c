#pragma once

// The renderer reads link reference definitions from anywhere in the text, so the open region of
// a streamed reply is parsed after those of the settled text. Written one a line, they cost each
// render what they hold, not the length of the settled stretches that hold them.

#include <optional>
#include <string>
#include <string_view>

namespace tarno::ui::markdown {

// The definitions the parser reads in `source`, in the order it reads them, a line each: empty
// when there are none; std::nullopt when a parse of the lines alone does not read back exactly
// those definitions and no block (a label that case folding makes longer than a label may be,
// say), and `source` itself must be read.
std::optional<std::string> written_definitions(std::string_view source);

}  // namespace tarno::ui::markdown
