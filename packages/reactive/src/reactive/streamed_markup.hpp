#pragma once

// Markdown that streams in. With only a whole-text renderer: while it grows, only its last block
// is rendered again (earlier blocks cannot change any more unless later text changes them, which
// the final render takes care of); once it is done, the whole text is rendered once. A last block
// whose new text Markdown shows as it stands (an open fenced code block, a paragraph of plain
// words) is built as a text node, so the page is sent only what was added to it.
//
// With a renderer that also outlines a text (MarkdownOutliner), every kind of block grows in
// place (MarkdownStream): the page gets an edit the size of what changed, and a token costs the
// same at the end of a long reply as at its start.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/node.hpp"
#include "reactive/safe_html.hpp"
#include "reactive/scope.hpp"

namespace tarno::reactive {

// Where the last block starts: after the last blank line that lies outside a
// fenced code block ("```" or "~~~"), or at the last opening fence at the
// margin; 0 when neither.
std::size_t last_block_start(std::string_view markdown);

using MarkupRenderer = SafeHtml (*)(std::string_view markdown);

// The top-level blocks of a Markdown text as its renderer sees them. `code` is a fenced code
// block (an indented one is `other`, as are headings' relatives: thematic breaks and raw HTML).
enum class MarkdownKind : std::uint8_t { paragraph, heading, code, table, quote, list, other };

struct MarkdownItem {
  std::size_t first_line = 0;  // counted from 0
  bool task = false;           // a task list item (with its checkbox)
  SafeHtml html;               // the item rendered in its list: "<li>…</li>\n"
};

struct MarkdownBlock {
  MarkdownKind kind = MarkdownKind::other;
  std::size_t first_line = 0;       // counted from 0
  SafeHtml html;                    // the block rendered alone, ending with a newline
  bool literal = false;             // a paragraph holding raw HTML shown as text, not Markdown
  bool tight = true;                // lists: their items' paragraphs are not wrapped in <p>
  std::vector<MarkdownItem> items;  // lists
};

struct OutlineOptions {
  bool loose_first_list = false;  // render a list that opens the text as loose
  bool task_items = true;         // "[ ]" opening an item makes a checkbox
};

using MarkdownOutliner = std::vector<MarkdownBlock> (*)(std::string_view markdown,
                                                        OutlineOptions options);

namespace detail::md {
class Stream;
}

// The nodes of a Markdown text that grows between calls. It keeps where each open block starts
// and what it has drawn, so each call parses and draws only the open end: the last list item,
// table row, code line or paragraph run, and the containers around it. The nodes show exactly
// what rendering the text at once gives, except: while the last line's first characters cannot
// yet tell which block it starts (a run of list, break, heading or table marks, digits that may
// become an item's number, a fence or a tag's name that may yet turn back into text), that line
// is held back (see shown()); a character whose bytes have not all arrived is not shown yet;
// links that use a reference defined elsewhere in the text show as text, and a destination that
// the renderer lets through but the view's URL check refuses shows as "#" (the final whole
// render shows both as the renderer writes them).
class MarkdownStream {
 public:
  explicit MarkdownStream(MarkdownOutliner outline);
  ~MarkdownStream();
  MarkdownStream(const MarkdownStream&) = delete;
  MarkdownStream& operator=(const MarkdownStream&) = delete;

  // The container's children for `text`, which extends the text of the last call (a text that
  // does not is drawn afresh).
  std::vector<Node> nodes(std::string_view text);
  // How much of the last text the nodes show.
  std::size_t shown() const;

 private:
  std::unique_ptr<detail::md::Stream> stream_;
};

struct StreamedMarkupProps {
  std::string text;
  bool done = false;
  MarkupRenderer render = nullptr;
  std::string cls;  // the container's classes
  MarkdownOutliner outline = nullptr;
  bool operator==(const StreamedMarkupProps&) const = default;
};

// While streaming: a container holding the text's blocks as they grow (with an outliner), or one
// "md-block" element per finished block (rendered once each) and one for the growing last block.
// Done: the container with the whole text rendered as its inner HTML.
Node streamed_markup(Scope& cx, const StreamedMarkupProps& p);

}  // namespace tarno::reactive
