#include "reactive/streamed_markup.hpp"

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

// Block boundaries: the offsets where each block after the first starts.
std::vector<std::size_t> block_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  bool in_code = false;
  bool after_blank = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, next - at);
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

struct BlockProps {
  std::string text;
  MarkupRenderer render;
  bool operator==(const BlockProps&) const = default;
};

Node block(Scope&, const BlockProps& p) {
  return h("div").cls("md-block").inner_html(p.render(p.text));
}

}  // namespace

std::size_t last_block_start(std::string_view markdown) {
  const auto starts = block_starts(markdown);
  return starts.empty() ? 0 : starts.back();
}

Node streamed_markup(Scope&, const StreamedMarkupProps& p) {
  El container = h("div").cls(p.cls);
  if (p.render == nullptr) return container;
  if (p.done) return std::move(container).inner_html(p.render(p.text));
  const std::string_view text = p.text;
  std::vector<Node> blocks;
  std::size_t from = 0;
  for (std::size_t start : block_starts(text)) {
    blocks.push_back(component(block,
                               BlockProps{std::string(text.substr(from, start - from)), p.render},
                               std::to_string(from)));
    from = start;
  }
  blocks.push_back(
      component(block, BlockProps{std::string(text.substr(from)), p.render}, std::to_string(from)));
  return std::move(container).children(std::move(blocks));
}

}  // namespace tarno::reactive
