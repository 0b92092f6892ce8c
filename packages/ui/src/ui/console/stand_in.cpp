#include "ui/console/stand_in.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "reactive/markup_nodes.hpp"
#include "reactive/safe_html.hpp"

namespace tarno::ui::console {
namespace {

using reactive::Node;
using reactive::detail::NodeData;

// A word the parser reads as plain text wherever it stands, alone on a line or before a space.
constexpr std::string_view kWord = "W";
// A quote's placeholder: a block of its own after which the next one starts as after any other.
constexpr std::string_view kQuotePlaceholder = "> ***\n";

// How much of an open paragraph may grow past its stand-in before a new end for it is sought.
constexpr std::size_t kParagraphStep = 1024;

// Characters that, left as text in a paragraph, may still pair with something later: emphasis
// and strike-through marks, a code span's backticks, brackets, and the start of a tag or an
// autolink. Where none is left, nothing later reaches back.
constexpr std::string_view kMayPair = "*_~`[]<";

// What a thematic break, a heading's underline or a table's delimiter row is made of.
constexpr std::string_view kLineMarks = "-*_=|: \t\v\f";

std::size_t line_end_length(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '\r')
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  return at < text.size() && text[at] == '\n' ? 1 : 0;
}

bool white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_text(cmark_node* node, std::string_view literal) {
  if (!node || cmark_node_get_type(node) != CMARK_NODE_TEXT) return false;
  const char* s = cmark_node_get_literal(node);
  return s && std::string_view(s) == literal;
}

bool drawn_text(const Node& node, std::string_view text) {
  return node && node.data()->kind == NodeData::Kind::text && node.data()->text() == text;
}

// An element of the drawing, with the tag `tag` (any when empty).
bool drawn_element(const Node& node, std::string_view tag) {
  return node && node.data()->kind == NodeData::Kind::element &&
         (tag.empty() || node.data()->element().tag == tag);
}

// The inline markup of `paragraph`: its children as the writer writes them.
std::string inline_markup(const MarkdownDocument& document, cmark_node* paragraph) {
  std::string out;
  for (cmark_node* n = cmark_node_first_child(paragraph); n; n = cmark_node_next(n))
    out += markup_of(document, n);
  return out;
}

// A closed paragraph's placeholder: the word, its only content.
bool put_back_paragraph(cmark_node* paragraph, const StandIn& s) {
  cmark_node* word = cmark_node_first_child(paragraph);
  if (!is_text(word, kWord) || cmark_node_next(word)) return false;
  cmark_node_free(word);
  cmark_node* kept = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
  cmark_node_set_on_enter(kept, s.markup.c_str());
  cmark_node_append_child(paragraph, kept);
  return true;
}

// An open paragraph's start: the word, then what follows the cut (a space, or a letter).
bool starts_with_word(cmark_node* paragraph, char after) {
  cmark_node* n = cmark_node_first_child(paragraph);
  if (!n || cmark_node_get_type(n) != CMARK_NODE_TEXT) return false;
  const std::string_view rest = cmark_node_get_literal(n);
  return rest.size() > kWord.size() && rest.starts_with(kWord) && rest[kWord.size()] == after;
}

void take_word(cmark_node* paragraph) {
  cmark_node* n = cmark_node_first_child(paragraph);
  const std::string rest = cmark_node_get_literal(n);
  cmark_node_set_literal(n, rest.substr(kWord.size()).c_str());
}

// A paragraph holding the word alone.
bool placeholder_paragraph(cmark_node* block) {
  return block && cmark_node_get_type(block) == CMARK_NODE_PARAGRAPH &&
         is_text(cmark_node_first_child(block), kWord) &&
         !cmark_node_next(cmark_node_first_child(block));
}

// A list's placeholder item: one paragraph holding the word.
bool placeholder_item(cmark_node* item) {
  cmark_node* paragraph = cmark_node_first_child(item);
  return placeholder_paragraph(paragraph) && !cmark_node_next(paragraph);
}

cmark_node* first_body_row(cmark_node* table) {
  cmark_node* header = cmark_node_first_child(table);
  return header ? cmark_node_next(header) : nullptr;
}

// A table's placeholder row: the word in its first cell, the others empty.
bool placeholder_row(cmark_node* row) {
  cmark_node* cell = row ? cmark_node_first_child(row) : nullptr;
  if (!cell || !is_text(cmark_node_first_child(cell), kWord) ||
      cmark_node_next(cmark_node_first_child(cell)))
    return false;
  for (cell = cmark_node_next(cell); cell; cell = cmark_node_next(cell))
    if (cmark_node_first_child(cell)) return false;
  return true;
}

bool fenced(cmark_node* code) {
  int length = 0;
  int offset = 0;
  char character = 0;
  return cmark_node_get_type(code) == CMARK_NODE_CODE_BLOCK &&
         cmark_node_get_fenced(code, &length, &offset, &character) != 0;
}

// Stand-ins are kept in the order of the text.
template <class List>
auto* stand_in_at(List& stand_ins, std::size_t from) {
  const auto it = std::ranges::lower_bound(stand_ins, from, {}, &StandIn::from);
  return it != stand_ins.end() && it->from == from ? &*it : nullptr;
}

template <class List>
auto* stand_in_at(List& stand_ins, std::size_t from, StandIn::Kind kind) {
  auto* s = stand_in_at(stand_ins, from);
  return s && s->kind == kind ? s : nullptr;
}

// Whether `at` lies in what a stand-in stands for.
bool covered(const std::vector<StandIn>& stand_ins, std::size_t at) {
  const auto after = std::ranges::upper_bound(stand_ins, at, {}, &StandIn::from);
  return after != stand_ins.begin() && at < std::prev(after)->to;
}

void insert(std::vector<StandIn>& stand_ins, StandIn s) {
  const auto it = std::ranges::lower_bound(stand_ins, s.from, {}, &StandIn::from);
  stand_ins.insert(it, std::move(s));
}

StandIn make_stand_in(StandIn::Kind kind, std::size_t from, std::size_t to, std::string_view text) {
  StandIn s;
  s.kind = kind;
  s.from = from;
  s.to = to;
  s.lines = line_ends_in(text.substr(from, to - from));
  return s;
}

// The container of a top-level block's kept children, among the block's drawn nodes: the tag
// of the element the writer writes for it (the block itself), and the tag of the child that holds
// them, if not the block.
struct Holder {
  std::string_view inner;  // empty: the block's own element
  bool found = false;
};

Holder holder_of(cmark_node* block) {
  switch (cmark_node_get_type(block)) {
    case CMARK_NODE_LIST:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
      return {{}, true};
    case CMARK_NODE_CODE_BLOCK:
      return {"code", true};
    default:
      return is_table(block) ? Holder{"tbody", true} : Holder{};
  }
}

// How many of the container's drawn children the placeholder of `kind` takes.
std::size_t placeholder_length(const StandIn* s) {
  if (!s) return 0;
  switch (s->kind) {
    case StandIn::Kind::list_items:
    case StandIn::Kind::table_rows:
    case StandIn::Kind::quote_blocks:
      return 3;  // a line break, the placeholder's element, a line break
    case StandIn::Kind::code_lines:
      return 1;
    default:
      return 0;
  }
}

bool placeholder_drawn(const StandIn* s, std::span<const Node> children) {
  const std::size_t n = placeholder_length(s);
  if (children.size() < n) return false;
  if (n == 3)
    return drawn_text(children[0], "\n") && drawn_element(children[1], "") &&
           drawn_text(children[2], "\n");
  if (n == 1) return drawn_text(children[0], std::string(kWord) + "\n");
  return true;
}

// The end, in `rest`, of the first `count` drawn elements tagged `tag`, each followed by a line
// break (the first after one when `lead`); nothing when `rest` is not so.
std::optional<std::size_t> drawn_end(std::span<const Node> rest, std::string_view tag,
                                     std::size_t count, bool lead) {
  std::size_t at = 0;
  if (lead) {
    if (rest.empty() || !drawn_text(rest[0], "\n")) return std::nullopt;
    at = 1;
  }
  for (std::size_t k = 0; k < count; ++k, at += 2)
    if (at + 1 >= rest.size() || !drawn_element(rest[at], tag) || !drawn_text(rest[at + 1], "\n"))
      return std::nullopt;
  return at;
}

// Adds `nodes` to what `s` keeps: drawn by this render where they are now, so placed as they are.
void keep(StandIn& s, std::span<const Node> nodes) {
  s.kept.insert(s.kept.end(), nodes.begin(), nodes.end());
  s.placed = s.kept.size();
}

// Stand-ins inside what a container's stand-in now takes go with it.
void erase_inside(std::vector<StandIn>& stand_ins, std::size_t from, std::size_t to) {
  std::erase_if(stand_ins, [&](const StandIn& s) { return s.from > from && s.from < to; });
}

// The list's items from `first` on whose next item starts on a whole line: how many, where the
// last one ends, whether any may use a reference.
struct Closed {
  std::size_t count = 0;
  std::size_t to = 0;
  bool refers = false;
};

Closed closed_siblings(cmark_node* first, const Places& places, std::string_view text) {
  Closed c;
  const std::size_t complete = places.lines->complete();
  for (cmark_node* n = first; n && cmark_node_next(n); n = cmark_node_next(n)) {
    cmark_node* next = cmark_node_next(n);
    if (cmark_node_get_start_line(next) <= 0 || cmark_node_get_start_line(n) <= 0) break;
    const std::size_t next_line = places.line(next);
    if (next_line >= complete) break;
    const std::size_t from = places.line_start(n);
    const std::size_t to = places.lines->starts[next_line];
    if (to <= from) break;
    const std::string_view own = text.substr(from, to - from);
    if (may_define(own)) break;
    c.refers = c.refers || may_refer(own);
    c.to = to;
    ++c.count;
  }
  return c;
}

// Whether the items in `items` (whole lines) make a list loose whatever follows them: the
// parser's tightness of them followed by one more item. Nothing when they are not read as one
// list of `count` items.
std::optional<bool> loose_alone(std::string_view items, std::string_view lead, std::size_t count) {
  const std::string after = std::string(lead) + "\n";
  const std::string_view parts[] = {items, after};
  const MarkdownDocument document = parse_markdown(parts);
  cmark_node* list = cmark_node_first_child(document.root.get());
  if (!list || cmark_node_next(list) || cmark_node_get_type(list) != CMARK_NODE_LIST)
    return std::nullopt;
  std::size_t n = 0;
  for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) ++n;
  if (n != count + 1) return std::nullopt;
  return cmark_node_get_list_tight(list) == 0;
}

