#include "ui/markdown/markdown_stream.hpp"

#include <cmark-gfm.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "reactive/chunked_children.hpp"
#include "reactive/markup_nodes.hpp"
#include "reactive/safe_html.hpp"
#include "ui/markdown/held_line.hpp"
#include "ui/markdown/kept_children.hpp"
#include "ui/markdown/markdown_document.hpp"
#include "ui/markdown/paragraph_stand_ins.hpp"
#include "ui/markdown/stand_in.hpp"
#include "ui/markdown/written_definitions.hpp"

namespace tarno::ui::markdown {
namespace {

using reactive::Node;

// Ends whatever a stretch of settled text (which ends a line) leaves open, as the line after it
// did in the reply: a thematic break at the margin closes any block or container, and takes no
// blank line into an open code block in a list item as a blank line would. The break is one
// block of its own; the blank line after it starts the next stretch afresh.
constexpr std::string_view kClose = "***\n\n";

std::vector<cmark_node*> top_level(cmark_node* root) {
  std::vector<cmark_node*> out;
  for (cmark_node* n = cmark_node_first_child(root); n; n = cmark_node_next(n)) out.push_back(n);
  return out;
}

// Top-level blocks that are drawn and settled together: one block, with any blocks before it that
// the parser gives no line (a paragraph whose last lines became a table keeps its first line only
// on the table, and the two are one).
struct Unit {
  cmark_node* line_holder = nullptr;  // the block whose line is the unit's; null: the first line
  std::size_t first = 0;
  std::size_t blocks = 0;
};

std::vector<Unit> units_of(const std::vector<cmark_node*>& blocks, std::size_t skip) {
  std::vector<Unit> out;
  std::size_t pending = 0;
  for (std::size_t i = skip; i < blocks.size(); ++i) {
    if (cmark_node_get_start_line(blocks[i]) <= 0) {
      ++pending;
      continue;
    }
    out.push_back({blocks[i], i - pending, pending + 1});
    pending = 0;
  }
  if (pending > 0 && out.empty())
    out.push_back({nullptr, blocks.size() - pending, pending});
  else if (pending > 0)
    out.back().blocks += pending;
  return out;
}

// Whether a text node under `root` holds a bracket: where a reference could have been looked up
// and not found.
bool leaves_brackets(cmark_node* root) {
  bool found = false;
  cmark_iter* iter = cmark_iter_new(root);
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE && !found;
       ev = cmark_iter_next(iter)) {
    cmark_node* n = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(n) != CMARK_NODE_TEXT) continue;
    const char* literal = cmark_node_get_literal(n);
    found = literal && std::string_view(literal).find_first_of("[]") != std::string_view::npos;
  }
  cmark_iter_free(iter);
  return found;
}

}  // namespace

struct MarkdownStream::State {
  struct Settled {
    std::size_t begin = 0;  // in the text: where its source starts (after the unit before it)
    std::size_t end = 0;    // where the next unit's source starts
    std::size_t blocks = 0;
    bool refers = false;         // its source may use a link reference
    std::size_t node_begin = 0;  // its nodes in settled_nodes
    std::size_t node_count = 0;
  };
  struct Open {
    std::size_t begin = 0;  // where its first block's line starts
    std::size_t blocks = 0;
    reactive::MarkupNodes view;
    reactive::ChunkedChildren chunks;  // the children of its last block's container
    std::vector<Node> nodes;           // as drawn: the view's, kept children in place
  };
  enum class Drawn : std::uint8_t { yes, definitions_changed, not_found };

