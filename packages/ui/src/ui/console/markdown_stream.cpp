#include "ui/console/markdown_stream.hpp"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "reactive/markup_nodes.hpp"
#include "reactive/safe_html.hpp"
#include "ui/console/held_line.hpp"
#include "ui/console/markdown_document.hpp"
#include "ui/console/stand_in.hpp"

namespace tarno::ui::console {
namespace {

using reactive::Node;

// Ends whatever a stretch of settled text (which ends a line) leaves open, as the line after it
// did in the reply: a thematic break at the margin closes any block or container, and takes no
// blank line into an open code block in a list item as a blank line would. The break is one
// block of its own; the blank line after it starts the next stretch afresh.
constexpr std::string_view kClose = "***\n\n";

std::uint64_t fnv(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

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
  if (pending > 0 && out.empty()) out.push_back({nullptr, blocks.size() - pending, pending});
  else if (pending > 0) out.back().blocks += pending;
  return out;
}

std::vector<Node> nodes_of(std::string markup) {
  return reactive::markup_nodes(reactive::SafeHtml::trusted(std::move(markup)));
}

}  // namespace

struct MarkdownStream::State {
  struct Settled {
    std::size_t begin = 0;  // in the text: where its source starts (after the unit before it)
    std::size_t end = 0;    // where the next unit's source starts
    std::size_t blocks = 0;
    bool refers = false;  // its source may use a link reference
    std::vector<Node> nodes;
  };
  struct Open {
    std::size_t begin = 0;  // where its first block's line starts
    std::size_t blocks = 0;
    reactive::MarkupNodes view;
  };

  std::string text;
  std::size_t shown = 0;
  std::size_t region = 0;  // where the first unit that is not settled starts
  std::vector<Settled> settled;
  std::vector<Open> open;
  std::vector<StandIn> stand_ins;  // in the region, in the order of the text
  std::size_t paragraph_tried = 0;
  // The settled stretches that may define link references, each followed by kClose: the
  // renderer reads definitions from anywhere in the text, so each render starts with them.
  std::string definitions;
  std::size_t definition_blocks = 0;
  std::size_t definition_lines = 0;
  std::uint64_t definitions_hash = fnv("");
  // The definitions the settled units and the stand-ins were drawn with: those of the settled
  // text and, when it may hold some, the region's text.
  std::uint64_t references = fnv("");
  bool any_refers = false;

  // Which definitions a render of the region reads: the settled text's, and the region's own
  // when it may hold some.
  std::uint64_t references_of(std::string_view region_text) const {
    return definitions_hash ^ (may_define(region_text) ? fnv(region_text) * 31 : 0);
  }
  void draw();
  bool draw_region(std::string_view shown_text, bool stand_in);
  void settle(std::string_view region_text, const std::vector<std::size_t>& begins,
              std::size_t count);
  void redraw_references(std::string_view region_text);
};

void MarkdownStream::State::draw() {
  const std::string_view shown_text = std::string_view(text).substr(0, shown);
  const std::string_view region_text = shown_text.substr(region);
  // A definition that changed may change how a stand-in's text renders: those that may use one
  // are read again.
  if (references_of(region_text) != references) std::erase_if(stand_ins, [](const StandIn& s) { return s.refers; });
  if (!draw_region(shown_text, true)) {
    stand_ins.clear();
    draw_region(shown_text, false);
  }
  redraw_references(shown_text.substr(region));
}

// Renders the region: the units that are not settled. With stand-ins, false when one of them
// is not where it was left (nothing is drawn then).
bool MarkdownStream::State::draw_region(std::string_view shown_text, bool stand_in) {
  const std::string_view region_text = shown_text.substr(region);
  RegionLines lines;
  const std::string read =
      stand_in_text(region_text, region, stand_in ? stand_ins : std::vector<StandIn>{}, lines);
  const std::string_view parts[] = {definitions, read};
  MarkdownDocument document = parse_markdown(parts);
  const Places places{region, definition_lines, &lines};
  auto blocks = top_level(document.root.get());
  const std::vector<Unit> units = units_of(blocks, definition_blocks);
  // Lines before make_safe: a block it replaces has none.
  std::vector<std::size_t> begins;
  begins.reserve(units.size());
  for (const Unit& u : units)
    begins.push_back(u.line_holder ? lines.starts[places.line(u.line_holder)] : 0);
  make_safe(document.root.get());
  if (stand_in && !put_back(document.root.get(), places, shown_text, stand_ins)) return false;
  blocks = top_level(document.root.get());
  find_closed_paragraphs(document.root.get(), places, shown_text, document, stand_ins);

  std::vector<Open> now;
  now.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    std::string markup;
    for (std::size_t b = u.first; b < u.first + u.blocks; ++b) {
      cmark_node* block = blocks[b];
      std::string written = markup_of(document, block);
      // The rows or items kept for a table or a list take the place of its placeholder; then
      // those that became closed are kept too, from the block as written.
      if (is_table(block)) {
        const StandIn* rows = stand_in ? rows_of(block, places, stand_ins) : nullptr;
        markup += rows ? with_rows(written, *rows) : written;
        find_table_rows(block, written, places, shown_text, stand_ins);
      } else if (cmark_node_get_type(block) == CMARK_NODE_LIST) {
        const StandIn* items = stand_in ? items_of(block, places, stand_ins) : nullptr;
        if (items) {
          auto with = with_items(document, block, written, *items);
          if (!with) return false;
          markup += *with;
        } else {
          markup += written;
        }
        find_list_items(block, document, places, shown_text, stand_ins);
      } else {
        markup += written;
      }
    }
    Open o;
    o.begin = region + begins[i];
    o.blocks = u.blocks;
    const auto same = std::ranges::find(open, o.begin, &Open::begin);
    if (same != open.end()) o.view = std::move(same->view);
    o.view.update(reactive::SafeHtml::trusted(std::move(markup)));
    now.push_back(std::move(o));
  }
  open = std::move(now);
  if (!units.empty() && units.back().blocks == 1 &&
      cmark_node_get_type(blocks[units.back().first]) == CMARK_NODE_PARAGRAPH)
    find_paragraph_start(blocks[units.back().first], places, shown_text, definitions,
                         definition_blocks, paragraph_tried, stand_ins);