void take_items(cmark_node* list, const Places& places, std::string_view text,
                std::span<const Node> rest, std::vector<StandIn>& stand_ins) {
  cmark_node* first = cmark_node_first_child(list);
  if (!first || cmark_node_get_start_line(first) <= 0) return;
  const std::size_t list_from = places.line_start(first);
  StandIn* s = stand_in_at(stand_ins, list_from, StandIn::Kind::list_items);
  cmark_node* item = s ? cmark_node_next(first) : first;
  const Closed closed = closed_siblings(item, places, text);
  if (closed.count == 0) return;
  const auto end = drawn_end(rest, "li", closed.count, !s);
  if (!end) return;
  const std::size_t from = s ? s->to : list_from;
  const bool loose = cmark_node_get_list_tight(list) == 0;
  std::string lead;
  if (s) {
    lead = s->lead;
  } else {
    // The placeholder item takes the first item's marker, so it starts the same list (its kind,
    // bullet or delimiter, and number); the parse checks that it did.
    const std::size_t marker =
        list_from + static_cast<std::size_t>(std::max(cmark_node_get_start_column(first) - 1, 0));
    std::size_t marker_end = marker;
    if (cmark_node_get_list_type(list) == CMARK_ORDERED_LIST)
      while (marker_end < text.size() && text[marker_end] >= '0' && text[marker_end] <= '9')
        ++marker_end;
    ++marker_end;
    if (marker_end > text.size()) return;
    lead = std::string(text.substr(list_from, marker_end - list_from)) + " " + std::string(kWord);
  }
  bool own_loose = false;
  if (loose) {
    const auto alone = loose_alone(text.substr(from, closed.to - from), lead, closed.count);
    if (!alone) return;
    own_loose = *alone;
  }
  erase_inside(stand_ins, list_from, closed.to);
  s = stand_in_at(stand_ins, list_from, StandIn::Kind::list_items);
  if (!s) {
    StandIn made = make_stand_in(StandIn::Kind::list_items, list_from, list_from, text);
    made.lead = std::move(lead);
    made.loose = loose;
    made.list_type = cmark_node_get_list_type(list);
    made.list_delim = cmark_node_get_list_delim(list);
    made.list_start = cmark_node_get_list_start(list);
    insert(stand_ins, std::move(made));
    s = stand_in_at(stand_ins, list_from, StandIn::Kind::list_items);
  }
  s->lines += line_ends_in(text.substr(s->to, closed.to - s->to));
  s->to = closed.to;
  s->refers = s->refers || closed.refers;
  s->own_loose = s->own_loose || own_loose;
  keep(*s, rest.first(*end));
}

