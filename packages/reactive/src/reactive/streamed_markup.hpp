#pragma once

// Markdown that streams in: while it grows, only its last block is rendered
// again (earlier blocks cannot change any more unless later text changes
// them, which the final render takes care of); once it is done, the whole
// text is rendered once. The transcript places one per streaming message.
// A last block whose new text Markdown shows as it stands (an open fenced
// code block, a paragraph of plain words) is built as a text node, so the
// page is sent only what was added to it.

#include <cstddef>
#include <string>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/safe_html.hpp"
#include "reactive/scope.hpp"

namespace tarno::reactive {

// Where the last block starts: after the last blank line that lies outside a
// fenced code block ("```" or "~~~"), or at the last opening fence at the
// margin; 0 when neither.
std::size_t last_block_start(std::string_view markdown);

using MarkupRenderer = SafeHtml (*)(std::string_view markdown);

struct StreamedMarkupProps {
  std::string text;
  bool done = false;
  MarkupRenderer render = nullptr;
  std::string cls;  // the container's classes
  bool operator==(const StreamedMarkupProps&) const = default;
};

// While streaming: a container holding one "md-block" element per finished
// block (rendered once each) and one for the growing last block. Done: the
// container with the whole text rendered as its inner HTML.
Node streamed_markup(Scope& cx, const StreamedMarkupProps& p);

}  // namespace tarno::reactive
