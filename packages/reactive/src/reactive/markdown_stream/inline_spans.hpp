#pragma once

// Where a growing paragraph can be cut into runs that render apart: no code span, link, raw HTML
// tag or emphasis that later text could still close is open at the cut, so the inline markup
// before it cannot change any more, and the run after it renders the same after any text.

#include <cstddef>
#include <string_view>

namespace tarno::reactive::detail::md {

// The first place at or after `min_length` where `text` (a paragraph's inline text from a
// previous cut, lines joined by '\n') can be cut: the start of the spaces (and at most one line
// break) between two words. npos when there is none yet. When in doubt it finds none: a missed
// cut costs time, a wrong one would show wrong markup.
std::size_t paragraph_cut(std::string_view text, std::size_t min_length);

}  // namespace tarno::reactive::detail::md
