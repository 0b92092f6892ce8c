#include "ui/console/stand_in.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace tarno::ui::console {
namespace {

// A word the parser reads as plain text wherever it stands, alone on a line or before a space.
constexpr std::string_view kWord = "W";

// How much of an open paragraph may grow past its stand-in before a new end for it is sought.
constexpr std::size_t kParagraphStep = 1024;

// Characters that, left as text in a paragraph, may still pair with something later: emphasis
// and strike-through marks, a code span's backticks, brackets, and the start of a tag or an
// autolink. Where none is left, nothing later reaches back.
constexpr std::string_view kMayPair = "*_~`[]<";

std::size_t line_end_length(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '\r')
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  return at < text.size() && text[at] == '\n' ? 1 : 0;
}

// Line ends found a line at a time: '\n', "\r\n", or a '\r' alone.
template <class Each>
void each_line_end(std::string_view text, Each each) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) return;
    const std::size_t n = line_end_length(text, end);
    each(end, n);
    at = end + n;
  }
}

std::size_t line_ends_in(std::string_view text) {
  std::size_t n = 0;
  each_line_end(text, [&](std::size_t, std::size_t) { ++n; });
  return n;
}

// Copies `text` with every line's content replaced by the placeholder word, keeping line ends.
void put_word_lines(std::string& out, std::string_view text) {
  out += kWord;
  each_line_end(text, [&](std::size_t end, std::size_t n) {
    out += text.substr(end, n);
    out += kWord;
  });
}

bool is_text(cmark_node* node, std::string_view literal) {
  if (!node || cmark_node_get_type(node) != CMARK_NODE_TEXT) return false;
  const char* s = cmark_node_get_literal(node);
  return s && std::string_view(s) == literal;
}

// The inline markup of `paragraph`: its children as the writer writes them.
std::string inline_markup(const MarkdownDocument& document, cmark_node* paragraph) {
  std::string out;
  for (cmark_node* n = cmark_node_first_child(paragraph); n; n = cmark_node_next(n))
    out += markup_of(document, n);
  return out;
}

void replace_content(cmark_node* paragraph, const std::string& markup) {
  while (cmark_node* child = cmark_node_first_child(paragraph)) cmark_node_free(child);
  cmark_node* kept = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
  cmark_node_set_on_enter(kept, markup.c_str());
  cmark_node_append_child(paragraph, kept);
}

// A closed paragraph's placeholder: the word on each of its lines.
bool put_back_paragraph(cmark_node* paragraph, const StandIn& s, std::string_view text) {
  const std::size_t lines = line_ends_in(text.substr(s.from, s.to - s.from)) + 1;
  cmark_node* n = cmark_node_first_child(paragraph);
  for (std::size_t i = 0; i < lines; ++i) {
    if (i > 0) {
      if (!n || cmark_node_get_type(n) != CMARK_NODE_SOFTBREAK) return false;
      n = cmark_node_next(n);
    }
    if (!is_text(n, kWord)) return false;
    n = cmark_node_next(n);
  }
  if (n) return false;
  replace_content(paragraph, s.markup);
  return true;
}

// An open paragraph's start: the word on each of its lines, the last one before the space where
// the paragraph goes on.
bool put_back_start(cmark_node* paragraph, const StandIn& s, std::string_view text) {
  const std::size_t breaks = line_ends_in(text.substr(s.from, s.to - s.from));
  std::vector<cmark_node*> placeholder;
  cmark_node* n = cmark_node_first_child(paragraph);
  for (std::size_t i = 0; i < breaks; ++i) {
    if (!is_text(n, kWord) || !cmark_node_next(n) ||
        cmark_node_get_type(cmark_node_next(n)) != CMARK_NODE_SOFTBREAK)
      return false;
    placeholder.push_back(n);
    placeholder.push_back(cmark_node_next(n));
    n = cmark_node_next(cmark_node_next(n));
  }
  if (!n || cmark_node_get_type(n) != CMARK_NODE_TEXT) return false;
  const std::string rest = cmark_node_get_literal(n);
  if (!rest.starts_with(std::string(kWord) + " ")) return false;
  for (cmark_node* p : placeholder) cmark_node_free(p);
  cmark_node_set_literal(n, rest.substr(kWord.size()).c_str());
  cmark_node* kept = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
  cmark_node_set_on_enter(kept, s.markup.c_str());
  cmark_node_insert_before(n, kept);
  return true;
}

