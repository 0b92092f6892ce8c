#include "reactive/markdown_stream/block_frames.hpp"

#include <algorithm>
#include <utility>

#include "reactive/markdown_stream/inline_spans.hpp"
#include "reactive/markdown_stream/line_start.hpp"

namespace tarno::reactive::detail::md {
namespace stream_parts {

// A paragraph run is cut at the first place it can be once it is this long: long enough that a
// cut costs little, short enough that rendering the open run per token stays cheap.
constexpr std::size_t kRunLength = 48;
// Rounds of parsing per call before the last top-level block is drawn whole instead.
constexpr int kRounds = 1000;
constexpr std::size_t kTail = 64;

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::size_t leading_spaces(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

// After a prefix is taken off, content that starts with white space holding a tab: the tab's
// width depends on the column it stood at, which the region no longer keeps.
bool tab_ahead(std::string_view rest) {
  const std::size_t n = leading_spaces(rest);
  return n < rest.size() && rest[n] == '\t';
}

enum class Verdict : std::uint8_t { match, clean, ambiguous, undecided, opaque };

Verdict quote_rule(std::string_view& rest, bool complete) {
  const std::size_t n = std::min<std::size_t>(leading_spaces(rest), 4);
  if (n < rest.size() && rest[n] == '\t') return Verdict::opaque;
  if (n <= 3 && n < rest.size() && rest[n] == '>') {
    std::size_t cut = n + 1;
    if (cut < rest.size() && rest[cut] == ' ') ++cut;
    rest.remove_prefix(cut);
    return tab_ahead(rest) ? Verdict::opaque : Verdict::match;
  }
  if (blank(rest)) return complete ? Verdict::clean : Verdict::undecided;
  return Verdict::ambiguous;
}

// A line indented less than an item's content: the next item of the same list (clean), or
// anything else, which may continue the item's paragraph lazily or end the list (ambiguous).
Verdict sibling(const Frame& f, std::string_view s, std::size_t indent, bool complete) {
  const Verdict short_line = complete ? Verdict::ambiguous : Verdict::undecided;
  if (indent > 3) return Verdict::ambiguous;
  std::size_t k = 0;
  if (f.bullet != 0) {
    if (s[0] != f.bullet) return Verdict::ambiguous;
    k = 1;
  } else {
    while (k < s.size() && k < 9 && s[k] >= '0' && s[k] <= '9') ++k;
    if (k == 0) return Verdict::ambiguous;
    if (k == s.size()) return short_line;
    if (s[k] != f.delimiter) return Verdict::ambiguous;
    ++k;
  }
  if (k == s.size()) return short_line;
  if (s[k] != ' ') return Verdict::ambiguous;
  // Marker, space, then words; only bullets and spaces may still become a thematic break.
  for (std::size_t m = k + 1; m < s.size(); ++m)
    if (s[m] != ' ' && (f.bullet == 0 || s[m] != f.bullet)) return Verdict::clean;
  return short_line;
}

Verdict item_rule(const Frame& f, std::string_view& rest, std::size_t line_start, bool complete) {
  if (line_start == f.marker_line) {
    rest.remove_prefix(std::min(f.indent, rest.size()));
    return tab_ahead(rest) ? Verdict::opaque : Verdict::match;
  }
  const std::size_t n = leading_spaces(rest);
  if (n < f.indent && n < rest.size() && rest[n] == '\t') return Verdict::opaque;
  if (n == rest.size() || blank(rest)) {
    if (n < rest.size() && rest.find('\t') < f.indent) return Verdict::opaque;
    if (!complete && n < f.indent) return Verdict::undecided;
    rest.remove_prefix(std::min(n, f.indent));
    return Verdict::match;
  }
  if (n >= f.indent) {
    rest.remove_prefix(f.indent);
    return tab_ahead(rest) ? Verdict::opaque : Verdict::match;
  }
  return sibling(f, rest.substr(n), n, complete);
}

// A line that could make the paragraph above it a table's head: bars, dashes, colons.
bool delimiter_row_like(std::string_view line) {
  return line.find('-') != std::string_view::npos &&
         line.find_first_not_of("|-: \t") == std::string_view::npos;
}

// The inside of a paragraph the renderer wrote as "<p>{prefix}…</p>\n".
std::optional<std::string_view> paragraph_inside(const SafeHtml& html, std::string_view prefix) {
  std::string_view s = html.markup();
  if (!s.starts_with("<p>") || !s.ends_with("</p>\n")) return std::nullopt;
  s = s.substr(3, s.size() - 3 - 5);
  if (!s.starts_with(prefix)) return std::nullopt;
  s.remove_prefix(prefix.size());
  return s;
}

// The line is the last one and still being written.
bool on_partial_line(const Region& r, std::size_t line) {
  return line + 1 == r.lines.size() && !r.lines.back().complete;
}

// A last line still being written after at least one whole line.
bool partial_tail(const Region& r) {
  return r.lines.size() > 1 && !r.lines.back().complete;
}

bool blank_before(const Region& r, std::size_t line) {
  return line > 0 && r.lines[line - 1].blank;
}

// Line `line` is the last one, still being written, and its first characters cannot yet tell
// which block it starts.
bool unsettled_line(const Region& r, std::size_t line) {
  return on_partial_line(r, line) && !tells_its_block(r.line_text(line), blank_before(r, line));
}

// Such a line after at least one whole line.
bool unsettled_tail(const Region& r) {
  return partial_tail(r) && unsettled_line(r, r.lines.size() - 1);
}

// Whether a block that another one follows has ended for certain, whatever its last line still
// becomes: a heading and a fenced code block end on their own lines, a paragraph, a table and a
// quote at a blank line; a list or an indented code block may yet go on after one.
bool ends_surely(const MarkdownBlock& b, bool blank_line) {
  switch (b.kind) {
    case MarkdownKind::heading:
    case MarkdownKind::code:
      return true;
    case MarkdownKind::paragraph:
    case MarkdownKind::table:
    case MarkdownKind::quote:
      return blank_line;
    case MarkdownKind::list:
    case MarkdownKind::other:
      return false;
  }
  return false;
}

// A table whose delimiter row is the line still being written.
bool heads_table_on_partial_line(const Region& r, const MarkdownBlock& b) {
  return b.kind == MarkdownKind::table && on_partial_line(r, b.first_line + 1);
}

Node nodes_entry(std::string_view html) {
  return fragment(markup_nodes(html));
}

// A paragraph drawn whole, nested as a paragraph frame nests it: when a frame takes it over on a
// later token, only its text changes.
Node paragraph_entry(std::string_view inside, bool tight) {
  std::vector<Node> runs = EntryLog().children(nodes_entry(inside));
  if (tight) return fragment(std::move(runs));
  return fragment({h("p").children(std::move(runs)), text("\n")});
}

// A block drawn whole in a flow; a paragraph without its <p> when tight.
Node block_entry(const MarkdownBlock& b, bool tight) {
  if (b.kind == MarkdownKind::paragraph && !b.literal) {
    if (const auto inside = paragraph_inside(b.html, "")) return paragraph_entry(*inside, tight);
  }
  std::string_view html = b.html.markup();
  if (tight) html = paragraph_inside(b.html, "").value_or(html);
  return nodes_entry(html);
}

El element_of(const HtmlNode& n) {
  El e(n.value.empty() ? std::string("div") : n.value);
  for (const auto& [name, value] : n.attributes) e.attr(name, value);
  return e;
}

// A finished block in a flow, with the line break a tight item's paragraph leaves out before it.
Node flow_entry(const Frame& f, Node entry, bool tight_paragraph) {
  if (f.rule == Rule::item && !tight_paragraph && !f.last_newline)
    return fragment({text("\n"), std::move(entry)});
  return entry;
}

bool tight_paragraph(const Frame& f, const MarkdownBlock& b) {
  return f.rule == Rule::item && f.tight && b.kind == MarkdownKind::paragraph;
}

bool tight_run(const Frame& f) {
  return f.kind == FrameKind::paragraph && f.tight;
}

// A table row whose markup is at most this long is placed as one element with its cells as inner
// HTML: a new row is then a single edit, and a change in it one more. A longer one is placed as
// nodes, so that text growing in a cell is sent as what was added.
constexpr std::size_t kRowAsMarkup = 256;

// The inner markup of each row of the renderer's table, in order ("<tr>" to "</tr>": a cell's
// text cannot hold either, the renderer escapes it).
std::vector<std::string_view> row_markups(std::string_view table) {
  std::vector<std::string_view> out;
  const std::size_t body = table.find("<tbody>");
  if (body == std::string_view::npos) return out;
  for (std::size_t at = table.find("<tr>", body); at != std::string_view::npos;
       at = table.find("<tr>", at)) {
    const std::size_t end = table.find("</tr>", at);
    if (end == std::string_view::npos) break;
    out.push_back(table.substr(at + 4, end - at - 4));
    at = end;
  }
  return out;
}

Node table_row(const HtmlNode& tr, std::string_view markup) {
  if (markup.size() > kRowAsMarkup) return fragment({to_node(tr), text("\n")});
  return fragment({h("tr").inner_html(SafeHtml::trusted(std::string(markup))), text("\n")});
}

Node code_line(std::string_view s) {
  if (s.empty()) return text("\n");
  return fragment({text(std::string(s)), text("\n")});
}

// A fence line's parts: its indentation, character and length; none when it is no fence.
struct Fence {
  std::size_t indent = 0;
  char c = 0;
  std::size_t length = 0;
};
std::optional<Fence> fence_of(std::string_view line) {
  const std::size_t n = leading_spaces(line);
  if (n > 3 || n >= line.size() || (line[n] != '`' && line[n] != '~')) return std::nullopt;
  Fence f{n, line[n], 0};
  while (n + f.length < line.size() && line[n + f.length] == f.c) ++f.length;
  if (f.length < 3) return std::nullopt;
  return f;
}

bool closing_fence(const Frame& f, std::string_view line) {
  const auto fence = fence_of(line);
  if (!fence || fence->c != f.fence || fence->length < f.fence_length) return false;
  return line.substr(fence->indent + fence->length).find_first_not_of(" \t") ==
         std::string_view::npos;
}

// An item's first line: the columns before its content, or none when its content does not
// start on it or starts indented as code.
std::optional<std::size_t> item_indent(std::string_view line, Frame& out) {
  std::size_t k = leading_spaces(line);
  if (k > 3 || k >= line.size()) return std::nullopt;
  if (line[k] == '-' || line[k] == '+' || line[k] == '*') {
    out.bullet = line[k];
    ++k;
  } else {
    const std::size_t from = k;
    while (k < line.size() && k - from < 9 && line[k] >= '0' && line[k] <= '9') ++k;
    if (k == from || k >= line.size() || (line[k] != '.' && line[k] != ')')) return std::nullopt;
    out.delimiter = line[k];
    ++k;
  }
  const std::size_t spaces = leading_spaces(line.substr(k));
  if (spaces == 0 || spaces > 4 || k + spaces >= line.size() || line[k + spaces] == '\t')
    return std::nullopt;
  return k + spaces;
}

}  // namespace stream_parts

using namespace stream_parts;

std::size_t Region::orig_at(std::size_t offset) const {
  auto it = std::upper_bound(lines.begin(), lines.end(), offset,
                             [](std::size_t o, const Line& l) { return o < l.at; });
  if (it == lines.begin()) return lines.empty() ? end : lines.front().orig;
  --it;
  return it->orig + (offset - it->at);
}

Stream::Stream(MarkdownOutliner outline) : outline_(outline) {
  reset();
}

void Stream::reset() {
  frames_.clear();
  frames_.emplace_back();
  opaque_.clear();
  confirmed_.clear();
  lazy_.reset();
  size_ = 0;
  tail_.clear();
  shown_ = 0;
  line_ends_.reset();
}

bool Stream::extends(std::string_view text) const {
  if (text.size() < size_) return false;
  return text.substr(size_ - tail_.size(), tail_.size()) == tail_;
}

std::vector<Node> Stream::nodes(std::string_view text) {
  if (!extends(text)) reset();
  const std::string_view given = line_ends_.apply(text);
  text_ = given.substr(0, whole_characters(given));
  settle();
  size_ = text.size();
  const std::size_t keep = std::min(kTail, text.size());
  tail_ = std::string(text.substr(text.size() - keep));
  text_ = {};
  return compose_all();
}

void Stream::settle() {
  limit_ = text_.size();
  for (int round = 0; round < kRounds; ++round) {
    const Region r = region();
    if (r.stop && !r.stop->clean) {
      const std::size_t g = r.stop->frame;
      if (r.stop->opaque) opaque_.insert(frames_[g].block);
      lazy_ = Lazy{frames_[g].block, r.stop->line};
      frames_.resize(g);
      continue;
    }
    if (r.stop && frames_[r.stop->frame].rule == Rule::item && r.stop->blank_before) {
      // The next item after a blank line: the list turns loose, unless cmark has seen that
      // blank line and the item after it and kept the list tight.
      const Frame& list = frames_[r.stop->frame - 1];
      const auto seen = confirmed_.find(list.block);
      if (list.tight && (seen == confirmed_.end() || seen->second <= r.stop->line)) {
        frames_.resize(r.stop->frame - 1);
        continue;
      }
    }
    Step s = step(frames_.back(), r);
    switch (s.outcome) {
      case Outcome::done:
        if (r.stop) {
          finish(r.stop->frame, r.stop->line);
          continue;
        }
        shown_ = r.end;
        return;
      case Outcome::push:
        frames_.push_back(std::move(*s.child));
        continue;
      case Outcome::ended:
        if (frames_.size() >= 3) {
          // A block of a tight list's item that ends before a blank line and another block:
          // the list turns loose, unless cmark has read that far and kept it tight.
          const Frame& item = frames_[frames_.size() - 2];
          if (item.rule == Rule::item && item.tight && blank_line_before(s.at)) {
            const auto seen = confirmed_.find(item.list);
            if (seen == confirmed_.end() || seen->second <= s.at) {
              frames_.resize(frames_.size() - 3);
              continue;
            }
          }
        }
        end_innermost(s.at);
        continue;
      case Outcome::invalid:
        opaque_.insert(frames_.back().block);
        frames_.pop_back();
        continue;
      case Outcome::redo:
        frames_.resize(s.at);
        continue;
      case Outcome::hold:
        // From now on this call sees the text without its last line.
        limit_ = r.lines.back().start;
        continue;
    }
  }
  // Not settled (a safeguard): the last top-level block is drawn whole from now on.
  if (frames_.size() > 1) opaque_.insert(frames_[1].block);
  frames_.resize(1);
  const Region r = region();
  step(frames_.back(), r);
  shown_ = r.end;
}

bool Stream::blank_line_before(std::size_t line) const {
  if (line == 0 || line > text_.size()) return false;
  const std::size_t prev_end = line - 1;  // its line break
  const std::size_t prev_nl =
      prev_end == 0 ? std::string_view::npos : text_.rfind('\n', prev_end - 1);
  const std::size_t begin = prev_nl == std::string_view::npos ? 0 : prev_nl + 1;
  return text_.substr(begin, prev_end - begin).find_first_not_of(" \t>") == std::string_view::npos;
}

Region Stream::region() const {
  const std::string_view text = text_.substr(0, std::min(limit_, text_.size()));
  const Frame& inner = frames_.back();
  Region r;
  std::size_t pos = inner.anchor;
  bool first = true;
  // A paragraph's later run starts inside a line whose prefix was taken off before.
  const bool inside_line = inner.kind == FrameKind::paragraph && !inner.first_run;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const bool complete = nl != std::string_view::npos;
    const std::size_t end = complete ? nl : text.size();
    std::string_view rest = text.substr(pos, end - pos);
    if (!(first && inside_line)) {
      // A tab among a line's marks and indentation stands for a width that depends on its
      // column, which taking a prefix off would change: the outermost block with a prefix is
      // drawn whole from then on.
      const std::size_t marks = rest.find_first_not_of(" \t>-+*.)0123456789");
      if (rest.substr(0, marks).find('\t') != std::string_view::npos) {
        for (std::size_t g = 1; g < frames_.size(); ++g) {
          if (frames_[g].rule == Rule::none) continue;
          r.end = pos;
          r.stop = Stop{g, pos, false, true, false};
          return r;
        }
      }
      for (std::size_t g = 1; g < frames_.size(); ++g) {
        const Frame& f = frames_[g];
        if (f.rule == Rule::none) continue;
        const Verdict v =
            f.rule == Rule::quote ? quote_rule(rest, complete) : item_rule(f, rest, pos, complete);
        if (v == Verdict::match) continue;
        r.end = pos;
        if (v == Verdict::undecided) return r;
        bool blank_before = false;
        if (!r.lines.empty()) {
          blank_before = r.lines.back().blank;
        } else {
          blank_before = blank_line_before(pos);
        }
        r.stop = Stop{g, pos, v == Verdict::clean, v == Verdict::opaque, blank_before};
        return r;
      }
    }
    // A line being written that holds only prefixes so far ends the region as a line break
    // would (a text cannot end in an empty line), which can lose a line a code block would show:
    // it is held back while lines come before it in the region.
    if (!complete && rest.empty() && end > pos && !r.lines.empty()) {
      r.end = pos;
      return r;
    }
    // The rest of a line after a run's cut is never a blank line, however little it holds.
    const bool blank_line = !(first && inside_line) && blank(rest);
    r.lines.push_back(
        Line{pos, end - rest.size(), r.text.size(), rest.size(), complete, blank_line});
    r.text.append(rest);
    if (!complete) break;
    r.text += '\n';
    pos = nl + 1;
    first = false;
  }
  r.end = text.size();
  return r;
}

Stream::Step Stream::step(Frame& f, const Region& r) {
  switch (f.kind) {
    case FrameKind::flow:
      return step_flow(f, r);
    case FrameKind::list:
      return step_list(f, r);
    case FrameKind::paragraph:
      return step_paragraph(f, r);
    case FrameKind::code:
      return step_code(f, r);
    case FrameKind::table:
      return step_table(f, r);
  }
  return Step();
}

OutlineOptions Stream::options(bool loose) const {
  // Inside a block quote a "[ ]" never makes a checkbox: the renderer looks for it at the start
  // of the whole line, where the quote's ">" stands.
  const bool quoted =
      std::ranges::any_of(frames_, [](const Frame& f) { return f.rule == Rule::quote; });
  return {.loose_first_list = loose, .task_items = !quoted};
}

bool Stream::loosens(const Frame& f, const Region& r, std::size_t line) const {
  if (f.rule != Rule::item || !f.tight || line == 0 || !r.lines[line - 1].blank) return false;
  const auto seen = confirmed_.find(f.list);
  return seen == confirmed_.end() || seen->second <= r.lines[line].start;
}

void Stream::seal_block(Frame& f, const MarkdownBlock& b, const MarkdownBlock& next) {
  const bool tight = tight_paragraph(f, b);
  // The line break a tight paragraph leaves before the next block joins the paragraph's last
  // text, when it ends with text: one text node fewer to create.
  if (tight && !tight_paragraph(f, next) && !f.last_newline) {
    const auto inside = paragraph_inside(b.html, "");
    if (!b.literal && inside && !inside->empty() && inside->back() != '>') {
      f.log.seal(paragraph_entry(std::string(*inside) + "\n", true));
      f.last_newline = true;
      return;
    }
  }
  f.log.seal(flow_entry(f, block_entry(b, tight), tight));
  f.last_newline = !tight;
}

Stream::Step Stream::step_flow(Frame& f, const Region& r) {
  const auto blocks = outline_(r.text, options());
  if (blocks.empty()) {
    f.open = Node();
    return Step();
  }
  const std::size_t k = blocks.size();
  // A block that starts on the line being written after one that may yet take that line in.
  if (k >= 2 && unsettled_line(r, blocks[k - 1].first_line) &&
      !ends_surely(blocks[k - 2], blank_before(r, blocks[k - 1].first_line)))
    return Step::make(Outcome::hold);
  // A table whose delimiter row is still being written takes the line above it from the block
  // before: that block has not ended yet.
  if (k >= 2 && heads_table_on_partial_line(r, blocks[k - 1])) return Step::make(Outcome::hold);
  // A loose list is drawn loose from then on: a line being written makes it so only once its first
  // characters tell that it belongs to the list (not "- -", which may yet be a thematic break).
  if (blocks.back().kind == MarkdownKind::list && !blocks.back().tight && unsettled_tail(r))
    return Step::make(Outcome::hold);
  // A heading whose underline is the line being written: a "-" that may yet open a list item.
  if (blocks.back().kind == MarkdownKind::heading && partial_tail(r) &&
      blocks.back().first_line + 1 < r.lines.size())
    return Step::make(Outcome::hold);
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    // Two blocks of a tight list's item with a blank line between: the list turns loose.
    if (loosens(f, r, blocks[i + 1].first_line))
      return Step::make(Outcome::redo, frames_.size() - 2);
    seal_block(f, blocks[i], blocks[i + 1]);
  }
  const MarkdownBlock& last = blocks.back();
  f.anchor = r.lines[last.first_line].start;
  if (auto child = descend(f, last, r)) return Step::into(std::move(*child));
  const bool tight = tight_paragraph(f, last);
  f.open = flow_entry(f, block_entry(last, tight), tight);
  return Step();
}