void take_quote_blocks(cmark_node* quote, const Places& places, std::string_view text,
                       std::span<const Node> rest, std::vector<StandIn>& stand_ins) {
  cmark_node* first = cmark_node_first_child(quote);
  if (!first || cmark_node_get_start_line(quote) <= 0) return;
  const std::size_t quote_from = places.line_start(quote);
  StandIn* s = stand_in_at(stand_ins, quote_from, StandIn::Kind::quote_blocks);
  const Closed closed = closed_siblings(s ? cmark_node_next(first) : first, places, text);
  if (closed.count == 0) return;
  const auto end = drawn_end(rest, "", closed.count, !s);
  if (!end) return;
  erase_inside(stand_ins, quote_from, closed.to);
  s = stand_in_at(stand_ins, quote_from, StandIn::Kind::quote_blocks);
  if (!s) {
    insert(stand_ins, make_stand_in(StandIn::Kind::quote_blocks, quote_from, quote_from, text));
    s = stand_in_at(stand_ins, quote_from, StandIn::Kind::quote_blocks);
  }
  s->lines += line_ends_in(text.substr(s->to, closed.to - s->to));
  s->to = closed.to;
  s->refers = s->refers || closed.refers;
  keep(*s, rest.first(*end));
}

void take_rows(cmark_node* table, const Places& places, std::string_view text,
               std::span<const Node> rest, std::vector<StandIn>& stand_ins) {
  cmark_node* row = first_body_row(table);
  if (!row || cmark_node_get_start_line(row) <= 0) return;
  const std::size_t complete = places.lines->complete();
  const std::size_t rows_from = places.line_start(row);
  StandIn* s = stand_in_at(stand_ins, rows_from, StandIn::Kind::table_rows);
  if (s) row = cmark_node_next(row);
  std::size_t count = 0;
  std::size_t first_from = 0;
  std::size_t taken_to = 0;
  bool refers = false;
  for (; row; row = cmark_node_next(row)) {
    if (cmark_node_get_start_line(row) <= 0) break;
    const std::size_t line = places.line(row);
    if (line + 1 >= complete) break;
    const std::size_t from = places.lines->starts[line];
    std::size_t to = places.lines->starts[line + 1];
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
    const std::string_view own = text.substr(from, to - from);
    if (may_define(own)) break;
    if (count == 0) first_from = from;
    refers = refers || may_refer(own);
    taken_to = to;
    ++count;
  }
  if (count == 0) return;
  const auto end = drawn_end(rest, "tr", count, !s);
  if (!end) return;
  if (!s) {
    insert(stand_ins, make_stand_in(StandIn::Kind::table_rows, first_from, first_from, text));
    s = stand_in_at(stand_ins, first_from, StandIn::Kind::table_rows);
  }
  s->lines += line_ends_in(text.substr(s->to, taken_to - s->to));
  s->to = taken_to;
  s->refers = s->refers || refers;
  keep(*s, rest.first(*end));
}