// A list's placeholder item: one paragraph holding the word.
bool placeholder_item(cmark_node* item) {
  cmark_node* paragraph = cmark_node_first_child(item);
  return paragraph && !cmark_node_next(paragraph) &&
         cmark_node_get_type(paragraph) == CMARK_NODE_PARAGRAPH &&
         is_text(cmark_node_first_child(paragraph), kWord) &&
         !cmark_node_next(cmark_node_first_child(paragraph));
}

cmark_node* first_body_row(cmark_node* table) {
  cmark_node* header = cmark_node_first_child(table);
  return header ? cmark_node_next(header) : nullptr;
}

// A table's placeholder row: the word in its first cell, the others empty.
bool placeholder_row(cmark_node* row) {
  cmark_node* cell = cmark_node_first_child(row);
  if (!cell || !is_text(cmark_node_first_child(cell), kWord) ||
      cmark_node_next(cmark_node_first_child(cell)))
    return false;
  for (cell = cmark_node_next(cell); cell; cell = cmark_node_next(cell))
    if (cmark_node_first_child(cell)) return false;
  return true;
}

// Stand-ins are kept in the order of the text.
template <class List>
auto* stand_in_at(List& stand_ins, std::size_t from) {
  const auto it = std::ranges::lower_bound(stand_ins, from, {}, &StandIn::from);
  return it != stand_ins.end() && it->from == from ? &*it : nullptr;
}

StandIn make_stand_in(StandIn::Kind kind, std::size_t from, std::size_t to, bool refers,
                 std::string markup) {
  StandIn s;
  s.kind = kind;
  s.from = from;
  s.to = to;
  s.refers = refers;
  s.markup = std::move(markup);
  return s;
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

// Where the rows of a written table start and where each ends: after "<tbody>\n", a row per
// "</tr>\n" (text in a cell is escaped, so neither stands in it as text).
std::vector<std::size_t> row_ends(const std::string& markup, std::size_t& body) {
  std::vector<std::size_t> ends;
  constexpr std::string_view kBody = "<tbody>\n";
  constexpr std::string_view kRowEnd = "</tr>\n";
  body = markup.find(kBody);
  if (body == std::string::npos) return ends;
  body += kBody.size();
  for (std::size_t at = markup.find(kRowEnd, body); at != std::string::npos;
       at = markup.find(kRowEnd, at + kRowEnd.size()))
    ends.push_back(at + kRowEnd.size());
  return ends;
}

bool has_letter_before(std::string_view line) {
  return std::ranges::any_of(line, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u | 0x20) >= 'a' && (u | 0x20) <= 'z';
  });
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

bool is_table(cmark_node* node) {
  const char* type = cmark_node_get_type_string(node);
  return type && std::string_view(type) == "table";
}

std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> out{0};
  each_line_end(text, [&](std::size_t end, std::size_t n) { out.push_back(end + n); });
  return out;
}

std::size_t RegionLines::line_of(std::size_t read_line) const {
  const auto after = std::ranges::upper_bound(removed, read_line, {}, [](const auto& r) {
    return r.first;
  });
  return read_line + (after == removed.begin() ? 0 : std::prev(after)->second);
}