bool Stream::may_descend(std::size_t start, const Region& r) {
  if (opaque_.contains(start)) return false;
  // The block took in a line that stopped a frame inside it: a lazy continuation line, which
  // its frame cannot follow.
  if (lazy_ && lazy_->block == start && lazy_->line < r.end) {
    opaque_.insert(start);
    return false;
  }
  return true;
}

std::optional<Frame> Stream::descend(const Frame& f, const MarkdownBlock& b, const Region& r) {
  const Line& line = r.lines[b.first_line];
  const std::size_t start = line.start;
  if (!may_descend(start, r)) return std::nullopt;
  Frame child;
  child.block = start;
  child.anchor = start;
  const std::string_view first = r.line_text(b.first_line);
  switch (b.kind) {
    case MarkdownKind::paragraph: {
      // A paragraph that may open with a link reference definition is drawn whole.
      const std::size_t n = leading_spaces(first);
      if (b.literal || (n < first.size() && first[n] == '[')) return std::nullopt;
      child.kind = FrameKind::paragraph;
      child.tight = tight_paragraph(f, b);
      return child;
    }
    case MarkdownKind::quote:
      child.kind = FrameKind::flow;
      child.rule = Rule::quote;
      return child;
    case MarkdownKind::list: {
      const auto tree = parse_markup(b.html.markup());
      if (tree.empty() || tree.front().is_text) return std::nullopt;
      child.kind = FrameKind::list;
      child.tight = b.tight;
      child.element = tree.front();
      child.element.children.clear();
      // What cmark has read of it as whole lines: a line still being written may change it.
      const std::size_t read =
          r.lines.empty() || r.lines.back().complete ? r.end : r.lines.back().start;
      if (b.tight) confirmed_[start] = std::max(confirmed_[start], read);
      return child;
    }
    case MarkdownKind::code: {
      const auto fence = fence_of(first);
      if (!line.complete || !fence) return std::nullopt;
      const auto tree = parse_markup(b.html.markup());
      const HtmlNode* pre = child_element(tree, "pre");
      const HtmlNode* code = pre ? child_element(pre->children, "code") : nullptr;
      if (!code) return std::nullopt;
      child.kind = FrameKind::code;
      child.fence = fence->c;
      child.fence_length = fence->length;
      child.fence_indent = fence->indent;
      child.element = *code;
      child.element.children.clear();
      child.anchor = line.orig + line.length + 1;
      return child;
    }
    case MarkdownKind::table: {
      if (b.first_line + 1 >= r.lines.size() || !r.lines[b.first_line + 1].complete)
        return std::nullopt;
      const auto tree = parse_markup(b.html.markup());
      const HtmlNode* table = child_element(tree, "table");
      const HtmlNode* head = table ? child_element(table->children, "thead") : nullptr;
      if (!head) return std::nullopt;
      const Line& delimiter = r.lines[b.first_line + 1];
      child.kind = FrameKind::table;
      child.thead = to_node(*head);
      child.header = std::string(first);
      child.delimiter_row = std::string(r.line_text(b.first_line + 1));
      child.anchor = delimiter.orig + delimiter.length + 1;
      return child;
    }
    case MarkdownKind::heading:
    case MarkdownKind::other:
      return std::nullopt;
  }
  return std::nullopt;
}

