#include "reactive/streamed_markup.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace tarno::reactive {
namespace {

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool fence(std::string_view line) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string_view::npos || indent > 3) return false;
  line.remove_prefix(indent);
  return line.starts_with("```") || line.starts_with("~~~");
}

// A whole line that opens a fence at the margin: it ends any paragraph or list before it, so
// the code after it is a block of its own.
bool opening_fence(std::string_view line) {
  return line.ends_with('\n') && (line.starts_with("```") || line.starts_with("~~~"));
}

// Block boundaries: the offsets where each block after the first starts.
std::vector<std::size_t> block_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  bool in_code = false;
  bool after_blank = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, next - at);
    if (!in_code && opening_fence(line) && !after_blank && at > 0) starts.push_back(at);
    if (fence(line)) in_code = !in_code;
    if (!in_code && blank(line)) {
      after_blank = true;
    } else {
      // Only a line that ended is a complete boundary.
      if (after_blank && at > 0) starts.push_back(at);
      after_blank = false;
    }
    at = next;
  }
  return starts;
}

// The language class of an opening fence line, as the renderer writes it ("language-rust"); none
// when the info string holds what the renderer would unescape or cut.
std::optional<std::string> language_class(std::string_view fence_line) {
  std::string_view info = fence_line.substr(3);
  info.remove_prefix(std::min(info.find_first_not_of(fence_line[0]), info.size()));
  while (!info.empty() && (info.back() == '\n' || info.back() == ' ')) info.remove_suffix(1);
  while (!info.empty() && info.front() == ' ') info.remove_prefix(1);
  for (char c : info)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("_+.#-").find(c) ==
                                                            std::string_view::npos)
      return std::nullopt;
  return info.empty() ? std::string() : "language-" + std::string(info);
}

// A last block that is an open fenced code block at the margin: its language class and its
// code so far. Its code only grows until the closing fence, which Markdown shows as the same
// text, so the block is built as a text node the page appends to.
struct OpenCode {
  std::string cls;
  std::string_view code;
};
std::optional<OpenCode> open_code(std::string_view block) {
  const std::size_t first_end = block.find('\n');
  if (first_end == std::string_view::npos || !opening_fence(block.substr(0, first_end + 1)))
    return std::nullopt;
  auto cls = language_class(block.substr(0, first_end + 1));
  if (!cls) return std::nullopt;
  const std::string_view code = block.substr(first_end + 1);
  for (std::size_t at = 0; at < code.size();) {
    const std::size_t end = code.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? code.size() : end + 1;
    if (fence(code.substr(at, next - at))) return std::nullopt;  // closed (or about to be)
    at = next;
  }
  return OpenCode{std::move(*cls), code};
}

// A last block that is one paragraph of plain words, which Markdown shows as the text itself:
// no character that could start markup, no line that could start another block, no hard break.
bool plain_paragraph(std::string_view block) {
  if (block.empty()) return false;
  bool line_start = true;
  char before = '\0';
  for (const char c : block) {
    const auto u = static_cast<unsigned char>(c);
    if (line_start) {
      if (!(std::isalpha(u) || u >= 0x80 || c == '"' || c == '\'' || c == '(')) return false;
      line_start = false;
    } else if (c == '\n') {
      if (before == ' ') return false;
      line_start = true;
    } else if (!(std::isalnum(u) || u >= 0x80 ||
                 std::string_view(" .,;:?!'\"()/%$@+=-").find(c) != std::string_view::npos)) {
      return false;
    }
    before = c;
  }
  return true;
}

struct BlockProps {
  std::string text;
  MarkupRenderer render;
  bool last = false;  // still growing: built so that new text is appended where it can be
  bool operator==(const BlockProps&) const = default;
};

Node block(Scope&, const BlockProps& p) {
  El out = h("div").cls("md-block");
  if (p.last) {
    if (auto code = open_code(p.text)) {
      El inner = h("code");
      if (!code->cls.empty()) inner.cls(code->cls);
      return std::move(out).child(
          h("pre").child(std::move(inner).child(text(std::string(code->code)))));
    }
    if (plain_paragraph(p.text)) return std::move(out).child(h("p").child(text(p.text)));
  }
  return std::move(out).inner_html(p.render(p.text));
}

}  // namespace

std::size_t last_block_start(std::string_view markdown) {
  const auto starts = block_starts(markdown);
  return starts.empty() ? 0 : starts.back();
}

Node streamed_markup(Scope& cx, const StreamedMarkupProps& p) {
  auto& stream = cx.hook<std::unique_ptr<MarkdownStream>>([] { return nullptr; });
  El container = h("div").cls(p.cls);
  if (p.render == nullptr) return container;
  if (p.done) {
    stream.reset();
    return std::move(container).inner_html(p.render(p.text));
  }
  if (p.outline != nullptr) {
    if (!stream) stream = std::make_unique<MarkdownStream>(p.outline);
    return std::move(container).children(stream->nodes(p.text));
  }
  const std::string_view text = p.text;
  std::vector<Node> blocks;
  std::size_t from = 0;
  for (std::size_t start : block_starts(text)) {
    blocks.push_back(component(block,
                               BlockProps{std::string(text.substr(from, start - from)), p.render},
                               std::to_string(from)));
    from = start;
  }
  blocks.push_back(component(block, BlockProps{std::string(text.substr(from)), p.render, true},
                             std::to_string(from)));
  return std::move(container).children(std::move(blocks));
}

}  // namespace tarno::reactive