std::string stand_in_text(std::string_view region_text, std::size_t region,
                          const std::vector<StandIn>& stand_ins, RegionLines& lines) {
  lines.starts = line_starts(region_text);
  lines.removed.clear();
  std::string out;
  out.reserve(region_text.size());
  std::size_t at = 0;
  std::size_t read_lines = 0;
  std::size_t removed = 0;
  for (const StandIn& s : stand_ins) {
    const std::size_t from = s.from - region;
    const std::size_t to = s.to - region;
    const std::string_view before = region_text.substr(at, from - at);
    read_lines += line_ends_in(before);
    out += before;
    const std::string_view own = region_text.substr(from, to - from);
    if (s.kind == StandIn::Kind::table_rows) {
      out += kWord;
      removed += line_ends_in(own);
      lines.removed.emplace_back(read_lines + 1, removed);
    } else if (s.kind == StandIn::Kind::list_items) {
      // A blank line after the placeholder item keeps the list loose as it was.
      out += s.lead;
      out += s.loose ? "\n\n" : "\n";
      const std::size_t read = s.loose ? 2 : 1;
      read_lines += read;
      removed += line_ends_in(own) - read;
      lines.removed.emplace_back(read_lines, removed);
    } else {
      put_word_lines(out, own);
      read_lines += line_ends_in(own);
    }
    at = to;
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

std::size_t Places::offset(cmark_node* node) const {
  const int column = cmark_node_get_start_column(node);
  return region + lines->starts[line(node)] +
         static_cast<std::size_t>(column > 0 ? column - 1 : 0);
}

bool put_back(cmark_node* root, const Places& places, std::string_view text,
              const std::vector<StandIn>& stand_ins) {
  if (stand_ins.empty()) return true;
  std::vector<std::pair<cmark_node*, const StandIn*>> found;
  cmark_iter* iter = cmark_iter_new(root);
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter)) {
    cmark_node* n = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_start_line(n) <= 0) continue;
    const cmark_node_type type = cmark_node_get_type(n);
    if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) {
      const StandIn* s = stand_in_at(stand_ins, places.offset(n));
      if (s && (s->kind == StandIn::Kind::paragraph_start ||
                (s->kind == StandIn::Kind::paragraph && type == CMARK_NODE_PARAGRAPH)))
        found.emplace_back(n, s);
    } else if (type == CMARK_NODE_LIST && cmark_node_parent(n) == root) {
      const StandIn* s = items_of(n, places, stand_ins);
      if (s && placeholder_item(cmark_node_first_child(n)) &&
          (cmark_node_get_list_tight(n) == 0) == s->loose)
        found.emplace_back(n, s);
    } else if (is_table(n)) {
      const StandIn* s = rows_of(n, places, stand_ins);
      if (s && placeholder_row(first_body_row(n))) found.emplace_back(n, s);
    }
  }
  cmark_iter_free(iter);
  // The tree is changed once the walk is over.
  if (found.size() != stand_ins.size()) return false;
  for (const auto& [node, s] : found) {
    if (s->kind == StandIn::Kind::paragraph && !put_back_paragraph(node, *s, text)) return false;
    if (s->kind == StandIn::Kind::paragraph_start && !put_back_start(node, *s, text)) return false;
  }
  return true;
}

const StandIn* rows_of(cmark_node* table, const Places& places,
                       const std::vector<StandIn>& stand_ins) {
  cmark_node* row = first_body_row(table);
  if (!row || cmark_node_get_start_line(row) <= 0) return nullptr;
  const StandIn* s =
      stand_in_at(stand_ins, places.region + places.lines->starts[places.line(row)]);
  return s && s->kind == StandIn::Kind::table_rows ? s : nullptr;
}

const StandIn* items_of(cmark_node* list, const Places& places,
                        const std::vector<StandIn>& stand_ins) {
  cmark_node* item = cmark_node_first_child(list);
  if (!item || cmark_node_get_start_line(item) <= 0) return nullptr;
  const StandIn* s =
      stand_in_at(stand_ins, places.region + places.lines->starts[places.line(item)]);
  return s && s->kind == StandIn::Kind::list_items ? s : nullptr;
}

