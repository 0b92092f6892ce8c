/*
 * Turns Markdown into HTML in three steps that share one document: parse it with cmark-gfm,
 * rewrite the tree in place, then write markup from the tree. Link reference definitions are
 * gathered on the way by a postprocess hook, which the library runs while it finishes a parse. The
 * hook takes no argument for its results, so it reports through two thread-local pointers that are
 * set only around that finishing call.
 */
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include "ui/markdown/markdown_document.hpp"
// The parser's own record of the definitions it read (installed with the library for its
// extensions): read as the parse finishes, before the parser lets it go.
#include <cmark-gfm/parser.h>
#include <cmark-gfm/references.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/console/text_case.hpp"
#include "ui/console/util.hpp"
#include "ui/markdown/markdown.hpp"

namespace tarno::ui::markdown {
namespace {

bool is_remote(std::string_view url) {
  std::string compact;
  // Spaces and control characters are dropped before the prefix test, so "ht\ttp:" still counts as
  // remote. The cast keeps bytes from 0x80 up, which would compare as negative where char is
  // signed.
  for (char c : url)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) compact.push_back(c);
  const std::string lower = console::ascii_lower(compact);
  return lower.starts_with("http:") || lower.starts_with("https:") || lower.starts_with("//") ||
         lower.starts_with("\\\\");
}

cmark_node* text_node(const char* literal) {
  cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(text, literal ? literal : "");
  return text;
}

// Where the extension below tells the definitions of the parse under way on this thread.
thread_local Definitions* g_definitions = nullptr;
thread_local std::vector<Definition>* g_listed = nullptr;

// FNV-1a over the field's bytes. The closing 0xff, a byte valid UTF-8 does not contain, keeps "ab"
// then "c" from hashing like "a" then "bc".
std::uint64_t mix(std::uint64_t h, std::string_view field) {
  for (const char c : field) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return (h ^ 0xff) * 0x100000001b3ULL;  // where the field ends
}

// The hash is chained, so it depends on the order of the definitions as well as on their content.
void add_definition(Definitions& read, std::string_view label, std::string_view url,
                    std::string_view title) {
  ++read.count;
  read.hash = mix(mix(mix(read.hash, label), url), title);
}

// The view borrows the parser's memory: copy or hash it before the parse finishes.
std::string_view chunk_text(const cmark_chunk& chunk) {
  return {reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.len)};
}

// Runs once the parser has read every block and inline, while its definitions are still held.
cmark_node* read_definitions(cmark_syntax_extension*, cmark_parser* parser, cmark_node*) {
  if (!parser->refmap) return nullptr;
  // The parser holds the last definition read first.
  std::vector<const cmark_reference*> refs;
  for (cmark_map_entry* e = parser->refmap->refs; e; e = e->next)
    refs.push_back(reinterpret_cast<const cmark_reference*>(e));
  Definitions d;
  // Walked backwards to restore the order of the text, which the chained hash and the listed
  // result both depend on.
  for (auto r = refs.rbegin(); r != refs.rend(); ++r) {
    const std::string_view label = reinterpret_cast<const char*>((*r)->entry.label);
    add_definition(d, label, chunk_text((*r)->url), chunk_text((*r)->title));
    if (g_listed)
      g_listed->push_back({std::string(label), std::string(chunk_text((*r)->url)),
                           std::string(chunk_text((*r)->title))});
  }
  if (g_definitions) *g_definitions = d;
  // Null tells the library to keep the tree it has.
  return nullptr;
}

// Made once, on first use, and attached directly by pointer, so it needs no registration by name.
cmark_syntax_extension* definitions_reader() {
  static cmark_syntax_extension* const reader = [] {
    cmark_syntax_extension* ext = cmark_syntax_extension_new("tarno-definitions");
    cmark_syntax_extension_set_postprocess_func(ext, read_definitions);
    return ext;
  }();
  return reader;
}

}  // namespace

// Continues the count and hash from where `read` stopped: a count of 2 followed by one more
// definition gives 3.
Definitions followed_by(Definitions read, std::span<const Definition> then) {
  for (const Definition& d : then) add_definition(read, d.label, d.url, d.title);
  return read;
}

