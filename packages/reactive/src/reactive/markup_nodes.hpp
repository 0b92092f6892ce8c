#pragma once

// Markup the program composed (a SafeHtml) placed as elements and text instead of one inner HTML,
// so that a later render of it is diffed node by node: text that grew is sent as what was added,
// and an element that did not change is not sent again.
//
// Read: elements with double- or single-quoted attributes, void elements ("<br />", "<img …>"),
// end tags and text with character references, a text node per line. Attributes keep the values
// the markup gives them (a SafeHtml is already safe to place, so URLs are not checked again);
// handler attributes are still refused. Whatever else it meets is kept as text; an end tag that
// closes nothing open is dropped.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "reactive/node.hpp"
#include "reactive/safe_html.hpp"

namespace tarno::reactive {

namespace detail {
struct MarkupEntry;
}

std::vector<Node> markup_nodes(const SafeHtml& html);

// `element`, one of the elements placed from markup, with other children: nodes placed from
// markup, text, or fragments of those.
Node with_children(const Node& element, std::vector<Node> children);

// Markup placed again each time it changes. Each update reuses the nodes of the last one for every
// element and text whose markup, and all the markup before it, is unchanged: those are neither
// read again nor built, and the diff passes over them; a long markup that grows at its end costs
// what changed near its end.
class MarkupNodes {
 public:
  MarkupNodes();
  ~MarkupNodes();
  MarkupNodes(MarkupNodes&&) noexcept;
  MarkupNodes& operator=(MarkupNodes&&) noexcept;

  const std::vector<Node>& update(const SafeHtml& html);
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::string& markup() const { return markup_; }

 private:
  std::string markup_;
  std::unique_ptr<std::vector<detail::MarkupEntry>> entries_;
  std::vector<Node> nodes_;
};

}  // namespace tarno::reactive