std::string with_rows(std::string markup, const StandIn& rows) {
  std::size_t body = 0;
  const auto ends = row_ends(markup, body);
  if (ends.empty()) return markup;
  markup.replace(body, ends.front() - body, rows.markup);
  return markup;
}

std::optional<std::string> with_items(const MarkdownDocument& document, cmark_node* list,
                                      std::string markup, const StandIn& items) {
  const std::string placeholder = markup_of(document, cmark_node_first_child(list));
  const std::size_t at = markup.find('\n') + 1;
  if (at == 0 || markup.compare(at, placeholder.size(), placeholder) != 0) return std::nullopt;
  markup.replace(at, placeholder.size(), items.markup);
  return markup;
}

void find_list_items(cmark_node* list, const MarkdownDocument& document, const Places& places,
                     std::string_view text, std::vector<StandIn>& stand_ins) {
  cmark_node* item = cmark_node_first_child(list);
  if (!item || cmark_node_get_start_line(item) <= 0) return;
  const std::size_t complete = places.lines->complete();
  const std::size_t list_from = places.region + places.lines->starts[places.line(item)];
  StandIn* existing = stand_in_at(stand_ins, list_from);
  if (existing && existing->kind != StandIn::Kind::list_items) existing = nullptr;
  if (existing) item = cmark_node_next(item);
  std::string markup;
  std::size_t taken_to = 0;
  bool refers = false;
  for (; item && cmark_node_next(item); item = cmark_node_next(item)) {
    cmark_node* next = cmark_node_next(item);
    if (cmark_node_get_start_line(next) <= 0) break;
    const std::size_t next_line = places.line(next);
    if (next_line >= complete) break;
    const std::size_t from = places.region + places.lines->starts[places.line(item)];
    const std::size_t to = places.region + places.lines->starts[next_line];
    const std::string_view own = text.substr(from, to - from);
    if (may_define(own)) break;
    refers = refers || may_refer(own);
    markup += markup_of(document, item);
    taken_to = to;
  }
  if (taken_to == 0) return;
  // Stand-ins inside the items are taken with them.
  std::erase_if(stand_ins, [&](const StandIn& s) {
    return s.from > list_from && s.from < taken_to;
  });
  existing = stand_in_at(stand_ins, list_from);
  if (existing && existing->kind == StandIn::Kind::list_items) {
    existing->to = taken_to;
    existing->refers = existing->refers || refers;
    existing->markup += markup;
    return;
  }
  // The placeholder item takes the first item's marker, so it starts the same list (its kind,
  // bullet or delimiter, and number).
  cmark_node* first = cmark_node_first_child(list);
  const std::size_t marker = list_from + static_cast<std::size_t>(
                                             std::max(cmark_node_get_start_column(first) - 1, 0));
  std::size_t marker_end = marker;
  if (cmark_node_get_list_type(list) == CMARK_ORDERED_LIST) {
    while (marker_end < text.size() && text[marker_end] >= '0' && text[marker_end] <= '9')
      ++marker_end;
  }
  ++marker_end;
  StandIn s = make_stand_in(StandIn::Kind::list_items, list_from, taken_to, refers, std::move(markup));
  s.lead = std::string(text.substr(list_from, marker_end - list_from)) + " " + std::string(kWord);
  s.loose = cmark_node_get_list_tight(list) == 0;
  insert(stand_ins, std::move(s));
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
    std::size_t to = places.region + places.lines->starts[last + 1];
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
    if (from >= to || text[from] == ' ' || text[from] == '\t') continue;
    const std::string_view own = text.substr(from, to - from);
    // A definition stays in the text the parser reads, and so does what a later line may
    // still join (a setext underline cannot: the paragraph is closed).
    if (may_define(own)) continue;
    insert(stand_ins, make_stand_in(StandIn::Kind::paragraph, from, to,
                              may_refer(own),
                              inline_markup(document, n)));
  }
  cmark_iter_free(iter);
}