Stream::Step Stream::step_list(Frame& f, const Region& r) {
  const auto blocks = outline_(r.text, options(!f.tight));
  if (blocks.empty() || blocks.front().kind != MarkdownKind::list ||
      blocks.front().first_line != 0 || blocks.front().items.empty()) {
    if (unsettled_tail(r)) return Step::make(Outcome::hold);
    return f.anchor == f.block ? Step::make(Outcome::redo, frames_.size() - 1)
                               : Step::make(Outcome::invalid);
  }
  const MarkdownBlock& list = blocks.front();
  // A block after the list, or its next item, on the line being written: held back only while
  // its first characters cannot tell whether it is one.
  if ((blocks.size() > 1 && unsettled_line(r, blocks[1].first_line)) ||
      (list.items.size() > 1 && unsettled_line(r, list.items.back().first_line)))
    return Step::make(Outcome::hold);
  // Items of a tight list with a blank line between: it turns loose, every item with it.
  if (f.tight && !list.tight)
    return Step::make(unsettled_tail(r) ? Outcome::hold : Outcome::redo, frames_.size() - 1);
  for (std::size_t i = 0; i + 1 < list.items.size(); ++i)
    f.log.seal(nodes_entry(list.items[i].html.markup()));
  const MarkdownItem& last = list.items.back();
  if (blocks.size() > 1) {
    f.log.seal(nodes_entry(last.html.markup()));
    f.open = Node();
    return Step::make(Outcome::ended, r.lines[blocks[1].first_line].start);
  }
  f.anchor = r.lines[last.first_line].start;
  if (auto child = descend_item(f, last, r)) return Step::into(std::move(*child));
  f.open = nodes_entry(last.html.markup());
  return Step();
}

