#pragma once

// Markup that the Markdown renderer wrote, as a tree to take apart and as view nodes, so that a
// growing block is placed as elements and text the page can patch, not as one inner HTML.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reactive/node.hpp"

namespace tarno::reactive::detail::md {

struct HtmlNode {
  bool is_text = false;
  std::string value;  // the text, or the element's tag
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<HtmlNode> children;
};

// Elements with double- or single-quoted attributes, void elements ("<br />", "<img …>"), end
// tags and text with character references. Whatever else it meets is kept as text; an end tag
// that closes nothing open is dropped.
std::vector<HtmlNode> parse_markup(std::string_view html);

// The first element named `tag` among `nodes` (not their descendants), or null.
const HtmlNode* child_element(const std::vector<HtmlNode>& nodes, std::string_view tag);

// View nodes. Attributes go through El::attr, so links keep its URL check.
Node to_node(const HtmlNode& node);
std::vector<Node> to_nodes(const std::vector<HtmlNode>& nodes);
std::vector<Node> markup_nodes(std::string_view html);

}  // namespace tarno::reactive::detail::md