void find_table_rows(cmark_node* table, const std::string& markup, const Places& places,
                     std::string_view text, std::vector<StandIn>& stand_ins) {
  cmark_node* row = first_body_row(table);
  if (!row) return;
  const std::size_t complete = places.lines->complete();
  std::size_t body = 0;
  const auto ends = row_ends(markup, body);
  StandIn* existing =
      cmark_node_get_start_line(row) > 0
          ? stand_in_at(stand_ins, places.region + places.lines->starts[places.line(row)])
          : nullptr;
  std::size_t index = 0;
  if (existing && existing->kind == StandIn::Kind::table_rows) {
    row = cmark_node_next(row);
    index = 1;
  } else {
    existing = nullptr;
  }
  std::size_t taken_to = 0;
  std::size_t markup_from = index == 0 ? body : (ends.empty() ? body : ends[0]);
  std::size_t markup_to = markup_from;
  std::size_t first_from = 0;
  bool refers = false;
  for (; row && index < ends.size(); row = cmark_node_next(row), ++index) {
    if (cmark_node_get_start_line(row) <= 0) break;
    const std::size_t line = places.line(row);
    if (line + 1 >= complete) break;
    const std::size_t from = places.region + places.lines->starts[line];
    std::size_t to = places.region + places.lines->starts[line + 1];
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
    const std::string_view own = text.substr(from, to - from);
    if (may_define(own)) break;
    if (taken_to == 0) first_from = from;
    refers = refers || may_refer(own);
    taken_to = to;
    markup_to = ends[index];
  }
  if (taken_to == 0) return;
  const std::string rows = markup.substr(markup_from, markup_to - markup_from);
  if (existing) {
    existing->to = taken_to;
    existing->refers = existing->refers || refers;
    existing->markup += rows;
    return;
  }
  insert(stand_ins, make_stand_in(StandIn::Kind::table_rows, first_from, taken_to, refers, rows));
}

void find_paragraph_start(cmark_node* paragraph, const Places& places, std::string_view text,
                          std::string_view definitions, std::size_t definition_blocks,
                          std::size_t& tried, std::vector<StandIn>& stand_ins) {
  const std::size_t from = places.offset(paragraph);
  StandIn* existing = stand_in_at(stand_ins, from);
  if (existing && existing->kind != StandIn::Kind::paragraph_start) return;
  const std::size_t start = existing ? existing->to + 1 : from;
  const std::size_t end = text.size();
  if (end < std::max(start, tried) + kParagraphStep) return;
  tried = end;
  // The last space inside a line with text on both sides, on a line that already holds a letter
  // before it (so no later character makes the line anything but the paragraph's).
  std::size_t cut = end - 2;
  for (; cut > start; --cut) {
    if (text[cut] != ' ' || text[cut - 1] == ' ' || text[cut + 1] == ' ' ||
        text[cut - 1] == '\n' || text[cut - 1] == '\r' || text[cut + 1] == '\n' ||
        text[cut + 1] == '\r')
      continue;
    const std::size_t line = text.find_last_of("\r\n", cut);
    const std::size_t line_start = line == std::string_view::npos ? 0 : line + 1;
    if (has_letter_before(text.substr(line_start, cut - line_start))) break;
  }
  if (cut <= start) return;
  const std::string_view segment = text.substr(start, cut - start);
  // A pipe may yet make the paragraph's last line a table's header, its cells counted there.
  if (segment.find('|') != std::string_view::npos) return;
  const auto markup = settled_markup(segment, definitions, definition_blocks);
  if (!markup) return;
  if (existing) {
    existing->to = cut;
    existing->markup += " " + *markup;
    return;
  }
  insert(stand_ins, make_stand_in(StandIn::Kind::paragraph_start, from, cut, false, *markup));
}

}  // namespace tarno::ui::console
