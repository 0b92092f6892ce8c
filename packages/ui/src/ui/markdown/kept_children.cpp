#include "ui/markdown/kept_children.hpp"

#include <algorithm>
#include <optional>

#include "reactive/markup_nodes.hpp"
#include "ui/markdown/stand_in_parts.hpp"

namespace tarno::ui::markdown {
namespace {

using namespace stand_in_parts;
using reactive::Node;
using reactive::detail::NodeData;

bool drawn_text(const Node& node, std::string_view text) {
  return node && node.data()->kind == NodeData::Kind::text && node.data()->text() == text;
}

// An element of the drawing, with the tag `tag` (any when empty).
bool drawn_element(const Node& node, std::string_view tag) {
  return node && node.data()->kind == NodeData::Kind::element &&
         (tag.empty() || node.data()->element().tag == tag);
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

// The element the writer writes for a container's placeholder: an item, a row, a break.
std::string_view placeholder_tag(StandIn::Kind kind) {
  return kind == StandIn::Kind::list_items ? "li" : kind == StandIn::Kind::table_rows ? "tr" : "hr";
}

bool placeholder_drawn(const StandIn* s, std::span<const Node> children) {
  const std::size_t n = placeholder_length(s);
  if (children.size() < n) return false;
  if (n == 3)
    return drawn_text(children[0], "\n") && drawn_element(children[1], placeholder_tag(s->kind)) &&
           drawn_text(children[2], "\n");
  if (n == 1) return drawn_text(children[0], kCodeLine);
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

// The stand-in of `kind` at `from` (made when there is none) taken on to `to`, keeping `nodes`:
// drawn by this render where they are now, so placed as they are.
StandIn& take_on(std::vector<StandIn>& stand_ins, StandIn::Kind kind, std::size_t from,
                 std::size_t to, bool refers, std::span<const Node> nodes, std::string_view text) {
  StandIn* s = stand_in_at(stand_ins, from, kind);
  if (!s) {
    insert(stand_ins, make_stand_in(kind, from, from, text));
    s = stand_in_at(stand_ins, from, kind);
  }
  s->lines += line_ends_in(text.substr(s->to, to - s->to));
  s->to = to;
  s->refers = s->refers || refers;
  s->kept.insert(s->kept.end(), nodes.begin(), nodes.end());
  s->placed = s->kept.size();
  return *s;
}

// Stand-ins inside what a container's stand-in now takes go with it.
void erase_inside(std::vector<StandIn>& stand_ins, std::size_t from, std::size_t to) {
  std::erase_if(stand_ins, [&](const StandIn& s) { return s.from > from && s.from < to; });
}

// The siblings (items, or a quote's blocks) from `first` on whose next sibling starts on a whole
// line: how many, where the last one ends, whether any may use a reference.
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
  StandIn& items = take_on(stand_ins, StandIn::Kind::list_items, list_from, closed.to,
                           closed.refers, rest.first(*end), text);
  // What the parse checks the kept items by; the same as before when they were kept before.
  items.lead = std::move(lead);
  items.loose = loose;
  items.own_loose = items.own_loose || own_loose;
  items.list_type = cmark_node_get_list_type(list);
  items.list_delim = cmark_node_get_list_delim(list);
  items.list_start = cmark_node_get_list_start(list);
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
  take_on(stand_ins, StandIn::Kind::quote_blocks, quote_from, closed.to, closed.refers,
          rest.first(*end), text);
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
    refers = refers || may_refer(own);
    taken_to = to;
    ++count;
  }
  if (count == 0) return;
  const auto end = drawn_end(rest, "tr", count, !s);
  if (!end) return;
  take_on(stand_ins, StandIn::Kind::table_rows, rows_from, taken_to, refers, rest.first(*end),
          text);
}

void take_code_lines(cmark_node* code, const Places& places, std::string_view text,
                     std::span<const Node> rest, std::vector<StandIn>& stand_ins) {
  if (!fenced(code) || cmark_node_get_start_line(code) <= 0) return;
  const std::size_t complete = places.lines->complete();
  const std::size_t first = first_code_line(code, places);
  if (first >= complete) return;
  StandIn* s = stand_in_at(stand_ins, places.lines->starts[first], StandIn::Kind::code_lines);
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
  take_on(stand_ins, StandIn::Kind::code_lines, places.lines->starts[first],
          places.lines->starts[last + 1], false, rest.first(count), text);
}

}  // namespace

std::optional<std::vector<Node>> with_kept(cmark_node* block, std::vector<Node> drawn,
                                           StandIn* kept, reactive::ChunkedChildren& chunks,
                                           std::vector<Node>& rest) {
  rest.clear();
  // Without a container to put them in, kept children cannot go back: the drawing is not used.
  const auto as_drawn = [&]() { return kept ? std::nullopt : std::optional(std::move(drawn)); };
  const Holder holder = holder_of(block);
  if (!holder.found) return as_drawn();
  const auto element = std::ranges::find_if(drawn.rbegin(), drawn.rend(),
                                            [](const Node& n) { return drawn_element(n, ""); });
  if (element == drawn.rend()) return as_drawn();
  Node& block_node = *element;
  // The container: the block's element, or its child with the holder's tag.
  const auto& block_children = block_node.data()->element().children;
  std::size_t inner = block_children.size();
  if (!holder.inner.empty()) {
    for (std::size_t i = 0; i < block_children.size(); ++i)
      if (drawn_element(block_children[i], holder.inner)) inner = i;
    if (inner == block_children.size()) return as_drawn();
  }
  const Node& container = holder.inner.empty() ? block_node : block_children[inner];
  const auto children = std::span<const Node>(container.data()->element().children);
  if (!placeholder_drawn(kept, children)) return std::nullopt;
  rest.assign(children.begin() + static_cast<std::ptrdiff_t>(placeholder_length(kept)),
              children.end());
  const std::span<const Node> first =
      kept ? std::span<const Node>(kept->kept) : std::span<const Node>();
  Node placed =
      reactive::with_children(container, chunks.place(first, rest, kept ? kept->placed : 0));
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

void take_closed(cmark_node* block, const Places& places, std::string_view text,
                 std::span<const Node> rest, std::vector<StandIn>& stand_ins) {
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

}  // namespace tarno::ui::markdown
