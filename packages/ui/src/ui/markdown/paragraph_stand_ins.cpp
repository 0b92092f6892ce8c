#include "ui/markdown/paragraph_stand_ins.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>

#include "reactive/markup_nodes.hpp"
#include "reactive/safe_html.hpp"
#include "ui/markdown/stand_in_parts.hpp"

namespace tarno::ui::markdown {
namespace {

using namespace stand_in_parts;

// How much of an open paragraph may grow past its stand-in before a new end for it is sought.
constexpr std::size_t kParagraphStep = 1024;

// Characters that, left as text in a paragraph, may still pair with something later: emphasis
// and strike-through marks, a code span's backticks, brackets, and the start of a tag or an
// autolink. Where none is left, nothing later reaches back.
constexpr std::string_view kMayPair = "*_~`[]<";

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a text node's `literal` holds a character that may pair with later text: one of
// kMayPair, save an underscore between two ASCII letters or digits ("snake_case": it neither
// opens nor closes emphasis there) and a '<' before a space (no tag or autolink starts so).
bool may_pair(std::string_view literal) {
  for (std::size_t i = literal.find_first_of(kMayPair); i != std::string_view::npos;
       i = literal.find_first_of(kMayPair, i + 1)) {
    const bool inside_word = literal[i] == '_' && i > 0 && i + 1 < literal.size() &&
                             ascii_alnum(literal[i - 1]) && ascii_alnum(literal[i + 1]);
    const bool before_space = literal[i] == '<' && i + 1 < literal.size() && literal[i + 1] == ' ';
    if (!inside_word && !before_space) return true;
  }
  return false;
}

// What a thematic break, a heading's underline or a table's delimiter row is made of.
constexpr std::string_view kLineMarks = "-*_=|: \t\v\f";

// A character of a script written without spaces whose characters the view draws apart, each on
// its own (an ideograph, a kana): a cut between two of them splits no word a font joins.
bool unspaced(UChar32 code) {
  if (u_hasBinaryProperty(code, UCHAR_IDEOGRAPHIC)) return true;
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(code, &error);
  return U_SUCCESS(error) && (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA);
}

bool white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The inline markup of `paragraph`: its children as the writer writes them.
std::string inline_markup(const MarkdownDocument& document, cmark_node* paragraph) {
  std::string out;
  for (cmark_node* n = cmark_node_first_child(paragraph); n; n = cmark_node_next(n))
    out += markup_of(document, n);
  return out;
}

// Whether `at` lies in what a stand-in stands for.
bool covered(const std::vector<StandIn>& stand_ins, std::size_t at) {
  const auto after = std::ranges::upper_bound(stand_ins, at, {}, &StandIn::from);
  return after != stand_ins.begin() && at < std::prev(after)->to;
}

// The inline markup of `segment` (which follows a space inside a paragraph) when nothing in it
// may pair with later text: read after the word and a space, so that it is read as the middle
// of a paragraph, after the text that comes before the paragraph and holds definitions (`before`:
// the settled text's, then the region's blocks before the paragraph, all closed).
std::optional<std::string> settled_markup(std::string_view segment,
                                          std::span<const std::string_view> before) {
  const std::string read = std::string(kWord) + " " + std::string(segment);
  std::vector<std::string_view> parts(before.begin(), before.end());
  // Blank lines end whatever comes before: the word's paragraph is the last block.
  parts.insert(parts.end(), {"\n\n", read});
  MarkdownDocument document = parse_markdown(parts);
  cmark_node* block = cmark_node_last_child(document.root.get());
  if (!block || cmark_node_get_type(block) != CMARK_NODE_PARAGRAPH) return std::nullopt;
  cmark_node* first = cmark_node_first_child(block);
  if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT) return std::nullopt;
  cmark_iter* iter = cmark_iter_new(block);
  bool pairs = false;
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter)) {
    cmark_node* n = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(n) != CMARK_NODE_TEXT) continue;
    const char* s = cmark_node_get_literal(n);
    pairs = pairs || may_pair(s ? s : "");
  }
  cmark_iter_free(iter);
  const std::string first_text = cmark_node_get_literal(first);
  if (pairs || !first_text.starts_with(std::string(kWord) + " ")) return std::nullopt;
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
                          std::string_view definitions, std::size_t& tried,
                          std::vector<StandIn>& stand_ins) {
  // A paragraph without a line is raw HTML made text: its text is not read as Markdown.
  if (cmark_node_get_start_line(paragraph) <= 0) return;
  const std::size_t from = places.offset(paragraph);
  StandIn* existing = stand_in_at(stand_ins, from);
  if (existing && existing->kind != StandIn::Kind::paragraph_start) return;
  // The paragraph goes on after the last cut: at its space, or at the character after it.
  const bool after_space = existing && text[existing->to] == ' ';
  const std::size_t start = existing ? existing->to + (after_space ? 1 : 0) : from;
  const std::size_t end = text.size();
  if (end < std::max(start, tried) + kParagraphStep) return;
  tried = end;
  // One pass for the last cut: a space between two characters that are not white space, or, in
  // text written without spaces, the place between two ideographs or kana (no Markdown mark,
  // reference or delimiter run can touch it: the parser reads both as it reads the placeholder
  // word, and the view draws them apart anyway). The cut's line must already hold, before it, a
  // character that makes it a paragraph's line whatever follows (the line of `start` does: the
  // last cut was on it), and no pipe.
  bool decided = existing != nullptr;
  bool pipe = false;
  bool unspaced_before = false;  // the character before is an ideograph or a kana
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = start; i < end;) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      decided = false;
      pipe = false;
      unspaced_before = false;
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == ' ' && i > start && i + 1 < end && decided && !pipe && !white(text[i - 1]) &&
          !white(text[i + 1]))
        cut = i;
      pipe = pipe || c == '|';
      decided = decided || kLineMarks.find(c) == std::string_view::npos;
      unspaced_before = false;
      ++i;
      continue;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + i);
    std::int32_t length = 0;
    UChar32 code = 0;
    U8_NEXT(bytes, length, static_cast<std::int32_t>(std::min<std::size_t>(end - i, 4)), code);
    const bool here = code >= 0 && unspaced(code);
    if (here && unspaced_before && i > start && decided && !pipe) cut = i;
    decided = true;
    unspaced_before = here;
    i += static_cast<std::size_t>(length);
  }
  if (cut == std::string_view::npos) return;
  // A definition stays in the text the parser reads: one the parser drops (a label defined
  // before) would otherwise be drawn as the paragraph's words.
  const std::string_view segment = text.substr(start, cut - start);
  if (may_define(segment)) return;
  // Its references are to definitions before it, which win over any later: the settled text's
  // and those of the region's blocks before it.
  const std::size_t region = places.lines->starts.front();
  const std::string_view blocks_before = text.substr(region, places.line_start(paragraph) - region);
  const std::string_view before[] = {
      definitions, may_define(blocks_before) ? blocks_before : std::string_view()};
  const auto markup = settled_markup(segment, before);
  if (!markup) return;
  auto nodes =
      reactive::markup_nodes(reactive::SafeHtml::trusted(after_space ? " " + *markup : *markup));
  if (!existing) {
    insert(stand_ins, make_stand_in(StandIn::Kind::paragraph_start, from, from, text));
    existing = stand_in_at(stand_ins, from);
  }
  existing->lines += line_ends_in(text.substr(existing->to, cut - existing->to));
  existing->to = cut;
  existing->kept.insert(existing->kept.end(), std::make_move_iterator(nodes.begin()),
                        std::make_move_iterator(nodes.end()));
}

}  // namespace tarno::ui::markdown