  std::string text;
  // Where `text`'s lines start: a lone '\r' ends a line until a '\n' joins it.
  std::vector<std::size_t> line_starts{0};
  std::size_t shown = 0;
  std::size_t region = 0;       // where the first unit that is not settled starts
  std::size_t region_line = 0;  // and which line that is
  std::vector<Settled> settled;
  std::vector<Node> settled_nodes;
  std::vector<Open> open;
  std::vector<StandIn> stand_ins;  // in the region, in the order of the text
  Definitions stand_ins_read;      // the definitions the stand-ins were last drawn with
  std::size_t paragraph_tried = 0;
  // The definitions the settled text holds (written_definitions.hpp), each stretch's followed by
  // a blank line, or the stretch itself followed by kClose: the renderer reads definitions from
  // anywhere in the text, so a render of the region that may use one starts with them.
  std::string definitions;
  std::size_t definition_blocks = 0;
  std::size_t definition_lines = 0;
  Definitions settled_read;                 // what a parse of `definitions` reads
  std::vector<std::string> settled_labels;  // the labels they define, sorted
  bool region_refers = false;               // the region has needed them since it last moved
  Definitions references;                   // the definitions the settled units were drawn with
  bool any_refers = false;
  reactive::ChunkedChildren top;
  std::size_t top_same = 0;  // settled nodes placed as they are by the last call

  void append(std::string_view added);
  void draw();
  Drawn draw_region(std::string_view shown_text, bool use_stand_ins, Definitions& read);
  MarkdownDocument parse_region(std::string_view read_text, Definitions& read, bool& after);
  void settle(const std::vector<std::size_t>& begins, std::size_t count);
  void redraw_references(std::string_view region_text, const Definitions& read);
};

void MarkdownStream::State::append(std::string_view added) {
  std::size_t at = text.size();
  text.append(added);
  // A '\r' that ended the text and the '\n' after it are one line end.
  if (at > 0 && text[at - 1] == '\r' && at < text.size() && text[at] == '\n') {
    line_starts.back() = at + 1;
    ++at;
  }
  for (at = text.find_first_of("\r\n", at); at != std::string::npos;
       at = text.find_first_of("\r\n", at)) {
    at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    line_starts.push_back(at);
  }
}

void MarkdownStream::State::draw() {
  const std::string_view shown_text = std::string_view(text).substr(0, shown);
  Definitions read;
  Drawn drawn = draw_region(shown_text, true, read);
  if (drawn == Drawn::definitions_changed) {
    // A definition that changed may change how a stand-in's text renders: those that may use one
    // are read again.
    std::erase_if(stand_ins, [](const StandIn& s) { return s.refers; });
    drawn = draw_region(shown_text, true, read);
  }
  if (drawn != Drawn::yes) {
    stand_ins.clear();
    draw_region(shown_text, false, read);
  }
  stand_ins_read = read;
  redraw_references(shown_text.substr(region), read);
}

