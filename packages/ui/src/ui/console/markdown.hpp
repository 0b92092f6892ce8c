#pragma once

// Markdown as markup that is safe to place: CommonMark with tables,
// strikethrough and task lists only. Raw HTML shows as text, every link and
// image destination goes through sanitize_url, and a remote or refused image
// becomes a link, so rendering a message never loads anything.

#include <string_view>
#include <vector>

#include "reactive/safe_html.hpp"
#include "reactive/streamed_markup.hpp"

namespace tarno::ui::console {

reactive::SafeHtml render_markdown(std::string_view markdown);

// The top-level blocks of `markdown` as render_markdown draws them (each rendered alone, in its
// place, with the same safety rules), for drawing a reply that streams in block by block.
std::vector<reactive::MarkdownBlock> outline_markdown(std::string_view markdown,
                                                      reactive::OutlineOptions options);

}  // namespace tarno::ui::console
