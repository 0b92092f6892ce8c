#pragma once

// A reply's Markdown while it streams in, drawn by render_markdown's own parser, transformation
// and writer. The text is cut where the renderer's top-level blocks start: a block that a later
// block began after on a whole line is settled (no later text can change how it renders, save a
// link reference defined later, which the parser reports) and is drawn once; from the first block
// that is not, the text is rendered again on each call, with the parts of it that are final stood
// in for (stand_in.hpp), and only its markup that changed is placed anew, as view nodes the page
// patches (a word added to a paragraph, an item or a cell is sent as the text added).
// The nodes show exactly what render_markdown gives for the text so far, except for a last line
// held back while its block is still undecided (held_line.hpp) and a last character whose bytes
// have not all arrived.
//
// A call costs the render of what is not final and the edits it makes: settled blocks and the
// kept parts of the open one are placed in fragments the diff passes over (ChunkedChildren), not
// copied, compared or walked again.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "reactive/node.hpp"

namespace tarno::ui::markdown {

class MarkdownStream {
 public:
  MarkdownStream();
  ~MarkdownStream();
  MarkdownStream(const MarkdownStream&) = delete;
  MarkdownStream& operator=(const MarkdownStream&) = delete;

  // The container's children for `text`. With `appended`, the caller knows that `text` is the
  // last call's text with more after it, and it is not compared; otherwise a text that does not
  // extend the last one is drawn afresh.
  std::vector<reactive::Node> nodes(std::string_view text, bool appended = false);
  // How much of the last text the nodes show.
  std::size_t shown() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarno::ui::markdown
