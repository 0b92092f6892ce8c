#pragma once

// Markdown as markup that is safe to place: CommonMark with tables,
// strikethrough and task lists only. Raw HTML shows as text, every link and
// image destination goes through sanitize_url, and a remote or refused image
// becomes a link, so rendering a message never loads anything.

#include <string_view>

#include "reactive/safe_html.hpp"

namespace tarno::ui::markdown {

reactive::SafeHtml render_markdown(std::string_view markdown);

}  // namespace tarno::ui::markdown
