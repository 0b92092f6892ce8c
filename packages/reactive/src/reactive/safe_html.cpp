// An allowlist sanitiser over a small tokenizer. It never tries to repair
// markup: what it does not recognise becomes escaped text or is dropped.

#include "reactive/safe_html.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "reactive/detail/html_tags.hpp"
#include "reactive/url_check.hpp"

namespace tarno::reactive {
namespace {

using namespace std::string_view_literals;

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

constexpr std::array<std::string_view, 45> allowed_elements = {
    "a",       "abbr",    "b",   "blockquote", "br",    "caption", "code",  "dd",   "del",
    "details", "div",     "dl",  "dt",         "em",    "h1",      "h2",    "h3",   "h4",
    "h5",      "h6",      "hr",  "i",          "img",   "input",   "ins",   "kbd",  "li",
    "mark",    "ol",      "p",   "pre",        "q",     "s",       "small", "span", "strong",
    "sub",     "summary", "sup", "table",      "tbody", "td",      "tfoot", "th",   "thead"};
constexpr std::array<std::string_view, 3> more_allowed_elements = {"tr", "u", "ul"};

// Dropped together with everything inside them.
constexpr std::array<std::string_view, 26> dropped_with_content = {
    "script",   "style",  "iframe", "object",  "embed",    "template",  "noscript",
    "textarea", "title",  "xmp",    "noembed", "noframes", "plaintext", "svg",
    "math",     "select", "option", "head",    "frameset", "frame",     "applet",
    "base",     "link",   "meta",   "button",  "canvas"};

bool element_allowed(std::string_view name) {
  return in(allowed_elements, name) || in(more_allowed_elements, name);
}

// Anything not named here is refused. Passing is not enough for output: open_tag also rejects
// script attributes and checks the values of URL attributes.
bool attribute_allowed(std::string_view element, std::string_view name) {
  if (name == "title" || name == "lang" || name == "dir") return true;
  if (element == "a") return name == "href";
  if (element == "img")
    return name == "src" || name == "alt" || name == "width" || name == "height";
  if (element == "td" || element == "th")
    return name == "colspan" || name == "rowspan" || name == "align";
  if (element == "ol") return name == "start";
  if (element == "input") return name == "type" || name == "checked";
  return false;
}

// Writes s[from, to) as text. A character reference is decoded and escaped again, so a reference
// to "<" comes out as an escaped "<" and not as markup; an "&" that starts no reference is escaped
// itself.
void append_text(std::string& out, std::string_view s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    const char c = s[i];
    if (c == '&') {
      if (auto ref = detail::read_reference(s, i)) {
        out += escape_html(ref->first);
        // One less than the reference's length, because the loop adds the last step.
        i += ref->second - 1;
      } else {
        out += "&amp;";
      }
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

// An image from another host would be fetched the moment it is shown (and
// the page's policy blocks it anyway): it becomes a link to the image.
std::optional<std::string> remote_image_link(const detail::HtmlTag& tag) {
  // Three outcomes: nullopt means the image is not remote and is written as an ordinary img, an
  // empty string means its address is refused and nothing is written, and other text is the link
  // that replaces it.
  std::optional<std::string> src;
  std::string alt;
  for (const auto& [name, raw] : tag.attributes) {
    auto value = detail::decode_references(raw);
    if (!value) continue;
    if (name == "src") src = *value;
    if (name == "alt") alt = *value;
  }
  if (!src) return std::nullopt;
  std::string url;  // as a browser reads it: no controls or spaces
  for (char c : detail::lowercase(*src)) {
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) url += c;
  }
  // The cleaned, lowercased copy serves only this test, which also catches "//host/x.png", an
  // address that takes the page's scheme. The link is built from the decoded original.
  if (!url.starts_with("http:") && !url.starts_with("https:") && !url.starts_with("//"))
    return std::nullopt;
  if (!is_allowed_url(*src)) return std::string();
  return "<a href=\"" + escape_html(*src) + "\">" + escape_html(alt.empty() ? *src : alt) + "</a>";
}

// Builds the opening tag from allowed attributes only. An empty result tells sanitize_html to
// write nothing and not to record the element as open.
std::string open_tag(const detail::HtmlTag& tag) {
  if (tag.name == "img") {
    if (auto link = remote_image_link(tag)) return link->empty() ? std::string() : *link;
  }
  std::string out = "<" + tag.name;
  bool checkbox = false;
  for (const auto& [name, raw] : tag.attributes) {
    if (!attribute_allowed(tag.name, name) || is_script_attribute(name)) continue;
    auto value = detail::decode_references(raw);
    // A value that cannot be decoded drops just this attribute, as does a refused URL; the element
    // itself stays.
    if (!value) continue;
    if (is_url_attribute(name) && !is_allowed_url(*value)) continue;
    if (tag.name == "input" && name == "type") {
      // Any other input type drops the whole element, not just the attribute.
      if (detail::lowercase(*value) != "checkbox") return {};
      checkbox = true;
    }
    out += " " + name + "=\"" + escape_html(*value) + "\"";
  }
  if (tag.name == "input") {
    // Only the read-only checkbox of a task list.
    if (!checkbox) return {};
    out += " disabled=\"\"";
  }
  return out + ">";
}

}  // namespace

// Escapes both kinds of quote as well, so the result fits in a quoted attribute value as well as
// in text.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

SafeHtml SafeHtml::escape(std::string_view text) {
  return SafeHtml(escape_html(text));
}

// Makes one pass in which text_from marks the start of text not yet written. Each recognised piece
// of markup first flushes the text before it, then moves text_from past itself. `open` mirrors the
// elements written to the output, so closing tags can be made to nest whatever the input does.
SafeHtml sanitize_html(std::string_view s) {
  std::string out;
  std::vector<std::string> open;  // allowed elements written and not closed yet
  std::string dropping;           // the element whose content is being dropped
  int dropping_depth = 0;
  std::size_t text_from = 0;
  std::size_t i = 0;
  // While content is being dropped the text is skipped, yet callers still move text_from on, so it
  // cannot reappear later.
  auto flush_text = [&](std::size_t to) {
    if (dropping.empty()) append_text(out, s, text_from, to);
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      ++i;
      continue;
    }
    // Comments, declarations and processing instructions vanish.
    if (s.substr(i, 4) == "<!--") {
      flush_text(i);
      const std::size_t end = s.find("-->", i + 4);
      // A comment without an end swallows the rest of the input.
      i = text_from = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
      flush_text(i);
      const std::size_t end = s.find('>', i);
      i = text_from = end == std::string_view::npos ? s.size() : end + 1;
      continue;
    }
    auto tag = detail::read_tag(s, i);
    if (!tag) {
      ++i;  // a '<' that opens no tag is text
      continue;
    }
    flush_text(i);
    i = text_from = tag->end;
    // Inside dropped content only tags of the same name count. For svg, svg, /svg, /svg the depth
    // goes 1, 2, 1, 0, and output resumes after the last one. If the end never comes, the rest of
    // the input is dropped.
    if (!dropping.empty()) {
      if (tag->name == dropping) {
        dropping_depth += tag->closing ? -1 : 1;
        if (dropping_depth == 0) dropping.clear();
      }
      continue;
    }
    if (in(dropped_with_content, tag->name)) {
      // Elements without content are just skipped: waiting for a closing tag that never comes
      // would drop everything after them. A stray closing tag is skipped too.
      if (!tag->closing && !detail::void_element(tag->name) && tag->name != "base" &&
          tag->name != "link" && tag->name != "meta") {
        dropping = tag->name;
        dropping_depth = 1;
      }
      continue;
    }
    if (!element_allowed(tag->name)) continue;  // the tag goes, its content stays
    if (tag->closing) {
      // Searches from the innermost element outwards. A closing tag with no open partner is
      // ignored.
      auto it = std::find(open.rbegin(), open.rend(), tag->name);
      if (it == open.rend()) continue;
      // Close what was left open inside it, so the output nests.
      const auto keep = static_cast<std::size_t>(open.rend() - it) - 1;
      // With div, b, i open, a closing b gives keep = 1, so i and then b are closed and div stays
      // open.
      while (open.size() > keep) {
        out += "</" + open.back() + ">";
        open.pop_back();
      }
      continue;
    }
    const std::string written = open_tag(*tag);
    // Nothing was written, so nothing may go on `open`; a later closing tag would otherwise
    // produce an end without a start.
    if (written.empty()) continue;
    out += written;
    // Void elements take no closing tag and so are not recorded.
    if (!detail::void_element(tag->name)) open.push_back(tag->name);
  }
  flush_text(s.size());
  // Closes what the input left open, innermost first, so an unclosed element cannot reach into
  // markup placed after this fragment.
  while (!open.empty()) {
    out += "</" + open.back() + ">";
    open.pop_back();
  }
  return SafeHtml(std::move(out));
}

}  // namespace tarno::reactive
