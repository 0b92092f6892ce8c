// Feeds arbitrary bytes as a message's Markdown to the renderer and scans the markup it gives
// the way a browser's tokenizer reads it, independently of the renderer's own checks. Traps
// when a tag is not one the renderer writes for CommonMark, tables, strikethrough and task
// lists (or a comment, doctype or unterminated tag), when an attribute is an event handler
// ("on...") or any other outside the small set those tags use, when a link leads anywhere but
// http, https, mailto or a relative address ("//host" is not relative), and when an image
// could load anything from outside.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/markdown/markdown.hpp"

namespace {

constexpr std::size_t kMaxInput = 65'536;

constexpr std::array<std::string_view, 27> kTags{
    "p",     "blockquote", "ul",    "ol",    "li", "pre", "code", "h1",    "h2",
    "h3",    "h4",         "h5",    "h6",    "hr", "br",  "em",   "strong", "a",
    "img",   "del",        "table", "thead", "tbody", "tr", "th",  "td",    "input"};
constexpr std::array<std::string_view, 10> kAttributes{
    "href", "src", "alt", "title", "class", "align", "start", "type", "checked", "disabled"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An attribute value as the page sees it: character references decoded (numeric ones, and the
// named ones a renderer could write or that spell URL syntax).
std::string decode_attribute(std::string_view raw) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'},  {"&quot;", '"'}, {"&lt;", '<'},      {"&gt;", '>'},
      {"&apos;", '\''}, {"&colon;", ':'}, {"&sol;", '/'},    {"&bsol;", '\\'},
      {"&Tab;", '\t'}, {"&NewLine;", '\n'}};
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out.push_back(raw[i++]);
      continue;
    }
    const auto rest = raw.substr(i);
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [&](const auto& n) { return rest.starts_with(n.first); });
    if (named != std::end(kNamed)) {
      out.push_back(named->second);
      i += named->first.size();
      continue;
    }
    if (rest.size() > 2 && rest[1] == '#') {
      std::size_t j = 2;
      const bool hex = rest[j] == 'x' || rest[j] == 'X';
      if (hex) ++j;
      std::uint32_t code = 0;
      const std::size_t from = j;
      for (; j < rest.size() && code < 0x110000; ++j) {
        const char c = rest[j];
        if (ascii_digit(c)) {
          code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(c - '0');
        } else if (hex && ascii_alpha(c) && (c | 0x20) <= 'f') {
          code = code * 16 + static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        } else {
          break;
        }
      }
      if (j > from) {
        if (j < rest.size() && rest[j] == ';') ++j;
        out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
        i += j;
        continue;
      }
    }
    out.push_back(raw[i++]);
  }
  return out;
}

// The URL a browser parses from a decoded attribute value: C0 controls and spaces trimmed at
// the ends, tabs and line feeds removed inside.
std::string as_url(std::string_view value) {
  auto is_edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!value.empty() && is_edge(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_edge(value.back())) value.remove_suffix(1);
  std::string out;
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// The URL's scheme in lower case, or empty for a relative URL.
std::string scheme_of(std::string_view url) {
  if (url.empty() || !ascii_alpha(url[0])) return {};
  std::size_t i = 1;
  while (i < url.size() &&
         (ascii_alpha(url[i]) || ascii_digit(url[i]) || url[i] == '+' || url[i] == '-' ||
          url[i] == '.'))
    ++i;
  if (i == url.size() || url[i] != ':') return {};
  return lower(url.substr(0, i));
}

bool network_path(std::string_view url) {
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  return url.size() >= 2 && slash(url[0]) && slash(url[1]);
}

void check_attribute(std::string_view tag, const std::string& name, std::string_view raw_value) {
  if (name.starts_with("on") || !one_of(kAttributes, name)) __builtin_trap();
  if (name != "href" && name != "src") return;
  const std::string url = as_url(decode_attribute(raw_value));
  const std::string scheme = scheme_of(url);
  if (network_path(url)) __builtin_trap();
  if (name == "href" && !scheme.empty() && scheme != "http" && scheme != "https" &&
      scheme != "mailto")
    __builtin_trap();
  // An image may never fetch: relative, or at most a mail address that loads nothing.
  if (name == "src" && (tag != "img" || (!scheme.empty() && scheme != "mailto")))
    __builtin_trap();
}

// Reads the tag that starts at `html[at]` ('<'); returns where it ends (after '>').
std::size_t check_tag(std::string_view html, std::size_t at) {
  std::size_t i = at + 1;
  const bool closing = i < html.size() && html[i] == '/';
  if (closing) ++i;
  const std::size_t name_from = i;
  while (i < html.size() && (ascii_alpha(html[i]) || ascii_digit(html[i]))) ++i;
  // "<!--", "<!DOCTYPE", "<?": nothing but elements is written.
  if (i == name_from || !ascii_alpha(html[name_from])) __builtin_trap();
  const std::string tag = lower(html.substr(name_from, i - name_from));
  if (!one_of(kTags, tag)) __builtin_trap();
  while (true) {
    while (i < html.size() && (html_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) __builtin_trap();  // never closed
    if (html[i] == '>') return i + 1;
    if (closing) __builtin_trap();  // an end tag carries nothing
    const std::size_t attr_from = i;
    ++i;  // a leading '=' belongs to the name
    while (i < html.size() && !html_space(html[i]) && html[i] != '/' && html[i] != '>' &&
           html[i] != '=')
      ++i;
    const std::string name = lower(html.substr(attr_from, i - attr_from));
    while (i < html.size() && html_space(html[i])) ++i;
    std::string_view value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && html_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        const std::size_t end = html.find(quote, i);
        if (end == std::string_view::npos) __builtin_trap();
        value = html.substr(i, end - i);
        i = end + 1;
      } else {
        const std::size_t from = i;
        while (i < html.size() && !html_space(html[i]) && html[i] != '>') ++i;
        value = html.substr(from, i - from);
      }
    }
    check_attribute(tag, name, value);
  }
}

void check_markup(std::string_view html) {
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      i = check_tag(html, i);
    } else {
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view markdown(reinterpret_cast<const char*>(data), size);
  check_markup(tarno::ui::markdown::render_markdown(markdown).markup());
  return 0;
}