std::optional<Frame> Stream::descend_item(const Frame& list, const MarkdownItem& item,
                                          const Region& r) {
  const std::size_t start = r.lines[item.first_line].start;
  if (item.task || !may_descend(start, r)) return std::nullopt;
  Frame child;
  const std::string_view first = r.line_text(item.first_line);
  const auto indent = item_indent(first, child);
  // Content that may make it a task item ("[ ] …") only reads as one inside its list, and a list
  // or quote that opens on the item's own line reads its marks by where they stand in the whole
  // line: such an item is drawn whole.
  if (!indent ||
      (std::string_view("[-+*>0123456789").find(first[*indent]) != std::string_view::npos &&
       !opens_paragraph(first.substr(*indent))))
    return std::nullopt;
  // The renderer also finds a task's "[ ]" after form feeds and vertical tabs.
  const std::string_view content = first.substr(*indent);
  if (const auto mark = content.find_first_not_of("\f\v");
      mark != 0 && (mark == std::string_view::npos || content[mark] == '['))
    return std::nullopt;
  child.kind = FrameKind::flow;
  child.rule = Rule::item;
  child.block = start;
  child.anchor = start;
  child.indent = *indent;
  child.marker_line = start;
  child.list = list.block;
  child.tight = list.tight;
  child.last_newline = false;  // after "<li>"
  return child;
}