// The region's line of a fenced code block's first line of code.
std::size_t first_code_line(cmark_node* code, const Places& places) {
  return places.line(code) + 1;
}

void take_code_lines(cmark_node* code, const Places& places, std::string_view text,
                     std::span<const Node> rest, std::vector<StandIn>& stand_ins) {
  if (!fenced(code) || cmark_node_get_start_line(code) <= 0) return;
  const std::size_t complete = places.lines->complete();
  const std::size_t first = first_code_line(code, places);
  if (first >= complete) return;
  StandIn* s =
      stand_in_at(stand_ins, places.lines->starts[first], StandIn::Kind::code_lines);
  // The literal holds a line per line of code, each ending in a line break.
  const char* literal = cmark_node_get_literal(code);
  const std::string_view lines = literal ? literal : "";
  std::size_t total = static_cast<std::size_t>(std::ranges::count(lines, '\n'));
  if (s) {
    if (total == 0) return;
    --total;  // the placeholder's
  }
  // Lines after the placeholder, by the parser's own line numbers.
  const int after = cmark_node_get_start_line(code) + (s ? 2 : 1);
  std::size_t count = 0;
  while (count < total && places.line_of(after + static_cast<int>(count)) < complete) ++count;
  if (count == 0 || rest.size() < count) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (!rest[i] || rest[i].data()->kind != NodeData::Kind::text ||
        !rest[i].data()->text().ends_with('\n'))
      return;
  }
  const std::size_t last = places.line_of(after + static_cast<int>(count) - 1);
  const std::size_t to = places.lines->starts[last + 1];
  if (!s) {
    insert(stand_ins, make_stand_in(StandIn::Kind::code_lines, places.lines->starts[first],
                                    places.lines->starts[first], text));
    s = stand_in_at(stand_ins, places.lines->starts[first], StandIn::Kind::code_lines);
  }
  s->lines += line_ends_in(text.substr(s->to, to - s->to));
  s->to = to;
  keep(*s, rest.first(count));
}