// Renders the region: the units that are not settled.
MarkdownStream::State::Drawn MarkdownStream::State::draw_region(std::string_view shown_text,
                                                                bool use_stand_ins,
                                                                Definitions& read) {
  const std::string_view region_text = shown_text.substr(region);
  auto last_line = std::ranges::upper_bound(line_starts, shown_text.size()) - 1;
  // A '\r' that ends the text may yet be joined by a '\n': its line is not whole yet.
  if (shown_text.ends_with('\r') && *last_line == shown_text.size() &&
      last_line - line_starts.begin() > static_cast<std::ptrdiff_t>(region_line))
    --last_line;
  RegionLines lines;
  lines.starts = std::span<const std::size_t>(
      line_starts.begin() + static_cast<std::ptrdiff_t>(region_line), last_line + 1);
  static const std::vector<StandIn> kNone;
  const std::string read_text =
      stand_in_text(region_text, region, use_stand_ins ? stand_ins : kNone, lines);
  bool after_definitions = false;
  MarkdownDocument document = parse_region(read_text, read, after_definitions);
  if (use_stand_ins && read != stand_ins_read &&
      std::ranges::any_of(stand_ins, [](const StandIn& s) { return s.refers; }))
    return Drawn::definitions_changed;
  const Places places{after_definitions ? definition_lines : 0, &lines};
  auto blocks = top_level(document.root.get());
  const std::vector<Unit> units = units_of(blocks, after_definitions ? definition_blocks : 0);
  // Lines before make_safe: a block it replaces has none.
  std::vector<std::size_t> begins;
  begins.reserve(units.size());
  for (const Unit& u : units)
    begins.push_back(u.line_holder ? places.line_start(u.line_holder) : region);
  make_safe(document.root.get());
  if (use_stand_ins && !put_back(document.root.get(), places, shown_text, stand_ins))
    return Drawn::not_found;
  blocks = top_level(document.root.get());
  // The last block of a unit holds what a stand-in kept, in place of its placeholder: a block
  // before it, one the parser gave no line, is drawn as it is and keeps nothing.
  for (const Unit& u : units)
    for (std::size_t b = u.first; use_stand_ins && b + 1 < u.first + u.blocks; ++b)
      if (kept_of(blocks[b], places, stand_ins)) return Drawn::not_found;
  find_closed_paragraphs(document.root.get(), places, shown_text, document, stand_ins);

  std::vector<Open> now;
  now.reserve(units.size());
  std::vector<Node> rest;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    std::string markup;
    for (std::size_t b = u.first; b < u.first + u.blocks; ++b)
      markup += markup_of(document, blocks[b]);
    Open o;
    o.begin = begins[i];
    o.blocks = u.blocks;
    const auto same = std::ranges::find(open, o.begin, &Open::begin);
    if (same != open.end()) {
      o.view = std::move(same->view);
      o.chunks = std::move(same->chunks);
    }
    o.view.update(reactive::SafeHtml::trusted(std::move(markup)));
    cmark_node* last = blocks[u.first + u.blocks - 1];
    StandIn* kept = use_stand_ins ? kept_of(last, places, stand_ins) : nullptr;
    auto drawn = with_kept(last, o.view.nodes(), kept, o.chunks, rest);
    if (!drawn) return Drawn::not_found;
    o.nodes = std::move(*drawn);
    take_closed(last, places, shown_text, rest, stand_ins);
    now.push_back(std::move(o));
  }
  open = std::move(now);
  if (!units.empty() && units.back().blocks == 1 &&
      cmark_node_get_type(blocks[units.back().first]) == CMARK_NODE_PARAGRAPH)
    find_paragraph_start(blocks[units.back().first], places, shown_text, definitions,
                         paragraph_tried, stand_ins);

  // A unit whose first line is whole was begun by lines no later text changes: every unit
  // before it is closed, and stays as it is drawn.
  std::size_t next = open.size();
  while (next > 1 && begins[next - 1] >= lines.starts.back()) --next;
  if (next > 1) settle(begins, next - 1);
  return Drawn::yes;
}

// The region's parse, after the settled text's definitions only when it may use one. The parser
// looks a reference up only for brackets that no inline link took, and leaves them as text when
// it finds none: a parse of the region alone that leaves no bracket as text, and defines no label
// the settled text does (whose definition would come first and win), is the same.
MarkdownDocument MarkdownStream::State::parse_region(std::string_view read_text, Definitions& read,
                                                     bool& after) {
  after = true;
  if (!definitions.empty() && !region_refers) {
    const std::string_view alone[] = {read_text};
    std::vector<Definition> own;
    MarkdownDocument document = parse_markdown(alone, nullptr, &own);
    const bool settled_label = std::ranges::any_of(own, [&](const Definition& d) {
      return std::ranges::binary_search(settled_labels, d.label);
    });
    if (!settled_label && (!may_refer(read_text) || !leaves_brackets(document.root.get()))) {
      read = followed_by(settled_read, own);
      after = false;
      return document;
    }
    region_refers = true;
  }
  const std::string_view parts[] = {definitions, read_text};
  return parse_markdown(parts, &read);
}

void MarkdownStream::State::settle(const std::vector<std::size_t>& begins, std::size_t count) {
  bool defines = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i == 0 ? region : begins[i];
    const std::string_view source = std::string_view(text).substr(from, begins[i + 1] - from);
    Settled d;
    d.begin = from;
    d.end = begins[i + 1];
    d.blocks = open[i].blocks;
    d.refers = may_refer(source);
    d.node_begin = settled_nodes.size();
    d.node_count = open[i].nodes.size();
    settled_nodes.insert(settled_nodes.end(), open[i].nodes.begin(), open[i].nodes.end());
    any_refers = any_refers || d.refers;
    // Only the definitions the parser reads in a stretch are read before every render; the
    // stretch itself when they cannot be written apart.
    if (may_define(source)) {
      if (const std::optional<std::string> written = written_definitions(source); !written) {
        definitions.append(source).append(kClose);
        defines = true;
      } else if (!written->empty()) {
        // A blank line ends their paragraph: what follows starts afresh.
        definitions.append(*written).append("\n");
        defines = true;
      }
    }
    settled.push_back(d);
  }
  open.erase(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(count));
  region = begins[count];
  region_line = static_cast<std::size_t>(std::ranges::upper_bound(line_starts, region) -
                                         line_starts.begin()) -
                1;
  std::erase_if(stand_ins, [&](const StandIn& s) { return s.from < region; });
  region_refers = false;
  if (!defines) return;
  const std::string_view parts[] = {definitions};
  std::vector<Definition> listed;
  const MarkdownDocument document = parse_markdown(parts, &settled_read, &listed);
  definition_blocks = top_level(document.root.get()).size();
  definition_lines = line_ends_in(definitions);
  settled_labels.clear();
  for (Definition& d : listed) settled_labels.push_back(std::move(d.label));
  std::ranges::sort(settled_labels);
}