Stream::Step Stream::step_paragraph(Frame& f, const Region& r) {
  for (std::size_t k = 1; k < r.lines.size(); ++k)
    if (delimiter_row_like(r.line_text(k))) return Step::make(Outcome::invalid);
  std::string prefix = f.first_run ? "" : "a";
  const std::string_view text = r.text;
  const auto run_of = [&](std::string_view run) -> std::optional<Node> {
    const auto blocks = outline_(prefix + std::string(run), options());
    if (blocks.size() != 1 || blocks.front().kind != MarkdownKind::paragraph ||
        blocks.front().literal)
      return std::nullopt;
    const auto inside = paragraph_inside(blocks.front().html, prefix);
    if (!inside) return std::nullopt;
    return nodes_entry(*inside);
  };
  const auto blocks = outline_(prefix + std::string(text), options());
  if (blocks.empty()) {
    f.open = Node();
    return Step();
  }
  if (blocks.front().kind != MarkdownKind::paragraph || blocks.front().literal) {
    // A last line being written may yet leave it a paragraph ("-" before "- item").
    if (unsettled_tail(r)) return Step::make(Outcome::hold);
    // Its first line turned into another kind of block: the frame around it sees the same.
    return f.first_run ? Step::make(Outcome::redo, frames_.size() - 1)
                       : Step::make(Outcome::invalid);
  }
  const auto inside = paragraph_inside(blocks.front().html, prefix);
  if (!inside) return Step::make(Outcome::invalid);
  if (blocks.size() > 1 &&
      ((unsettled_line(r, blocks[1].first_line) && !blank_before(r, blocks[1].first_line)) ||
       heads_table_on_partial_line(r, blocks[1])))
    return Step::make(Outcome::hold);
  if (blocks.size() > 1) {
    f.open = nodes_entry(*inside);
    return Step::make(Outcome::ended, r.lines[blocks[1].first_line].start);
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t cut = paragraph_cut(text.substr(from), kRunLength);
    if (cut == std::string_view::npos) break;
    auto run = run_of(text.substr(from, cut));
    if (!run) return Step::make(Outcome::invalid);
    f.log.seal(std::move(*run));
    from += cut;
    f.anchor = r.orig_at(from);
    f.first_run = false;
    prefix = "a";
  }
  if (from == 0) {
    f.open = nodes_entry(*inside);
    return Step();
  }
  auto open = run_of(text.substr(from));
  if (!open) return Step::make(Outcome::invalid);
  f.open = std::move(*open);
  return Step();
}

