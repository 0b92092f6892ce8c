/*
 * Turns a string of rendered markup into a tree of elements and text, and that tree into view
 * nodes. A single forward pass looks at the next '<': what comes before it is decoded and added as
 * text, an end tag shortens the path of open elements, and a start tag adds a child and may
 * lengthen that path. Broken input raises no error: elements still open at the end simply stay in
 * the tree. The conversion to view nodes then walks the finished tree recursively and leaves it
 * unchanged.
 */
#include "reactive/markdown_stream/html_tree.hpp"

#include <array>
#include <cstdint>

#include "reactive/detail/utf8_encode.hpp"

namespace tarno::reactive::detail::md {
namespace markup_reading {

bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void put_utf8(std::string& out, std::uint32_t cp) {
  out += utf8_encode(cp).value_or("\xEF\xBF\xBD");  // U+FFFD where no character may stand
}

// Text with its character references read: the named ones an escaping writer uses, and numeric
// ones. Anything else stays as it is.
std::string decode(std::string_view s) {
  // The names include their ';', so "&amp" without one stays as written.
  static constexpr std::array<std::pair<std::string_view, char>, 5> named{
      {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}}};
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::string_view rest = s.substr(i + 1);
    bool done = false;
    for (const auto& [name, c] : named) {
      if (rest.starts_with(name)) {
        out += c;
        // Moves to the reference's last character, and the loop's own step passes it. What was
        // decoded is not read again: "&amp;lt;" gives "&lt;", not "<".
        i += name.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (rest.starts_with('#')) {
      const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      std::size_t at = hex ? 2 : 1;
      std::uint32_t cp = 0;
      std::size_t digits = 0;
      // Eight digits at most keep cp within 32 bits, even in hexadecimal. With a ninth, the
      // character at `at` is no ';' and the reference stays text.
      for (; at < rest.size() && digits < 8; ++at, ++digits) {
        const char c = rest[at];
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) break;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      if (digits > 0 && at < rest.size() && rest[at] == ';') {
        put_utf8(out, cp);
        // For "&#39;" `at` is 3 in "#39;", so i moves 4 on, to the ';'.
        i += at + 1;
        continue;
      }
    }
    out += '&';
  }
  return out;
}

bool void_element(std::string_view tag) {
  static constexpr std::array<std::string_view, 6> tags{"br", "hr", "img", "input", "col", "wbr"};
  for (auto t : tags)
    if (t == tag) return true;
  return false;
}

struct Reader {
  std::string_view html;
  std::size_t at = 0;

  // An element's start tag from `at` (which holds '<'): its tag, attributes and whether it
  // closes itself. False, with `at` unchanged, when it is not one.
  bool start_tag(HtmlNode& out, bool& closed) {
    // Works on a copy of the position, so `at` moves only on success. `out` may be partly filled
    // after a failure, and the caller has to discard it.
    std::size_t i = at + 1;
    const std::size_t name_from = i;
    while (i < html.size() && (letter(html[i]) || (html[i] >= '0' && html[i] <= '9'))) ++i;
    if (i == name_from) return false;
    out.value = std::string(html.substr(name_from, i - name_from));
    closed = false;
    for (;;) {
      while (i < html.size() && space(html[i])) ++i;
      if (i >= html.size()) return false;
      if (html[i] == '>') {
        at = i + 1;
        return true;
      }
      if (html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>') {
        closed = true;
        at = i + 2;
        return true;
      }
      const std::size_t attr_from = i;
      while (i < html.size() && !space(html[i]) && html[i] != '=' && html[i] != '>' &&
             html[i] != '/')
        ++i;
      // Reached on a '/' without '>' or a stray '='. Without this return, a lone '/' would add
      // empty attributes forever.
      if (i == attr_from) return false;
      std::string name(html.substr(attr_from, i - attr_from));
      std::string value;
      if (i < html.size() && html[i] == '=') {
        ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          const char quote = html[i];
          // The search goes straight to the matching quote, so a '>' inside a quoted value does
          // not end the tag.
          const std::size_t end = html.find(quote, i + 1);
          if (end == std::string_view::npos) return false;
          value = decode(html.substr(i + 1, end - i - 1));
          i = end + 1;
        } else {
          const std::size_t value_from = i;
          while (i < html.size() && !space(html[i]) && html[i] != '>') ++i;
          value = decode(html.substr(value_from, i - value_from));
        }
      }
      out.attributes.emplace_back(std::move(name), std::move(value));
    }
  }
};

// Joins text to a text node just before it, so "a < b", read in three pieces, ends up as one node.
void add_text(std::vector<HtmlNode>& list, std::string text) {
  if (text.empty()) return;
  if (!list.empty() && list.back().is_text) {
    list.back().value += text;
    return;
  }
  HtmlNode node;
  node.is_text = true;
  node.value = std::move(text);
  list.push_back(std::move(node));
}

}  // namespace markup_reading

