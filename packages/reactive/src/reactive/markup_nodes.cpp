#include "reactive/markup_nodes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "reactive/detail/utf8_encode.hpp"
#include "reactive/url_check.hpp"

namespace tarno::reactive {

struct detail::MarkupEntry {
  std::size_t begin = 0;  // where its markup starts and ends
  std::size_t end = 0;
  Node node;
  bool element = false;
  std::vector<MarkupEntry> children;
};

namespace markup_reading {

bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void put_utf8(std::string& out, std::uint32_t cp) {
  out += detail::utf8_encode(cp).value_or("\xEF\xBF\xBD");  // U+FFFD where no character may stand
}

// Text with its character references read: the named ones an escaping writer uses, and numeric
// ones. Anything else stays as it is.
std::string decode(std::string_view s) {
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

using Attributes = std::vector<std::pair<std::string, std::string>>;
using Entry = detail::MarkupEntry;

// An element's start tag at `at` (which holds '<'): its tag, attributes and where it ends, and
// whether it closes itself. Nothing when it is not one.
struct StartTag {
  std::string tag;
  Attributes attributes;
  std::size_t end = 0;
  bool closed = false;
};

std::optional<StartTag> start_tag(std::string_view html, std::size_t at) {
  std::size_t i = at + 1;
  const std::size_t name_from = i;
  while (i < html.size() && (letter(html[i]) || (html[i] >= '0' && html[i] <= '9'))) ++i;
  if (i == name_from) return std::nullopt;
  StartTag out;
  out.tag = std::string(html.substr(name_from, i - name_from));
  for (;;) {
    while (i < html.size() && space(html[i])) ++i;
    if (i >= html.size()) return std::nullopt;
    if (html[i] == '>') {
      out.end = i + 1;
      return out;
    }
    if (html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>') {
      out.closed = true;
      out.end = i + 2;
      return out;
    }
    const std::size_t attr_from = i;
    while (i < html.size() && !space(html[i]) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/')
      ++i;
    if (i == attr_from) return std::nullopt;
    std::string name(html.substr(attr_from, i - attr_from));
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i];
        const std::size_t end = html.find(quote, i + 1);
        if (end == std::string_view::npos) return std::nullopt;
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

// Reads the markup into entries, taking the entries of the last reading as they are where the
// markup up to their end is unchanged.
class Reader {
 public:
  Reader(std::string_view html, std::size_t same) : html_(html), same_(same) {}

  std::vector<Entry> read(std::span<Entry> old) { return children(old); }

 private:
  // The children of the innermost open element (or the top level): up to the end tag that closes
  // it or one around it, or the markup's end.
  std::vector<Entry> children(std::span<Entry> old) {
    std::vector<Entry> out;
    std::size_t next_old = 0;
    while (at_ < html_.size()) {
      while (next_old < old.size() && old[next_old].begin < at_) ++next_old;
      Entry* previous =
          next_old < old.size() && old[next_old].begin == at_ ? &old[next_old] : nullptr;
      // A text that ends where the change starts may go on in the new markup.
      if (previous && (previous->end < same_ ||
                       (previous->end == same_ && previous->element))) {
        out.push_back(std::move(*previous));
        at_ = previous->end;
        continue;
      }
      if (html_[at_] != '<' || !tag_at(at_)) {
        text(out);
        continue;
      }
      if (html_[at_ + 1] == '/') {
        const std::size_t gt = html_.find('>', at_);
        const std::string_view name = html_.substr(at_ + 2, gt - at_ - 2);
        const auto open = std::find(open_.rbegin(), open_.rend(), name);
        if (open == open_.rend()) {  // closes nothing: dropped
          at_ = gt + 1;
          continue;
        }
        if (open == open_.rbegin()) at_ = gt + 1;  // closes this element, else one around it
        return out;
      }
      out.push_back(element(previous && previous->begin < same_ ? previous->children
                                                                 : std::span<Entry>()));
    }
    return out;
  }

  // Whether a tag (a start tag, or an end tag with its '>') begins at `at`.
  bool tag_at(std::size_t at) const {
    if (at + 1 < html_.size() && html_[at + 1] == '/')
      return html_.find('>', at) != std::string_view::npos;
    return start_tag(html_, at).has_value();
  }

  // Text up to the next tag, a node per line.
  void text(std::vector<Entry>& out) {
    std::size_t end = at_ + 1;
    while (end < html_.size() && !(html_[end] == '<' && tag_at(end))) ++end;
    while (at_ < end) {
      const std::size_t line_end = std::min(html_.find('\n', at_), end - 1) + 1;
      Entry e;
      e.begin = at_;
      e.end = line_end;
      e.node = Node(decode(html_.substr(at_, line_end - at_)));
      out.push_back(std::move(e));
      at_ = line_end;
    }
  }

  Entry element(std::span<Entry> old_children) {
    StartTag tag = *start_tag(html_, at_);
    Entry e;
    e.begin = at_;
    e.element = true;
    at_ = tag.end;
    if (!tag.closed && !void_element(tag.tag)) {
      open_.push_back(tag.tag);
      e.children = children(old_children);
      open_.pop_back();
    }
    e.end = at_;
    std::vector<Node> nodes;
    nodes.reserve(e.children.size());
    for (const Entry& child : e.children) nodes.push_back(child.node);
    e.node = detail::markup_element(std::move(tag.tag), std::move(tag.attributes), std::move(nodes));
    return e;
  }

  std::string_view html_;
  std::size_t same_;  // the markup before it is the same as last time
  std::size_t at_ = 0;
  std::vector<std::string> open_;
};

// How long a start the two have in common.
std::size_t same_length(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 256;
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at + kBlock <= n && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

std::vector<Node> nodes_of(const std::vector<Entry>& entries) {
  std::vector<Node> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(e.node);
  return out;
}

}  // namespace markup_reading

Node detail::markup_element(std::string tag, markup_reading::Attributes attributes,
                            std::vector<Node> children) {
  El element(std::move(tag));
  element.part().from_markup = true;
  auto& placed = element.part().attributes;
  for (auto& [name, value] : attributes)
    if (!is_script_attribute(name)) placed.emplace_back(std::move(name), std::move(value));
  if (!children.empty()) element.children(std::move(children));
  return Node(std::move(element));
}

std::vector<Node> markup_nodes(const SafeHtml& html) {
  return markup_reading::nodes_of(markup_reading::Reader(html.markup(), 0).read({}));
}

MarkupNodes::MarkupNodes() : entries_(std::make_unique<std::vector<detail::MarkupEntry>>()) {}
MarkupNodes::~MarkupNodes() = default;
MarkupNodes::MarkupNodes(MarkupNodes&&) noexcept = default;
MarkupNodes& MarkupNodes::operator=(MarkupNodes&&) noexcept = default;

const std::vector<Node>& MarkupNodes::update(const SafeHtml& html) {
  using markup_reading::same_length;
  const std::string& markup = html.markup();
  if (markup == markup_) return nodes_;
  *entries_ = markup_reading::Reader(markup, same_length(markup, markup_)).read(*entries_);
  markup_ = markup;
  nodes_ = markup_reading::nodes_of(*entries_);
  return nodes_;
}

}  // namespace tarno::reactive