void make_safe(cmark_node* root) {
  // Nodes are collected first because replacing and freeing them during the walk would break the
  // iterator.
  std::vector<cmark_node*> nodes;
  cmark_iter* iter = cmark_iter_new(root);
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter))
    if (ev == CMARK_EVENT_ENTER) nodes.push_back(cmark_iter_get_node(iter));
  cmark_iter_free(iter);

  for (cmark_node* node : nodes) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HTML_INLINE: {
        cmark_node_replace(node, text_node(cmark_node_get_literal(node)));
        cmark_node_free(node);
        break;
      }
      case CMARK_NODE_HTML_BLOCK: {
        std::string literal = cmark_node_get_literal(node) ? cmark_node_get_literal(node) : "";
        while (!literal.empty() && literal.back() == '\n') literal.pop_back();
        // A text node cannot stand directly among blocks, so a paragraph carries it.
        cmark_node* para = cmark_node_new(CMARK_NODE_PARAGRAPH);
        cmark_node_append_child(para, text_node(literal.c_str()));
        cmark_node_replace(node, para);
        cmark_node_free(node);
        break;
      }
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        cmark_node_set_url(node, console::sanitize_url(url ? url : "").c_str());
        break;
      }
      case CMARK_NODE_IMAGE: {
        const char* raw = cmark_node_get_url(node);
        const std::string url = raw ? raw : "";
        const std::string safe = console::sanitize_url(url);
        // The destination is tested as written for being remote; one that sanitizes to "#" also
        // loses its image.
        if (!is_remote(url) && safe != "#") {
          cmark_node_set_url(node, safe.c_str());
          break;
        }
        cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
        cmark_node_set_url(link, safe.c_str());
        const char* title = cmark_node_get_title(node);
        cmark_node_set_title(link, title ? title : "");
        // Children move out before the image is freed: they come later in `nodes` and are still to
        // be visited. Taking the first child each time keeps their order.
        while (cmark_node* child = cmark_node_first_child(node)) {
          cmark_node_unlink(child);
          cmark_node_append_child(link, child);
        }
        // An image with no description would give a link with nothing to show, so its destination
        // becomes the text.
        if (!cmark_node_first_child(link)) cmark_node_append_child(link, text_node(safe.c_str()));
        cmark_node_replace(node, link);
        cmark_node_free(node);
        break;
      }
      default:
        break;
    }
  }
}

void MarkdownDocument::ParserFree::operator()(cmark_parser* p) const {
  cmark_parser_free(p);
}
void MarkdownDocument::NodeFree::operator()(cmark_node* n) const {
  cmark_node_free(n);
}

MarkdownDocument parse_markdown(std::span<const std::string_view> parts, Definitions* definitions,
                                std::vector<Definition>* listed) {
  static std::once_flag registered;
  // Must come before the lookups by name below, which would otherwise find nothing and leave
  // tables and the rest unparsed.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  MarkdownDocument d;
  d.parser.reset(cmark_parser_new(CMARK_OPT_DEFAULT));
  for (const char* name : {"table", "strikethrough", "tasklist"})
    if (auto* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(d.parser.get(), ext);
  // Cleared first, so a text without definitions does not leave an earlier parse's results.
  if (definitions) *definitions = Definitions{};
  if (listed) listed->clear();
  if (definitions || listed)
    cmark_parser_attach_syntax_extension(d.parser.get(), definitions_reader());
  for (const std::string_view part : parts)
    cmark_parser_feed(d.parser.get(), part.data(), part.size());
  // Set just before the finish, which runs the hook, and cleared after it so that no pointer to
  // the caller's objects outlives the call.
  g_definitions = definitions;
  g_listed = listed;
  d.root.reset(cmark_parser_finish(d.parser.get()));
  g_definitions = nullptr;
  g_listed = nullptr;
  return d;
}

// The default (safe) writer: raw HTML is already text, so its placeholders never appear.
std::string markup_of(const MarkdownDocument& document, cmark_node* node) {
  // The writer needs the parser's extension list, so the document keeps its parser alongside the
  // tree. The returned buffer is the caller's to free.
  char* html = cmark_render_html(node, CMARK_OPT_DEFAULT,
                                 cmark_parser_get_syntax_extensions(document.parser.get()));
  std::string out = html ? html : "";
  std::free(html);
  return out;
}

reactive::SafeHtml render_markdown(std::string_view markdown) {
  const std::string_view parts[] = {markdown};
  MarkdownDocument d = parse_markdown(parts);
  // Has to come before the writer, which would put a placeholder comment where raw HTML stood and
  // write remote images as images.
  make_safe(d.root.get());
  return reactive::SafeHtml::trusted(markup_of(d, d.root.get()));
}

}  // namespace tarno::ui::markdown