// The inline markup of `segment` (which follows a space inside a paragraph) when nothing in it
// may pair with later text: read after the word and a space, so that it is read as the middle
// of a paragraph, with the definitions the settled text holds.
std::optional<std::string> settled_markup(std::string_view segment, std::string_view definitions,
                                          std::size_t definition_blocks) {
  const std::string read = std::string(kWord) + " " + std::string(segment);
  const std::string_view parts[] = {definitions, read};
  MarkdownDocument document = parse_markdown(parts);
  cmark_node* block = cmark_node_first_child(document.root.get());
  for (std::size_t i = 0; i < definition_blocks && block; ++i) block = cmark_node_next(block);
  if (!block || cmark_node_next(block) || cmark_node_get_type(block) != CMARK_NODE_PARAGRAPH)
    return std::nullopt;
  cmark_node* first = cmark_node_first_child(block);
  if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT) return std::nullopt;
  cmark_iter* iter = cmark_iter_new(block);
  bool may_pair = false;
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter)) {
    cmark_node* n = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(n) != CMARK_NODE_TEXT) continue;
    const char* s = cmark_node_get_literal(n);
    may_pair = may_pair || std::string_view(s ? s : "").find_first_of(kMayPair) != std::string::npos;
  }
  cmark_iter_free(iter);
  const std::string first_text = cmark_node_get_literal(first);
  if (may_pair || !first_text.starts_with(std::string(kWord) + " ")) return std::nullopt;
  make_safe(document.root.get());
  first = cmark_node_first_child(block);
  if (first_text.size() == kWord.size() + 1) {
    cmark_node_free(first);
  } else {
    cmark_node_set_literal(first, first_text.substr(kWord.size() + 1).c_str());
  }
  return inline_markup(document, block);
}

}  // namespace

std::size_t line_ends_in(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find_first_of("\r\n"); at != std::string_view::npos;
       at = text.find_first_of("\r\n", at + line_end_length(text, at)))
    ++n;
  return n;
}

bool is_table(cmark_node* node) {
  const char* type = cmark_node_get_type_string(node);
  return type && std::string_view(type) == "table";
}

std::size_t RegionLines::line_of(std::size_t read_line) const {
  const auto after = std::ranges::upper_bound(removed, read_line, {}, [](const auto& r) {
    return r.first;
  });
  return read_line + (after == removed.begin() ? 0 : std::prev(after)->second);
}

std::size_t RegionLines::line_at(std::size_t offset) const {
  const auto after = std::ranges::upper_bound(starts, offset);
  return after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
}

std::string stand_in_text(std::string_view region_text, std::size_t region,
                          const std::vector<StandIn>& stand_ins, RegionLines& lines) {
  lines.removed.clear();
  std::string out;
  std::size_t at = 0;
  std::size_t read_lines = 0;
  std::size_t removed = 0;
  for (const StandIn& s : stand_ins) {
    const std::size_t from = s.from - region;
    const std::string_view before = region_text.substr(at, from - at);
    read_lines += line_ends_in(before);
    out += before;
    std::string_view placeholder = kWord;
    std::string list_lead;
    bool ends_line = true;  // `to` is a line's start
    switch (s.kind) {
      case StandIn::Kind::code_lines:
        placeholder = "W\n";
        break;
      case StandIn::Kind::quote_blocks:
        placeholder = kQuotePlaceholder;
        break;
      case StandIn::Kind::list_items:
        // A blank line after the placeholder item when the kept items alone make the list loose.
        list_lead = s.lead + (s.own_loose ? "\n\n" : "\n");
        placeholder = list_lead;
        break;
      default:
        ends_line = false;
        break;
    }
    out += placeholder;
    const std::size_t placeholder_lines = line_ends_in(placeholder);
    read_lines += placeholder_lines;
    removed += s.lines - placeholder_lines;
    lines.removed.emplace_back(read_lines + (ends_line ? 0 : 1), removed);
    at = s.to - region;
  }
  out += region_text.substr(at);
  return out;
}

