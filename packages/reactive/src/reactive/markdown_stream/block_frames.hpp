#pragma once

// The state of a Markdown text that grows: a stack of frames, one per block that is still open,
// from the whole text down to the innermost open block (a list item's content, a paragraph's
// last run, a code block's last line, a table's last row). Each frame keeps the nodes of its
// finished entries and where its open part starts; a new token only parses the innermost
// frame's open part, with the outer frames' line prefixes ("> ", an item's indentation) taken
// off. What the frames cannot follow (a line that may continue a paragraph lazily, tabs in the
// indentation) is handed up to the frame around it, which parses the block again whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reactive/markdown_stream/entry_log.hpp"
#include "reactive/markdown_stream/html_tree.hpp"
#include "reactive/markdown_stream/line_ends.hpp"
#include "reactive/streamed_markup.hpp"

namespace tarno::reactive::detail::md {

enum class FrameKind : std::uint8_t { flow, list, paragraph, code, table };
// The line prefix a flow's lines carry: none (the whole text), "> " (a block quote) or an item's
// indentation.
enum class Rule : std::uint8_t { none, quote, item };

struct Frame {
  FrameKind kind = FrameKind::flow;
  Rule rule = Rule::none;
  std::size_t block = 0;   // where its block starts in the text
  std::size_t anchor = 0;  // where its open part starts
  EntryLog log;
  Node open;
  bool tight = true;         // a list and its items' flows: paragraphs not wrapped in <p>
  bool last_newline = true;  // a flow: its last finished entry ends with a line break
  // An item's flow: the columns its lines are indented by, its marker's line, the list's block
  // and what a sibling's marker looks like.
  std::size_t indent = 0;
  std::size_t marker_line = 0;
  std::size_t list = 0;
  char bullet = 0;     // '-', '+' or '*'; 0 in an ordered list
  char delimiter = 0;  // '.' or ')' in an ordered list
  // A paragraph: whether the run open is its first (the others render after some text).
  bool first_run = true;
  // The element a list or code block draws; a table's head.
  HtmlNode element;
  Node thead;
  // A fenced code block's fence.
  char fence = 0;
  std::size_t fence_length = 0;
  std::size_t fence_indent = 0;
  // A table's first two lines.
  std::string header;
  std::string delimiter_row;
};

struct Line {
  std::size_t start = 0;   // the line's start in the text
  std::size_t orig = 0;    // where its part in the region starts in the text
  std::size_t at = 0;      // where that part starts in the region
  std::size_t length = 0;  // of that part
  bool complete = false;   // ends with a line break
  bool blank = false;
};

// A line that does not belong to an outer frame's block: the frames from `frame` on end there,
// for certain (`clean`) or maybe not (a lazy continuation line: the frame above parses again).
struct Stop {
  std::size_t frame = 0;
  std::size_t line = 0;
  bool clean = false;
  bool opaque = false;  // a tab in the prefix: that block is drawn whole from now on
  bool blank_before = false;
};

// The innermost frame's open part: its lines with the outer prefixes taken off.
struct Region {
  std::string text;
  std::vector<Line> lines;
  std::size_t end = 0;  // where it ends in the text
  std::optional<Stop> stop;

  std::string_view line_text(std::size_t k) const {
    return std::string_view(text).substr(lines[k].at, lines[k].length);
  }
  // The text offset of a region offset.
  std::size_t orig_at(std::size_t offset) const;
};

class Stream {
 public:
  explicit Stream(MarkdownOutliner outline);
  std::vector<Node> nodes(std::string_view text);
  std::size_t shown() const { return line_ends_.given_offset(shown_); }

 private:
  // done: the innermost frame is up to date. push: a frame for its open block. ended: its block
  // ended, the frame around it goes on at `at`. invalid: it cannot follow its block, which is
  // drawn whole from now on. redo: the frames from `at` are dropped and the one around them
  // parses again. hold: where a block ends hangs on a last line still being written, which is
  // held back until it is complete.
  enum class Outcome : std::uint8_t { done, push, ended, invalid, redo, hold };
  struct Step {
    Outcome outcome = Outcome::done;
    std::optional<Frame> child;  // push
    std::size_t at = 0;  // ended: where the next block starts; redo: the first frame dropped

    static Step make(Outcome outcome, std::size_t at = 0) {
      Step s;
      s.outcome = outcome;
      s.at = at;
      return s;
    }
    static Step into(Frame child) {
      Step s;
      s.outcome = Outcome::push;
      s.child = std::move(child);
      return s;
    }
  };
  struct Lazy {
    std::size_t block = 0;
    std::size_t line = 0;
  };

  void reset();
  bool extends(std::string_view text) const;
  void settle();
  Region region() const;
  Step step(Frame& f, const Region& r);
  Step step_flow(Frame& f, const Region& r);
  Step step_list(Frame& f, const Region& r);
  Step step_paragraph(Frame& f, const Region& r);
  Step step_code(Frame& f, const Region& r);
  Step step_table(Frame& f, const Region& r);
  std::optional<Frame> descend(const Frame& f, const MarkdownBlock& block, const Region& r);
  std::optional<Frame> descend_item(const Frame& list, const MarkdownItem& item, const Region& r);
  bool may_descend(std::size_t start, const Region& r);
  OutlineOptions options(bool loose = false) const;
  bool loosens(const Frame& f, const Region& r, std::size_t line) const;
  // Whether the line before the one starting at `line` is blank, roughly: white space and quote
  // marks only (a false alarm only has cmark look again).
  bool blank_line_before(std::size_t line) const;
  void seal_block(Frame& f, const MarkdownBlock& block, const MarkdownBlock& next);
  void end_innermost(std::size_t next);
  void finish(std::size_t frame, std::size_t line);
  std::vector<Node> compose_all();

  MarkdownOutliner outline_;
  LineEnds line_ends_;
  std::string_view text_;  // during nodes() only: the text with '\n' line ends
  std::vector<Frame> frames_;
  std::unordered_set<std::size_t> opaque_;  // blocks drawn whole: never descended into
  // Per list block: up to where cmark has read it and still found it tight.
  std::unordered_map<std::size_t, std::size_t> confirmed_;
  std::optional<Lazy> lazy_;
  std::size_t limit_ = 0;  // during nodes(): the text seen ends here (a last line held back)
  std::size_t size_ = 0;
  std::string tail_;  // the last bytes seen, to tell a text that grew from another one
  std::size_t shown_ = 0;
};

}  // namespace tarno::reactive::detail::md