Stream::Step Stream::step_code(Frame& f, const Region& r) {
  f.open = Node();
  for (std::size_t k = 0; k < r.lines.size(); ++k) {
    const Line& line = r.lines[k];
    std::string_view s = r.line_text(k);
    if (closing_fence(f, s)) {
      // A fence still being written may yet turn into code ("``` x"): held back until it ends.
      if (!line.complete) return Step::make(Outcome::hold);
      return Step::make(Outcome::ended, line.orig + line.length + 1);
    }
    const std::size_t strip = std::min(leading_spaces(s), f.fence_indent);
    if (strip < f.fence_indent && strip < s.size() && s[strip] == '\t')
      return Step::make(Outcome::invalid);
    s.remove_prefix(strip);
    if (!line.complete) {
      // A line being written is a line of code once it holds anything, even only the prefixes
      // the region took off.
      if (line.orig + line.length > line.start) f.open = code_line(s);
      return Step();
    }
    f.log.seal(code_line(s));
    f.anchor = line.orig + line.length + 1;
  }
  return Step();
}

Stream::Step Stream::step_table(Frame& f, const Region& r) {
  const auto blocks = outline_(f.header + "\n" + f.delimiter_row + "\n" + r.text, options());
  if (blocks.empty() || blocks.front().kind != MarkdownKind::table ||
      blocks.front().first_line != 0)
    return Step::make(unsettled_tail(r) ? Outcome::hold : Outcome::invalid);
  const auto tree = parse_markup(blocks.front().html.markup());
  const HtmlNode* table = child_element(tree, "table");
  const HtmlNode* body = table ? child_element(table->children, "tbody") : nullptr;
  std::vector<const HtmlNode*> rows;
  if (body)
    for (const auto& c : body->children)
      if (!c.is_text && c.value == "tr") rows.push_back(&c);
  const auto markups = row_markups(blocks.front().html.markup());
  if (rows.size() > r.lines.size() || markups.size() != rows.size())
    return Step::make(Outcome::invalid);
  const auto row = [&](std::size_t k) { return table_row(*rows[k], markups[k]); };
  if (blocks.size() > 1 && blocks[1].first_line >= 2 &&
      unsettled_line(r, blocks[1].first_line - 2) && !blank_before(r, blocks[1].first_line - 2))
    return Step::make(Outcome::hold);
  f.open = Node();
  if (blocks.size() > 1) {
    for (std::size_t k = 0; k < rows.size(); ++k) f.log.seal(row(k));
    const std::size_t next = blocks[1].first_line;
    return Step::make(Outcome::ended, next >= 2 ? r.lines[next - 2].start : r.end);
  }
  if (rows.empty()) return {};
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) f.log.seal(row(k));
  f.anchor = r.lines[rows.size() - 1].start;
  f.open = row(rows.size() - 1);
  return Step();
}

