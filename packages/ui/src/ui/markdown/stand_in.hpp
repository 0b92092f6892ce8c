#pragma once

// Parts of a streamed reply whose drawing is final, stood in for by a placeholder in the text the
// renderer parses, so that each render parses only what may still change. What a part stands for
// goes back after the render: a closed paragraph's inline markup into the parsed tree, and the
// nodes a container kept (a list's items, a table's rows, a quote's blocks, a code block's lines, a
// paragraph's first words) into the drawn container in place of its placeholder's.
//
// Each kind is kept only where the renderer's own output for the real text is sure to be what was
// kept; the rules that read characters are supersets of what could make it otherwise, and every
// render checks, with what the parser reports, what each rule relies on. A check that fails drops
// every stand-in and the region is rendered as it is. After each rule, in brackets, the function
// that keeps it (paragraph_stand_ins.cpp, kept_children.cpp) and, after "checked:", the one that
// checks it at every render (stand_in.cpp, kept_children.cpp, markdown_stream.cpp).
//
// - Any kind: it starts where the parser put a block of the region and ends where a whole line
//   starts after it (or, for a paragraph's start, at a cut), so later text cannot make it another
//   block [find_closed_paragraphs, find_paragraph_start, take_closed]. Its placeholder must parse
//   back where it was left, by the parser's block positions [checked: put_back; kept_of for a
//   unit's blocks before its last]. It never holds "]:" (a definition would leave the parsed text,
//   or, when the parser drops it, still leave what follows it as the paragraph; holding "]:" is a
//   superset) [may_define in find_closed_paragraphs, find_paragraph_start, closed_siblings and
//   take_rows], except code lines, which the parser never reads definitions from. It is dropped
//   when the definitions the parser read change and its text holds ']' (a superset of a use)
//   [`refers`; checked: draw_region compares the definitions read, and draw drops those that
//   refer], save a paragraph's start, whose words' parse leaves no bracket as text: its references
//   are to definitions before the paragraph, which come first and win.
// - A closed paragraph in a list or a quote: not a task item's (the parser's item kind), not
//   starting with a space or a tab [find_closed_paragraphs]. Checked: a paragraph at its place
//   holding only the placeholder [put_back].
// - A long open top-level paragraph's first words, up to a space between two characters that are
//   not white space, or, in text written without spaces, between two ideographs or kana (the
//   parser reads them as it reads the placeholder word, no Markdown syntax, all of it ASCII,
//   touches the cut, and no font joins them); the cut's line holds, before the cut, a character
//   that no thematic break, heading underline or table delimiter row holds (any but "-*_=|:" and
//   white space) and no pipe [find_paragraph_start]. The words' own parse, after a word and a
//   space and after the definitions before the paragraph (the settled text's, then those of the
//   region's blocks before it, which are closed; the first of a label wins, and those come
//   first), has none of "*_~`[]<" left as text (a superset of what may pair with later text),
//   save an underscore between two ASCII letters or digits and a '<' before a space, which pair
//   with nothing [settled_markup]. Checked: a paragraph or a heading at its place that starts
//   with the placeholder and what follows the cut (a table carved from it, or a definition, would
//   not) [put_back].
// - A top-level list's first items: each followed by an item whose first line is whole
//   [take_items, closed_siblings]. The placeholder item copies the first item's marker; checked:
//   the parsed list's kind, delimiter and start number are those of the kept items, and its next
//   item starts where the kept ones end [put_back]. Looseness: the placeholder item is followed by
//   a blank line when the kept items alone make the list loose (the parser's tightness of them
//   followed by one more item) [loose_alone], so the parsed list's tightness is the real list's;
//   checked: it is the tightness the kept items were drawn with [put_back].
// - A top-level table's first body rows: each with a whole line after it [take_rows]. Checked:
//   the first body row is the placeholder row [put_back], and the drawn body starts with it
//   [with_kept].
// - A top-level quote's first blocks: each followed by a block whose first line is whole
//   [take_quote_blocks, closed_siblings]. The placeholder is a thematic break (after which a block
//   starts as after any other closed block). Checked: the quote's first block is that break and
//   its next block starts where the kept ones end [put_back].
// - A top-level fenced code block's whole lines (the parser's literal, a line per source line)
//   [take_code_lines]. Checked: the literal starts with the placeholder line [put_back].
// Drawn nodes are taken only from a container whose drawing has the writer's shape (an element and
// a line break per item, row or block; a text node per code line) [drawn_end, take_code_lines];
// otherwise nothing is kept, and kept nodes go back only where the placeholder's drawing has that
// shape [checked: with_kept].