  // A unit whose first line is whole was begun by lines no later text changes: every unit
  // before it is closed, and stays as it is drawn.
  std::size_t next = open.size();
  while (next > 1 && begins[next - 1] >= lines.starts.back()) --next;
  if (next > 1) settle(region_text, begins, next - 1);
  return true;
}

void MarkdownStream::State::settle(std::string_view region_text,
                                   const std::vector<std::size_t>& begins, std::size_t count) {
  bool defines = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i == 0 ? 0 : begins[i];
    const std::string_view source = region_text.substr(from, begins[i + 1] - from);
    Settled d;
    d.begin = region + from;
    d.end = region + begins[i + 1];
    d.blocks = open[i].blocks;
    d.refers = may_refer(source);
    d.nodes = open[i].view.nodes();
    any_refers = any_refers || d.refers;
    if (may_define(source)) {
      definitions.append(source).append(kClose);
      defines = true;
    }
    settled.push_back(std::move(d));
  }
  open.erase(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(count));
  region += begins[count];
  std::erase_if(stand_ins, [&](const StandIn& s) { return s.from < region; });
  if (!defines) return;
  const std::string_view parts[] = {definitions};
  const MarkdownDocument document = parse_markdown(parts);
  definition_blocks = top_level(document.root.get()).size();
  definition_lines = line_starts(definitions).size() - 1;
  definitions_hash = fnv(definitions);
}

// A definition that arrived after a settled unit that uses it changes how that unit renders: the
// settled units that may use one are rendered again, with every definition the text holds.
void MarkdownStream::State::redraw_references(std::string_view region_text) {
  const std::uint64_t now = references_of(region_text);
  if (now == references) return;
  references = now;
  if (!any_refers) return;
  std::vector<std::string_view> parts{definitions};
  std::vector<Settled*> redrawn;
  for (Settled& d : settled) {
    if (!d.refers) continue;
    parts.push_back(std::string_view(text).substr(d.begin, d.end - d.begin));
    parts.push_back(kClose);
    redrawn.push_back(&d);
  }
  if (may_define(region_text)) parts.push_back(region_text);
  MarkdownDocument document = parse_markdown(parts);
  make_safe(document.root.get());
  const auto blocks = top_level(document.root.get());
  std::size_t at = definition_blocks;
  for (Settled* d : redrawn) {
    if (at + d->blocks > blocks.size()) break;
    std::string markup;
    for (std::size_t b = at; b < at + d->blocks; ++b) markup += markup_of(document, blocks[b]);
    d->nodes = nodes_of(std::move(markup));
    at += d->blocks + 1;
  }
}

MarkdownStream::MarkdownStream() : state_(std::make_unique<State>()) {}
MarkdownStream::~MarkdownStream() = default;

std::vector<Node> MarkdownStream::nodes(std::string_view text) {
  if (!text.starts_with(state_->text)) *state_ = State{};
  State& s = *state_;
  s.text.append(text.substr(s.text.size()));
  s.shown = std::max(held_line_start(whole_characters(text)), s.region);
  s.draw();
  std::vector<Node> out;
  for (const auto& d : s.settled) out.insert(out.end(), d.nodes.begin(), d.nodes.end());
  for (const auto& o : s.open) out.insert(out.end(), o.view.nodes().begin(), o.view.nodes().end());
  return out;
}

std::size_t MarkdownStream::shown() const {
  return state_->shown;
}

}  // namespace tarno::ui::console
