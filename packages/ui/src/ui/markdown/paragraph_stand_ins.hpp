#pragma once

// Paragraphs of a streamed reply whose drawing is final: closed ones in lists and quotes, and the
// first words of a long open one at the top level (stand_in.hpp says when each is kept).

#include <cmark-gfm.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/markdown/markdown_document.hpp"
#include "ui/markdown/stand_in.hpp"

namespace tarno::ui::markdown {

// Paragraphs inside lists and quotes that are closed, from the text as it is (not stood in for).
void find_closed_paragraphs(cmark_node* root, const Places& places, std::string_view text,
                            const MarkdownDocument& document, std::vector<StandIn>& stand_ins);

// Takes more of a long open paragraph at the top level into its stand-in when a point in it can
// be found that no later text reaches back across. `definitions` are those the reply's settled
// text holds; `tried` keeps where the last attempt ended, so a paragraph that has none is not
// read again at every call.
void find_paragraph_start(cmark_node* paragraph, const Places& places, std::string_view text,
                          std::string_view definitions, std::size_t& tried,
                          std::vector<StandIn>& stand_ins);

}  // namespace tarno::ui::markdown
