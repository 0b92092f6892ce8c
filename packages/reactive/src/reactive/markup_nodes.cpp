#include "reactive/markup_nodes.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "reactive/detail/html_tags.hpp"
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

using Attributes = std::vector<std::pair<std::string, std::string>>;
using Entry = detail::MarkupEntry;

// Text and attribute values with their character references read; a reference the reader does
// not know (none that the program's own writers write) leaves the text as it is.
std::string decoded(std::string_view s) {
  auto text = detail::decode_references(s);
  return text ? std::move(*text) : std::string(s);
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
      if (previous && (previous->end < same_ || (previous->end == same_ && previous->element))) {
        out.push_back(std::move(*previous));
        at_ = previous->end;
        continue;
      }
      auto tag = html_[at_] == '<' ? detail::read_tag(html_, at_) : std::nullopt;
      if (!tag) {
        text(out);
        continue;
      }
      if (tag->closing) {
        const auto open = std::find(open_.rbegin(), open_.rend(), tag->name);
        if (open == open_.rend()) {  // closes nothing: dropped
          at_ = tag->end;
          continue;
        }
        if (open == open_.rbegin()) at_ = tag->end;  // closes this element, else one around it
        return out;
      }
      out.push_back(element(std::move(*tag), previous && previous->begin < same_
                                                 ? previous->children
                                                 : std::span<Entry>()));
    }
    return out;
  }

  // Whether a tag begins at `at`.
  bool tag_at(std::size_t at) const {
    return html_[at] == '<' && detail::read_tag(html_, at).has_value();
  }

  // Text up to the next tag, a node per line.
  void text(std::vector<Entry>& out) {
    std::size_t end = at_ + 1;
    while (end < html_.size() && !tag_at(end)) ++end;
    while (at_ < end) {
      const std::size_t line_end = std::min(html_.find('\n', at_), end - 1) + 1;
      Entry e;
      e.begin = at_;
      e.end = line_end;
      e.node = Node(decoded(html_.substr(at_, line_end - at_)));
      out.push_back(std::move(e));
      at_ = line_end;
    }
  }

  // The element whose start tag, `tag`, begins at the reading's place.
  Entry element(detail::HtmlTag tag, std::span<Entry> old_children) {
    Entry e;
    e.begin = at_;
    e.element = true;
    at_ = tag.end;
    if (!detail::void_element(tag.name)) {
      open_.push_back(tag.name);
      e.children = children(old_children);
      open_.pop_back();
    }
    e.end = at_;
    std::vector<Node> nodes;
    nodes.reserve(e.children.size());
    for (const Entry& child : e.children) nodes.push_back(child.node);
    Attributes attributes;
    attributes.reserve(tag.attributes.size());
    for (auto& [name, raw] : tag.attributes) attributes.emplace_back(std::move(name), decoded(raw));
    e.node = detail::markup_element(std::move(tag.name), std::move(attributes), std::move(nodes));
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

Node with_children(const Node& element, std::vector<Node> children) {
  const detail::ElementData& el = element.data()->element();
  return detail::markup_element(el.tag, el.attributes, std::move(children));
}

std::vector<Node> markup_nodes(const SafeHtml& html) {
  return markup_reading::nodes_of(markup_reading::Reader(html.markup(), 0).read({}));
}

MarkupNodes::MarkupNodes() : entries_(std::make_unique<std::vector<detail::MarkupEntry>>()) {}
MarkupNodes::~MarkupNodes() = default;
// One moved from is empty, and places its next markup afresh.
MarkupNodes::MarkupNodes(MarkupNodes&& other) noexcept
    : markup_(std::exchange(other.markup_, {})),
      entries_(std::move(other.entries_)),
      nodes_(std::exchange(other.nodes_, {})) {}
MarkupNodes& MarkupNodes::operator=(MarkupNodes&& other) noexcept {
  markup_ = std::exchange(other.markup_, {});
  entries_ = std::move(other.entries_);
  nodes_ = std::exchange(other.nodes_, {});
  return *this;
}

const std::vector<Node>& MarkupNodes::update(const SafeHtml& html) {
  using markup_reading::same_length;
  const std::string& markup = html.markup();
  if (!entries_) entries_ = std::make_unique<std::vector<detail::MarkupEntry>>();  // moved from
  if (markup == markup_) return nodes_;
  *entries_ = markup_reading::Reader(markup, same_length(markup, markup_)).read(*entries_);
  markup_ = markup;
  nodes_ = markup_reading::nodes_of(*entries_);
  return nodes_;
}

}  // namespace tarno::reactive
