#pragma once

// Parts of a streamed reply whose markup is final, stood in for by a placeholder word in the text
// the renderer parses, so that each render parses only what may still change: a closed
// paragraph in a list or a quote, the start of a long paragraph up to a point no later text can
// reach back across, a table's rows and a list's finished items. The markup kept from the render
// that found them goes back in its place: into the parsed tree as the paragraph's content, or
// into the written table or list in place of its placeholder row or item. A part whose placeholder is not found where it was left is
// not trusted: the caller renders the text itself instead.

#include <cmark-gfm.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/console/markdown_document.hpp"

namespace tarno::ui::console {

struct StandIn {
  enum class Kind : std::uint8_t {
    paragraph,        // a closed paragraph's content, every line of it
    paragraph_start,  // the first part of an open paragraph at the top level, up to a space
    table_rows,       // a table's first rows after its header, whole lines
    list_items,       // a list's first items, up to the line where the next one starts
  };
  Kind kind = Kind::paragraph;
  std::size_t from = 0;  // in the reply's text: where what it stands for starts
  std::size_t to = 0;    // and ends (before a line end, or at a paragraph's space)
  bool refers = false;   // its text may use a link reference
  std::string markup;    // a paragraph's inline markup, or the rows' or items' markup
  std::string lead;      // items: the placeholder item's line (the first item's marker and the word)
  bool loose = false;    // items: whether the list was loose (its items' paragraphs in <p>)
};

// The region's lines as the parser counts them, and which line of the text the parser reads
// (with the stand-ins' placeholders) is which line of the region.
struct RegionLines {
  std::vector<std::size_t> starts;  // offsets in the region; the last is where the last line starts
  std::vector<std::pair<std::size_t, std::size_t>> removed;  // (read line, lines removed before)

  std::size_t line_of(std::size_t read_line) const;  // the region's line of a line read
  std::size_t complete() const { return starts.size() - 1; }  // whole lines: those before the last
};

std::vector<std::size_t> line_starts(std::string_view text);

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
  std::size_t region = 0;
  std::size_t skipped_lines = 0;  // lines of the text read before the region's
  const RegionLines* lines = nullptr;

  std::size_t line_of(int parser_line) const;  // the region's line (from 0) of a parser's line
  std::size_t line(cmark_node* node) const;    // the region's line where `node` starts
  std::size_t offset(cmark_node* node) const;  // in the reply: where `node` starts
};

// Puts each paragraph stand-in's markup back into `root` (after make_safe) and checks that each
// table stand-in's placeholder row and each list stand-in's placeholder item is where it was
// left (and the list as loose as it was); false when one is not.
bool put_back(cmark_node* root, const Places& places, std::string_view text,
              const std::vector<StandIn>& stand_ins);

// The table stand-in whose placeholder row is the first of `table`'s body rows, if any.
const StandIn* rows_of(cmark_node* table, const Places& places,
                       const std::vector<StandIn>& stand_ins);

// The markup of a top-level block with a table stand-in's rows in place of its placeholder row.
std::string with_rows(std::string markup, const StandIn& rows);

// The list stand-in whose placeholder item is the first of `list`'s items, if any.
const StandIn* items_of(cmark_node* list, const Places& places,
                        const std::vector<StandIn>& stand_ins);

// The markup of a top-level list with a list stand-in's items in place of its placeholder item,
// or nothing when the placeholder is not written where it should be.
std::optional<std::string> with_items(const MarkdownDocument& document, cmark_node* list,
                                      std::string markup, const StandIn& items);

// A top-level list's items that are closed (the item after them starts on a whole line), taken
// into its stand-in (made when there is none).
void find_list_items(cmark_node* list, const MarkdownDocument& document, const Places& places,
                     std::string_view text, std::vector<StandIn>& stand_ins);

// Paragraphs inside lists and quotes that are closed, from the text as it is (not stood in for).
void find_closed_paragraphs(cmark_node* root, const Places& places, std::string_view text,
                            const MarkdownDocument& document, std::vector<StandIn>& stand_ins);

// A table block's body rows that are whole and have a whole line after them, taken into its
// stand-in (made when there is none); `markup` is the block as written, before with_rows.
void find_table_rows(cmark_node* table, const std::string& markup, const Places& places,
                     std::string_view text, std::vector<StandIn>& stand_ins);

// Takes more of a long open paragraph at the top level into its stand-in when a point in it can
// be found that no later text reaches back across. `definitions` are those the reply's settled
// text holds; `tried` keeps where the last attempt ended, so a paragraph that has none is not
// read again at every call.
void find_paragraph_start(cmark_node* paragraph, const Places& places, std::string_view text,
                          std::string_view definitions, std::size_t definition_blocks,
                          std::size_t& tried, std::vector<StandIn>& stand_ins);

}  // namespace tarno::ui::console