std::size_t Places::line_of(int parser_line) const {
  const std::size_t read = parser_line > 0 ? static_cast<std::size_t>(parser_line - 1) : 0;
  const std::size_t own = lines->line_of(read > skipped_lines ? read - skipped_lines : 0);
  return std::min(own, lines->starts.size() - 1);
}

std::size_t Places::line(cmark_node* node) const {
  return line_of(cmark_node_get_start_line(node));
}

std::size_t Places::line_start(cmark_node* node) const {
  return lines->starts[line(node)];
}

std::size_t Places::offset(cmark_node* node) const {
  const int column = cmark_node_get_start_column(node);
  return line_start(node) + static_cast<std::size_t>(column > 0 ? column - 1 : 0);
}

namespace {

template <class List>
auto* kept_in(cmark_node* block, const Places& places, List& stand_ins) {
  using Found = decltype(stand_in_at(stand_ins, 0));
  switch (cmark_node_get_type(block)) {
    case CMARK_NODE_LIST: {
      cmark_node* item = cmark_node_first_child(block);
      if (!item || cmark_node_get_start_line(item) <= 0) return Found{};
      return stand_in_at(stand_ins, places.line_start(item), StandIn::Kind::list_items);
    }
    case CMARK_NODE_BLOCK_QUOTE:
      if (cmark_node_get_start_line(block) <= 0) return Found{};
      return stand_in_at(stand_ins, places.line_start(block), StandIn::Kind::quote_blocks);
    case CMARK_NODE_CODE_BLOCK: {
      if (cmark_node_get_start_line(block) <= 0) return Found{};
      const std::size_t first = first_code_line(block, places);
      if (first >= places.lines->starts.size()) return Found{};
      return stand_in_at(stand_ins, places.lines->starts[first], StandIn::Kind::code_lines);
    }
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
      if (cmark_node_get_start_line(block) <= 0) return Found{};
      return stand_in_at(stand_ins, places.offset(block), StandIn::Kind::paragraph_start);
    default:
      if (!is_table(block)) return Found{};
      cmark_node* row = first_body_row(block);
      if (!row || cmark_node_get_start_line(row) <= 0) return Found{};
      return stand_in_at(stand_ins, places.line_start(row), StandIn::Kind::table_rows);
  }
}

}  // namespace

StandIn* kept_of(cmark_node* block, const Places& places, std::vector<StandIn>& stand_ins) {
  return kept_in(block, places, stand_ins);
}

