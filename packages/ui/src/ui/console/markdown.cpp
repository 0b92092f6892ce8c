/*
 * Turns Markdown into HTML by way of a cmark-gfm tree that is rewritten before it is rendered.
 * parse_markdown builds the tree, make_safe changes its nodes in place and block_html renders one
 * node of it. render_markdown runs these three once over the whole document. outline_markdown
 * first records the kind and position of each top-level block, then rewrites the tree, then walks
 * the blocks again and fills in their markup. The two walks are paired by index, so the rewrite
 * must leave exactly one top-level node for each one recorded.
 */
#include "ui/console/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/console/text_case.hpp"
#include "ui/console/util.hpp"

namespace tarno::ui::console {
namespace {

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

bool is_remote(std::string_view url) {
  std::string compact;
  for (char c : url)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) compact.push_back(c);
  const std::string lower = ascii_lower(compact);
  return lower.starts_with("http:") || lower.starts_with("https:") || lower.starts_with("//") ||
         lower.starts_with("\\\\");
}

// The node returned has no parent: the caller must put it in a tree, which then owns it. A null
// literal gives an empty text.
cmark_node* text_node(const char* literal) {
  cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(text, literal ? literal : "");
  return text;
}

// Raw HTML becomes text with the same content; links and images get a safe
// destination; a remote image becomes a link holding its description.
void make_safe(cmark_node* root) {
  // The nodes are gathered before any is changed, because replacing or freeing a node under a
  // running iterator would leave it on freed memory. Taking only ENTER events lists a container
  // once, though it is also left. Nodes created in the loop below are not in the list and are not
  // visited.
  std::vector<cmark_node*> nodes;
  cmark_iter* iter = cmark_iter_new(root);
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter))
    if (ev == CMARK_EVENT_ENTER) nodes.push_back(cmark_iter_get_node(iter));
  cmark_iter_free(iter);

  for (cmark_node* node : nodes) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HTML_INLINE: {
        // cmark_node_replace only takes the old node out of the tree, so it has to be freed by
        // hand. Its literal was copied into the new node before that.
        cmark_node_replace(node, text_node(cmark_node_get_literal(node)));
        cmark_node_free(node);
        break;
      }
      case CMARK_NODE_HTML_BLOCK: {
        std::string literal = cmark_node_get_literal(node) ? cmark_node_get_literal(node) : "";
        while (!literal.empty() && literal.back() == '\n') literal.pop_back();
        // Text is inline content and cannot sit directly in the document or a list item, hence the
        // paragraph. A node made this way has no source line, which is why outline_markdown reads
        // positions before this runs.
        cmark_node* para = cmark_node_new(CMARK_NODE_PARAGRAPH);
        cmark_node_append_child(para, text_node(literal.c_str()));
        cmark_node_replace(node, para);
        cmark_node_free(node);
        break;
      }
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        cmark_node_set_url(node, sanitize_url(url ? url : "").c_str());
        break;
      }
      case CMARK_NODE_IMAGE: {
        const char* raw = cmark_node_get_url(node);
        const std::string url = raw ? raw : "";
        const std::string safe = sanitize_url(url);
        if (!is_remote(url) && safe != "#") {
          cmark_node_set_url(node, safe.c_str());
          break;
        }
        cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
        cmark_node_set_url(link, safe.c_str());
        const char* title = cmark_node_get_title(node);
        cmark_node_set_title(link, title ? title : "");
        // Unlinking the first child makes its sibling the first, so the loop ends when the image
        // is empty. An image nested in the description is moved along with it, stays in the
        // gathered list and gets its own turn later.
        while (cmark_node* child = cmark_node_first_child(node)) {
          cmark_node_unlink(child);
          cmark_node_append_child(link, child);
        }
        // An image without a description would give a link with nothing to click, so the
        // destination itself becomes its text.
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

// Both stay together because rendering asks the parser for its extension list. Members are
// destroyed in reverse order, so the tree goes before the parser.
struct ParsedMarkdown {
  std::unique_ptr<cmark_parser, ParserFree> parser;
  std::unique_ptr<cmark_node, NodeFree> doc;
};

ParsedMarkdown parse_markdown(std::string_view markdown, bool task_items = true) {
  // The extension registry belongs to the whole process, and a lookup by name finds nothing until
  // the core extensions are registered. The flag lets threads that parse at the same time wait for
  // one registration.
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  ParsedMarkdown p{std::unique_ptr<cmark_parser, ParserFree>(cmark_parser_new(CMARK_OPT_DEFAULT)),
                   {}};
  // Extensions must be attached before any text is fed. With task_items false, "- [ ] x" stays an
  // ordinary item that shows its brackets.
  for (const char* name : {"table", "strikethrough", "tasklist"})
    if (auto* ext = cmark_find_syntax_extension(name);
        ext && (task_items || std::string_view(name) != "tasklist"))
      cmark_parser_attach_syntax_extension(p.parser.get(), ext);
  cmark_parser_feed(p.parser.get(), markdown.data(), markdown.size());
  p.doc.reset(cmark_parser_finish(p.parser.get()));
  return p;
}

// The default (safe) writer: raw HTML is already text, so its placeholders never appear.
reactive::SafeHtml block_html(const ParsedMarkdown& p, cmark_node* node) {
  char* html = cmark_render_html(node, CMARK_OPT_DEFAULT,
                                 cmark_parser_get_syntax_extensions(p.parser.get()));
  // The renderer returns a buffer from the C allocator, so it is copied and then released with
  // free. A null result gives empty markup.
  std::string out = html ? html : "";
  std::free(html);
  return reactive::SafeHtml::trusted(std::move(out));
}

std::size_t start_line_of(cmark_node* node) {
  const int line = cmark_node_get_start_line(node);
  return line > 0 ? static_cast<std::size_t>(line - 1) : 0;
}

// The lines a paragraph spans: one more than its line breaks.
std::size_t lines_in(cmark_node* paragraph) {
  std::size_t lines = 1;
  cmark_iter* iter = cmark_iter_new(paragraph);
  for (auto ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter)) {
    const auto type = cmark_node_get_type(cmark_iter_get_node(iter));
    if (ev == CMARK_EVENT_ENTER && (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK))
      ++lines;
  }
  cmark_iter_free(iter);
  return lines;
}

