#include "ui/markdown/stand_in.hpp"

#include <algorithm>
#include <iterator>

#include "ui/markdown/stand_in_parts.hpp"

namespace tarno::ui::markdown {
namespace {

using namespace stand_in_parts;

// A quote's placeholder: a block of its own after which the next one starts as after any other.
constexpr std::string_view kQuotePlaceholder = "> ***\n";

// Length of the line end at `at`: 2 for "\r\n", 1 for a lone '\r' or '\n', and 0 when there is
// none or `at` is past the end.
std::size_t line_end_length(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '\r')
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  return at < text.size() && text[at] == '\n' ? 1 : 0;
}

// A closed paragraph's placeholder: the word, its only content.
bool put_back_paragraph(cmark_node* paragraph, const StandIn& s) {
  cmark_node* word = cmark_node_first_child(paragraph);
  if (!is_text(word, kWord) || cmark_node_next(word)) return false;
  cmark_node_free(word);
  // A custom inline node is written by cmark's HTML renderer as its on_enter string, unescaped, so
  // markup that was already written comes out as it was.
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
  // The size test comes first so that the index is in range. For text outside ASCII, `after` is
  // the first byte of the character at the cut.
  return rest.size() > kWord.size() && rest.starts_with(kWord) && rest[kWord.size()] == after;
}

// Leaves the character at the cut in the node: the placeholder word followed by " more" becomes "
// more", because the kept nodes stop before that space. Needs starts_with_word to have held.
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

// A table's placeholder row: the word in its first cell, the others empty.
bool placeholder_row(cmark_node* row) {
  cmark_node* cell = row ? cmark_node_first_child(row) : nullptr;
  if (!cell || !is_text(cmark_node_first_child(cell), kWord) ||
      cmark_node_next(cmark_node_first_child(cell)))
    return false;
  // The placeholder has no pipe, so the table extension reads it as one cell and pads the row with
  // empty ones; content in a later cell means this is a real row.
  for (cell = cmark_node_next(cell); cell; cell = cmark_node_next(cell))
    if (cmark_node_first_child(cell)) return false;
  return true;
}

}  // namespace

// Counts "\r\n" once by stepping over its whole length: "a\r\nb\rc\n" gives 3.
std::size_t line_ends_in(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find_first_of("\r\n"); at != std::string_view::npos;
       at = text.find_first_of("\r\n", at + line_end_length(text, at)))
    ++n;
  return n;
}

// The table node type is registered by an extension at run time and is no compile-time constant,
// so it is compared by name and cannot be a case label in kept_in.
bool is_table(cmark_node* node) {
  const char* type = cmark_node_get_type_string(node);
  return type && std::string_view(type) == "table";
}

std::size_t RegionLines::line_of(std::size_t read_line) const {
  const auto after =
      std::ranges::upper_bound(removed, read_line, {}, [](const auto& r) { return r.first; });
  return read_line + (after == removed.begin() ? 0 : std::prev(after)->second);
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
        placeholder = kCodeLine;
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

// Parser columns count from 1; a missing column is taken as the line's start.
std::size_t Places::offset(cmark_node* node) const {
  const int column = cmark_node_get_start_column(node);
  return line_start(node) + static_cast<std::size_t>(column > 0 ? column - 1 : 0);
}

namespace {

// A template so that put_back gets a const pointer and kept_of a mutable one from the same lookup.
// The key must match how `from` was set: a line's start for lists, quotes, tables and code, but
// the block's own offset for a paragraph's start.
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
    // An underline arriving later turns an open paragraph into a heading, whose first words are
    // still the kept ones.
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
        // A different marker or start number would make another list, and a change in tightness
        // would change whether the kept items' paragraphs are drawn in <p>, so any difference
        // rejects the kept nodes.
        holds = placeholder_item(first) && next && cmark_node_get_start_line(next) > 0 &&
                places.line_start(next) == s->to && cmark_node_get_list_type(n) == s->list_type &&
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
        holds = fenced(n) && literal && std::string_view(literal).starts_with(kCodeLine);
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
  // Checked for all paragraphs before the first edit, so that a failure leaves the tree untouched;
  // this is also why put_back_paragraph's result can be ignored below.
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

}  // namespace tarno::ui::markdown