std::vector<HtmlNode> parse_markup(std::string_view html) {
  using namespace markup_reading;
  std::vector<HtmlNode> roots;
  // The open elements, as paths of child positions from the roots (vectors move as they grow).
  std::vector<std::size_t> open;
  // Walks the path anew on each call. The reference holds only until a list further up grows.
  const auto current = [&]() -> std::vector<HtmlNode>& {
    std::vector<HtmlNode>* list = &roots;
    for (std::size_t index : open) list = &(*list)[index].children;
    return *list;
  };
  Reader r{html};
  // Each round moves r.at forward or leaves the loop, so the pass ends on any input.
  while (r.at < html.size()) {
    const std::size_t lt = html.find('<', r.at);
    if (lt != r.at) {
      const std::size_t end = lt == std::string_view::npos ? html.size() : lt;
      add_text(current(), decode(html.substr(r.at, end - r.at)));
      r.at = end;
      continue;
    }
    if (r.at + 1 < html.size() && html[r.at + 1] == '/') {
      const std::size_t gt = html.find('>', r.at);
      if (gt == std::string_view::npos) {
        add_text(current(), std::string(html.substr(r.at)));
        break;
      }
      const std::string_view tag = html.substr(r.at + 2, gt - r.at - 2);
      // Close up to the nearest open element of that name; drop a stray end tag.
      for (std::size_t depth = open.size(); depth > 0; --depth) {
        std::vector<HtmlNode>* list = &roots;
        for (std::size_t k = 0; k + 1 < depth; ++k) list = &(*list)[open[k]].children;
        if ((*list)[open[depth - 1]].value == tag) {
          open.resize(depth - 1);
          break;
        }
      }
      r.at = gt + 1;
      continue;
    }
    HtmlNode element;
    bool closed = false;
    const std::size_t before = r.at;
    if (!r.start_tag(element, closed)) {
      // Only the '<' becomes text; what follows it is read again as ordinary markup.
      r.at = before + 1;
      add_text(current(), "<");
      continue;
    }
    auto& list = current();
    // A void element written without '/' must not stay open, or the siblings after it would become
    // its children.
    const bool leaf = closed || void_element(element.value);
    list.push_back(std::move(element));
    if (!leaf) open.push_back(list.size() - 1);
  }
  return roots;
}

// The pointer leads into `nodes` and is good only while that vector is unchanged. Text is skipped
// because its value could equal a tag name.
const HtmlNode* child_element(const std::vector<HtmlNode>& nodes, std::string_view tag) {
  for (const auto& n : nodes)
    if (!n.is_text && n.value == tag) return &n;
  return nullptr;
}

Node to_node(const HtmlNode& node) {
  if (node.is_text) return Node(node.value);
  El element(node.value);
  for (const auto& [name, value] : node.attributes) element.attr(name, value);
  if (!node.children.empty()) element.children(to_nodes(node.children));
  return Node(std::move(element));
}

std::vector<Node> to_nodes(const std::vector<HtmlNode>& nodes) {
  std::vector<Node> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back(to_node(n));
  return out;
}

std::vector<Node> markup_nodes(std::string_view html) {
  return to_nodes(parse_markup(html));
}

}  // namespace tarno::reactive::detail::md