bool put_back(cmark_node* root, const Places& places, std::string_view text,
              const std::vector<StandIn>& stand_ins) {
  if (stand_ins.empty()) return true;
  std::vector<std::pair<cmark_node*, const StandIn*>> found;
  std::size_t kept = 0;  // container stand-ins found holding
  cmark_iter* iter = cmark_iter_new(root);
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter)) {
    cmark_node* n = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_start_line(n) <= 0) continue;
    const cmark_node_type type = cmark_node_get_type(n);
    if (type == CMARK_NODE_PARAGRAPH && cmark_node_parent(n) != root) {
      if (const StandIn* s = stand_in_at(stand_ins, places.offset(n), StandIn::Kind::paragraph))
        found.emplace_back(n, s);
      continue;
    }
    if (cmark_node_parent(n) != root) continue;
    const StandIn* s = kept_in(n, places, stand_ins);
    if (!s) continue;
    bool holds = false;
    switch (s->kind) {
      case StandIn::Kind::paragraph_start:
        holds = s->to < text.size() && starts_with_word(n, text[s->to]);
        if (holds) found.emplace_back(n, s);
        break;
      case StandIn::Kind::list_items: {
        cmark_node* first = cmark_node_first_child(n);
        cmark_node* next = cmark_node_next(first);
        holds = placeholder_item(first) && next && cmark_node_get_start_line(next) > 0 &&
                places.line_start(next) == s->to &&
                cmark_node_get_list_type(n) == s->list_type &&
                cmark_node_get_list_delim(n) == s->list_delim &&
                cmark_node_get_list_start(n) == s->list_start &&
                (cmark_node_get_list_tight(n) == 0) == s->loose;
        break;
      }
      case StandIn::Kind::quote_blocks: {
        cmark_node* first = cmark_node_first_child(n);
        cmark_node* next = first ? cmark_node_next(first) : nullptr;
        holds = first && cmark_node_get_type(first) == CMARK_NODE_THEMATIC_BREAK && next &&
                cmark_node_get_start_line(next) > 0 && places.line_start(next) == s->to;
        break;
      }
      case StandIn::Kind::table_rows:
        holds = placeholder_row(first_body_row(n));
        break;
      case StandIn::Kind::code_lines: {
        const char* literal = cmark_node_get_literal(n);
        holds = fenced(n) && literal && std::string_view(literal).starts_with("W\n");
        break;
      }
      case StandIn::Kind::paragraph:
        break;
    }
    if (s->kind != StandIn::Kind::paragraph_start && holds) ++kept;
  }
  cmark_iter_free(iter);
  // The tree is changed once the walk is over.
  if (found.size() + kept != stand_ins.size()) return false;
  for (const auto& [node, s] : found) {
    if (s->kind == StandIn::Kind::paragraph && !placeholder_paragraph(node)) return false;
  }
  for (const auto& [node, s] : found) {
    if (s->kind == StandIn::Kind::paragraph) {
      put_back_paragraph(node, *s);
    } else {
      take_word(node);
    }
  }
  return true;
}

std::optional<std::vector<Node>> with_kept(cmark_node* block, std::vector<Node> drawn,
                                           StandIn* kept, reactive::ChunkedChildren& chunks,
                                           std::vector<Node>& rest) {
  rest.clear();
  const Holder holder = holder_of(block);
  if (!holder.found) return kept ? std::nullopt : std::optional(std::move(drawn));
  const auto element = std::ranges::find_if(drawn.rbegin(), drawn.rend(), [](const Node& n) {
    return drawn_element(n, "");
  });
  if (element == drawn.rend()) return kept ? std::nullopt : std::optional(std::move(drawn));
  Node& block_node = *element;
  // The container: the block's element, or its child with the holder's tag.
  const auto& block_children = block_node.data()->element().children;
  std::size_t inner = block_children.size();
  if (!holder.inner.empty()) {
    for (std::size_t i = 0; i < block_children.size(); ++i)
      if (drawn_element(block_children[i], holder.inner)) inner = i;
    if (inner == block_children.size())
      return kept ? std::nullopt : std::optional(std::move(drawn));
  }
  const Node& container = holder.inner.empty() ? block_node : block_children[inner];
  const auto children = std::span<const Node>(container.data()->element().children);
  if (!placeholder_drawn(kept, children)) return std::nullopt;
  rest.assign(children.begin() + static_cast<std::ptrdiff_t>(placeholder_length(kept)),
              children.end());
  const std::span<const Node> first = kept ? std::span<const Node>(kept->kept) : std::span<const Node>();
  Node placed = reactive::with_children(container, chunks.place(first, rest, kept ? kept->placed : 0));
  if (kept) kept->placed = kept->kept.size();
  if (holder.inner.empty()) {
    block_node = std::move(placed);
  } else {
    std::vector<Node> around(block_children.begin(), block_children.end());
    around[inner] = std::move(placed);
    block_node = reactive::with_children(block_node, std::move(around));
  }
  return drawn;
}

void take_closed(cmark_node* block, const Places& places, std::string_view text, std::span<const Node> rest,
                 std::vector<StandIn>& stand_ins) {
  switch (cmark_node_get_type(block)) {
    case CMARK_NODE_LIST:
      take_items(block, places, text, rest, stand_ins);
      return;
    case CMARK_NODE_BLOCK_QUOTE:
      take_quote_blocks(block, places, text, rest, stand_ins);
      return;
    case CMARK_NODE_CODE_BLOCK:
      take_code_lines(block, places, text, rest, stand_ins);
      return;
    default:
      if (is_table(block)) take_rows(block, places, text, rest, stand_ins);
      return;
  }
}