// A definition that arrived after a settled unit that uses it changes how that unit renders: the
// settled units that may use one are rendered again, with every definition the text holds.
void MarkdownStream::State::redraw_references(std::string_view region_text,
                                              const Definitions& read) {
  if (read == references) return;
  references = read;
  if (!any_refers) return;
  std::vector<std::string_view> parts{definitions};
  std::vector<Settled*> redrawn;
  for (Settled& d : settled) {
    if (!d.refers) continue;
    parts.push_back(std::string_view(text).substr(d.begin, d.end - d.begin));
    parts.push_back(kClose);
    redrawn.push_back(&d);
  }
  if (redrawn.empty()) return;
  if (read.count > settled_read.count) parts.push_back(region_text);
  MarkdownDocument document = parse_markdown(parts);
  make_safe(document.root.get());
  const auto blocks = top_level(document.root.get());
  std::vector<std::vector<Node>> drawn(settled.size());
  std::size_t at = definition_blocks;
  for (Settled* d : redrawn) {
    if (at + d->blocks > blocks.size()) break;
    std::string markup;
    for (std::size_t b = at; b < at + d->blocks; ++b) markup += markup_of(document, blocks[b]);
    drawn[static_cast<std::size_t>(d - settled.data())] =
        reactive::markup_nodes(reactive::SafeHtml::trusted(std::move(markup)));
    at += d->blocks + 1;
  }
  // The settled nodes from the first unit drawn again on, each unit's own or its new ones.
  const std::size_t first = static_cast<std::size_t>(redrawn.front() - settled.data());
  std::vector<Node> nodes(
      settled_nodes.begin(),
      settled_nodes.begin() + static_cast<std::ptrdiff_t>(settled[first].node_begin));
  for (std::size_t i = first; i < settled.size(); ++i) {
    Settled& d = settled[i];
    const auto own = std::span(settled_nodes).subspan(d.node_begin, d.node_count);
    const bool again = d.refers && !drawn[i].empty();
    d.node_begin = nodes.size();
    if (again) {
      nodes.insert(nodes.end(), drawn[i].begin(), drawn[i].end());
    } else {
      nodes.insert(nodes.end(), own.begin(), own.end());
    }
    d.node_count = nodes.size() - d.node_begin;
  }
  top_same = std::min(top_same, settled[first].node_begin);
  settled_nodes = std::move(nodes);
}

MarkdownStream::MarkdownStream() : state_(std::make_unique<State>()) {}
MarkdownStream::~MarkdownStream() = default;

std::vector<Node> MarkdownStream::nodes(std::string_view text, bool appended) {
  if (text.size() < state_->text.size() || (!appended && !text.starts_with(state_->text)))
    *state_ = State{};
  State& s = *state_;
  s.append(text.substr(s.text.size()));
  s.shown = std::max(held_line_start(whole_characters(s.text)), s.region);
  s.top_same = s.settled_nodes.size();
  s.draw();
  std::vector<Node> open_nodes;
  for (const auto& o : s.open) open_nodes.insert(open_nodes.end(), o.nodes.begin(), o.nodes.end());
  return s.top.place(s.settled_nodes, open_nodes, s.top_same);
}

std::size_t MarkdownStream::shown() const {
  return state_->shown;
}

}  // namespace tarno::ui::markdown