namespace stream_parts {

void seal_child(Frame& parent, Node entry, bool tight) {
  parent.open = Node();
  if (parent.kind == FrameKind::flow) {
    parent.log.seal(flow_entry(parent, std::move(entry), tight));
    parent.last_newline = !tight;
  } else {
    parent.log.seal(std::move(entry));
  }
}

std::vector<Node> with_children(std::vector<Node> before, const Frame& f) {
  auto kids = f.log.children(f.open);
  before.insert(before.end(), std::make_move_iterator(kids.begin()),
                std::make_move_iterator(kids.end()));
  return before;
}

// The entry a frame's block makes in the frame around it.
Node compose(const Frame& f) {
  switch (f.kind) {
    case FrameKind::flow:
      if (f.rule == Rule::quote)
        return fragment({h("blockquote").children(with_children({text("\n")}, f)), text("\n")});
      if (f.rule == Rule::item)
        return fragment({h("li").children(with_children({}, f)), text("\n")});
      return fragment(with_children({}, f));
    case FrameKind::list: {
      El list = element_of(f.element);
      list.children(with_children({text("\n")}, f));
      return fragment({Node(std::move(list)), text("\n")});
    }
    case FrameKind::paragraph:
      if (f.tight) return fragment(with_children({}, f));
      return fragment({h("p").children(with_children({}, f)), text("\n")});
    case FrameKind::code: {
      El code = element_of(f.element);
      code.children(with_children({}, f));
      return fragment({h("pre").child(Node(std::move(code))), text("\n")});
    }
    case FrameKind::table: {
      std::vector<Node> parts{text("\n"), f.thead, text("\n")};
      if (f.log.size() > 0 || f.open) {
        parts.push_back(h("tbody").children(with_children({text("\n")}, f)));
        parts.push_back(text("\n"));
      }
      return fragment({h("table").children(std::move(parts)), text("\n")});
    }
  }
  return Node();
}

}  // namespace stream_parts