void find_closed_paragraphs(cmark_node* root, const Places& places, std::string_view text,
                            const MarkdownDocument& document, std::vector<StandIn>& stand_ins) {
  const std::size_t complete = places.lines->complete();
  cmark_iter* iter = cmark_iter_new(root);
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter)) {
    cmark_node* n = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(n) != CMARK_NODE_PARAGRAPH ||
        cmark_node_parent(n) == root || cmark_node_get_start_line(n) <= 0)
      continue;
    // A task item's mark is read from its paragraph's text, all of it.
    const char* parent = cmark_node_get_type_string(cmark_node_parent(n));
    if (parent && std::string_view(parent) == "tasklist") continue;
    // Closed by a whole line after it: nothing after changes it.
    const int end_line = cmark_node_get_end_line(n);
    if (end_line <= 0) continue;
    const std::size_t last = places.line_of(end_line);
    if (last + 1 >= complete) continue;
    const std::size_t from = places.offset(n);
    if (stand_in_at(stand_ins, from) || covered(stand_ins, from)) continue;
    std::size_t to = places.lines->starts[last + 1];
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
    if (from >= to || text[from] == ' ' || text[from] == '\t') continue;
    const std::string_view own = text.substr(from, to - from);
    // A definition stays in the text the parser reads.
    if (may_define(own)) continue;
    StandIn s = make_stand_in(StandIn::Kind::paragraph, from, to, text);
    s.refers = may_refer(own);
    s.markup = inline_markup(document, n);
    insert(stand_ins, std::move(s));
  }
  cmark_iter_free(iter);
}

void find_paragraph_start(cmark_node* paragraph, const Places& places, std::string_view text,
                          std::string_view definitions, std::size_t definition_blocks,
                          std::size_t& tried, std::vector<StandIn>& stand_ins) {
  const std::size_t from = places.offset(paragraph);
  StandIn* existing = stand_in_at(stand_ins, from);
  if (existing && existing->kind != StandIn::Kind::paragraph_start) return;
  // The paragraph goes on after the last cut: at its space, or at the letter after it.
  const bool after_space = existing && text[existing->to] == ' ';
  const std::size_t start = existing ? existing->to + (after_space ? 1 : 0) : from;
  const std::size_t end = text.size();
  if (end < std::max(start, tried) + kParagraphStep) return;
  tried = end;
  // One pass for the last cut: a space between two characters that are not white space, or, in
  // a script written without spaces, the place between two letters that are not ASCII (no
  // Markdown mark, reference or delimiter run can touch it: the parser reads both as it reads the
  // placeholder word). The cut's line must already hold, before it, a character that makes it a
  // paragraph's line whatever follows (the line of `start` does: the last cut was on it), and no
  // pipe.
  bool decided = existing != nullptr;
  bool pipe = false;
  bool letter_before = false;  // the character before is a letter that is not ASCII
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = start; i < end;) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      decided = false;
      pipe = false;
      letter_before = false;
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == ' ' && i > start && i + 1 < end && decided && !pipe && !white(text[i - 1]) &&
          !white(text[i + 1]))
        cut = i;
      pipe = pipe || c == '|';
      decided = decided || kLineMarks.find(c) == std::string_view::npos;
      letter_before = false;
      ++i;
      continue;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto at = static_cast<std::int32_t>(i);
    std::int32_t next = at;
    UChar32 code = 0;
    U8_NEXT(bytes, next, static_cast<std::int32_t>(end), code);
    const bool letter = code >= 0 && u_isalpha(code);
    if (letter && letter_before && i > start && decided && !pipe) cut = i;
    decided = true;
    letter_before = letter;
    i = static_cast<std::size_t>(next);
  }
  if (cut == std::string_view::npos) return;
  const auto markup = settled_markup(text.substr(start, cut - start), definitions, definition_blocks);
  if (!markup) return;
  auto nodes = reactive::markup_nodes(reactive::SafeHtml::trusted(
      after_space ? " " + *markup : *markup));
  if (!existing) {
    insert(stand_ins, make_stand_in(StandIn::Kind::paragraph_start, from, from, text));
    existing = stand_in_at(stand_ins, from);
  }
  existing->lines += line_ends_in(text.substr(existing->to, cut - existing->to));
  existing->to = cut;
  existing->kept.insert(existing->kept.end(), std::make_move_iterator(nodes.begin()),
                        std::make_move_iterator(nodes.end()));
}

}  // namespace tarno::ui::console