#include <cmark-gfm.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reactive/node.hpp"
#include "ui/markdown/markdown_document.hpp"

namespace tarno::ui::markdown {

struct StandIn {
  enum class Kind : std::uint8_t {
    paragraph,        // a closed paragraph's content, every line of it
    paragraph_start,  // the first part of an open paragraph at the top level, up to a cut
    table_rows,       // a table's first rows after its header, whole lines
    list_items,       // a list's first items, up to the line where the next one starts
    quote_blocks,     // a quote's first blocks, up to the line where the next one starts
    code_lines,       // a fenced code block's first lines, whole lines
  };
  Kind kind = Kind::paragraph;
  std::size_t from = 0;   // in the reply's text: where what it stands for starts
  std::size_t to = 0;     // and ends (before a line end, at a paragraph's cut, or a line start)
  std::size_t lines = 0;  // line ends from `from` to `to`
  bool refers = false;    // its text may use a link reference
  std::string markup;     // paragraph: its inline markup
  // Other kinds: the container's first children as they were drawn, and how many of them the last
  // render placed as they are.
  std::vector<reactive::Node> kept;
  std::size_t placed = 0;
  // list_items: the placeholder item's line up to its word (the first item's marker); whether the
  // kept items were drawn loose (their paragraphs in <p>), and whether they alone make the list
  // loose; the list as the parser read it.
  std::string lead;
  bool loose = false;
  bool own_loose = false;
  int list_type = 0;
  int list_delim = 0;
  int list_start = 0;
};

// The region's lines, and which line of the text the parser reads (with the stand-ins'
// placeholders) is which line of the region.
struct RegionLines {
  std::span<const std::size_t> starts;  // in the reply, from the region's first line to its last
  std::vector<std::pair<std::size_t, std::size_t>> removed;  // (read line, lines removed before)

  std::size_t line_of(std::size_t read_line) const;           // the region's line of a line read
  std::size_t complete() const { return starts.size() - 1; }  // whole lines: those before the last
};

// Line ends: '\n', "\r\n", or a '\r' alone.
std::size_t line_ends_in(std::string_view text);

// Only text holding "]:" can define a link reference; only text holding ']' can use one.
inline bool may_define(std::string_view text) {
  return text.find("]:") != std::string_view::npos;
}
inline bool may_refer(std::string_view text) {
  return text.find(']') != std::string_view::npos;
}

bool is_table(cmark_node* node);

// The text the parser reads for `region_text` (which starts at `region` in the reply), each
// stand-in's text replaced by its placeholder. Stand-ins are kept in the order of the text.
std::string stand_in_text(std::string_view region_text, std::size_t region,
                          const std::vector<StandIn>& stand_ins, RegionLines& lines);

// Where things in the parsed tree are in the reply's text.
struct Places {
  std::size_t skipped_lines = 0;  // lines of the text read before the region's
  const RegionLines* lines = nullptr;

  std::size_t line_of(int parser_line) const;      // the region's line (from 0) of a parser's line
  std::size_t line(cmark_node* node) const;        // the region's line where `node` starts
  std::size_t offset(cmark_node* node) const;      // in the reply: where `node` starts
  std::size_t line_start(cmark_node* node) const;  // in the reply: where its line starts
};

// Checks every stand-in's placeholder in `root` (after make_safe) as the rules above say, puts
// each closed paragraph's markup back into the tree and takes the placeholder word off a
// paragraph's start; false when one does not hold (the tree is then left as it was parsed).
bool put_back(cmark_node* root, const Places& places, std::string_view text,
              const std::vector<StandIn>& stand_ins);

// The stand-in of a top-level block's kept children, if any.
StandIn* kept_of(cmark_node* block, const Places& places, std::vector<StandIn>& stand_ins);

}  // namespace tarno::ui::markdown