void Stream::end_innermost(std::size_t next) {
  Frame child = std::move(frames_.back());
  frames_.pop_back();
  seal_child(frames_.back(), compose(child), tight_run(child));
  frames_.back().anchor = next;
}

void Stream::finish(std::size_t frame, std::size_t line) {
  while (frames_.size() > frame) {
    Frame child = std::move(frames_.back());
    frames_.pop_back();
    seal_child(frames_.back(), compose(child), tight_run(child));
  }
  frames_.back().anchor = line;
}

std::vector<Node> Stream::compose_all() {
  Node entry;
  bool tight = false;
  for (std::size_t i = frames_.size(); i-- > 1;) {
    Frame& f = frames_[i];
    if (i + 1 < frames_.size())
      f.open =
          f.kind == FrameKind::flow ? flow_entry(f, std::move(entry), tight) : std::move(entry);
    entry = compose(f);
    tight = tight_run(f);
  }
  Frame& root = frames_.front();
  if (frames_.size() > 1) root.open = std::move(entry);
  return root.log.children(root.open);
}

}  // namespace tarno::reactive::detail::md

namespace tarno::reactive {

MarkdownStream::MarkdownStream(MarkdownOutliner outline)
    : stream_(std::make_unique<detail::md::Stream>(outline)) {}

MarkdownStream::~MarkdownStream() = default;

std::vector<Node> MarkdownStream::nodes(std::string_view text) {
  return stream_->nodes(text);
}

std::size_t MarkdownStream::shown() const {
  return stream_->shown();
}

}  // namespace tarno::reactive
