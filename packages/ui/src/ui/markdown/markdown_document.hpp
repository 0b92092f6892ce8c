#pragma once

// The renderer's own steps, shared by render_markdown and the streamed reply so that both draw a
// text with one parser, one transformation and one HTML writer: parse with CommonMark plus
// tables, strikethrough and task lists; make the tree safe; write HTML.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct cmark_node;
struct cmark_parser;

namespace tarno::ui::markdown {

struct MarkdownDocument {
  struct ParserFree {
    void operator()(cmark_parser* p) const;
  };
  struct NodeFree {
    void operator()(cmark_node* n) const;
  };
  std::unique_ptr<cmark_parser, ParserFree> parser;
  std::unique_ptr<cmark_node, NodeFree> root;
};

// The link reference definitions a parse read, as the parser holds them (label, destination and
// title, a label defined twice counted twice): `hash` changes when any of them does.
struct Definitions {
  std::size_t count = 0;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  bool operator==(const Definitions&) const = default;
};

// One link reference definition as the parser holds it: the label case folded, its white space
// collapsed; the destination and the title with their escapes and entities read.
struct Definition {
  std::string label;
  std::string url;
  std::string title;
  bool operator==(const Definition&) const = default;
};

// What a parse reads that reads `read` and then, after it in the text, `then`.
Definitions followed_by(Definitions read, std::span<const Definition> then);

// `parts` are fed in order as one text (the parser reads a line split between two parts whole).
// With `definitions`, the definitions the parser read are told there; with `listed`, each of
// them, in the order of the text.
MarkdownDocument parse_markdown(std::span<const std::string_view> parts,
                                Definitions* definitions = nullptr,
                                std::vector<Definition>* listed = nullptr);

// Raw HTML becomes text with the same content; links and images get a safe destination; a remote
// image becomes a link holding its description. A top-level block stays one top-level block.
void make_safe(cmark_node* root);

// The HTML writer's markup for `node` (the document or one of its blocks) after make_safe.
std::string markup_of(const MarkdownDocument& document, cmark_node* node);

}  // namespace tarno::ui::markdown