reactive::MarkdownKind block_kind(cmark_node* node) {
  using reactive::MarkdownKind;
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
      return MarkdownKind::paragraph;
    case CMARK_NODE_HEADING:
      return MarkdownKind::heading;
    // Only a fenced block counts as code; an indented one is reported as other. The length, offset
    // and fence character are required by the call and not used.
    case CMARK_NODE_CODE_BLOCK: {
      int length = 0;
      int offset = 0;
      char fence = 0;
      return cmark_node_get_fenced(node, &length, &offset, &fence) ? MarkdownKind::code
                                                                   : MarkdownKind::other;
    }
    case CMARK_NODE_BLOCK_QUOTE:
      return MarkdownKind::quote;
    case CMARK_NODE_LIST:
      return MarkdownKind::list;
    default:
      break;
  }
  // The table extension gets its node type number at run time, so it cannot be a case label above
  // and is recognised by name.
  const char* type = cmark_node_get_type_string(node);
  return type && std::string_view(type) == "table" ? MarkdownKind::table : MarkdownKind::other;
}

}  // namespace

reactive::SafeHtml render_markdown(std::string_view markdown) {
  ParsedMarkdown p = parse_markdown(markdown);
  make_safe(p.doc.get());
  return block_html(p, p.doc.get());
}

std::vector<reactive::MarkdownBlock> outline_markdown(std::string_view markdown,
                                                      reactive::OutlineOptions options) {
  ParsedMarkdown p = parse_markdown(markdown, options.task_items);
  // Kinds and lines before raw HTML turns into text: such a block is no Markdown paragraph.
  std::vector<reactive::MarkdownBlock> blocks;
  for (cmark_node* node = cmark_node_first_child(p.doc.get()); node; node = cmark_node_next(node)) {
    reactive::MarkdownBlock block;
    block.first_line = start_line_of(node);
    block.kind = block_kind(node);
    // block_kind reports an HTML block as other, but make_safe will turn it into a paragraph of
    // text. It is recorded as that paragraph, with literal telling it apart from one written in
    // Markdown.
    if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
      block.kind = reactive::MarkdownKind::paragraph;
      block.literal = true;
    }
    if (block.kind == reactive::MarkdownKind::list) {
      block.tight = cmark_node_get_list_tight(node) != 0;
      for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item))
        block.items.push_back({start_line_of(item), false, {}});
    }
    // A table made of a paragraph's last lines keeps the paragraph's position, and what stays
    // a paragraph has none: both are counted back from the table's last row.
    if (block.kind == reactive::MarkdownKind::table) {
      int rows = 0;
      for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) ++rows;
      const int start = cmark_node_get_end_line(node) - rows;
      block.first_line = start > 0 ? static_cast<std::size_t>(start - 1) : 0;
      cmark_node* before = cmark_node_previous(node);
      if (!blocks.empty() && before && cmark_node_get_type(before) == CMARK_NODE_PARAGRAPH &&
          cmark_node_get_start_line(before) == 0)
        blocks.back().first_line = block.first_line - std::min(block.first_line, lines_in(before));
    }
    blocks.push_back(std::move(block));
  }
  // Nodes seen in the first walk may be freed here, so the second walk starts again from the
  // document and keeps no earlier pointer.
  make_safe(p.doc.get());
  std::size_t index = 0;
  for (cmark_node* node = cmark_node_first_child(p.doc.get()); node && index < blocks.size();
       node = cmark_node_next(node), ++index) {
    auto& block = blocks[index];
    if (block.kind == reactive::MarkdownKind::list) {
      // This must come before any item is rendered, since the renderer leaves out the paragraph
      // tags of a tight list. The flag is then read back so that the record matches the markup.
      if (index == 0 && options.loose_first_list) cmark_node_set_list_tight(node, 0);
      block.tight = cmark_node_get_list_tight(node) != 0;
      std::size_t k = 0;
      for (cmark_node* item = cmark_node_first_child(node); item && k < block.items.size();
           item = cmark_node_next(item), ++k) {
        block.items[k].html = block_html(p, item);
        // Raw HTML is text by now, so an input tag typed by the writer is escaped and cannot
        // match; this prefix comes from the task list extension.
        block.items[k].task = block.items[k].html.markup().starts_with("<li><input");
      }
    }
    block.html = block_html(p, node);
  }
  return blocks;
}

}  // namespace tarno::ui::console
