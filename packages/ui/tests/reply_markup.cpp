/*
 * Brings HTML to one spelling so that two pieces can be compared as strings, and uses this to
 * judge what a streamed reply shows. The markup is walked once from left to right, and text and
 * attribute values are decoded and then escaped anew. The comparison puts the shown HTML and a
 * fresh render of the text so far through the same walk, and tries the text without its last line
 * only when the whole does not match.
 */
#include "reply_markup.hpp"

#include <algorithm>
#include <vector>

#include "ui/markdown/held_line.hpp"
#include "ui/markdown/markdown.hpp"

namespace tarno::ui::chat::transcript {

std::string canonical(std::string_view html) {
  const auto decode = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '&') {
        struct Ref {
          std::string_view name;
          char c;
        };
        bool done = false;
        for (const Ref r : {Ref{"&amp;", '&'}, Ref{"&lt;", '<'}, Ref{"&gt;", '>'},
                            Ref{"&quot;", '"'}, Ref{"&#39;", '\''}, Ref{"&#x27;", '\''}}) {
          if (s.substr(i).starts_with(r.name)) {
            out += r.c;
            // The loop's own ++i takes the last step past the reference. What was decoded is not
            // read again, so "&amp;lt;" becomes "&lt;" and not "<".
            i += r.name.size() - 1;
            done = true;
            break;
          }
        }
        if (done) continue;
      }
      // An unlisted reference such as "&nbsp;" keeps its '&', which escape then writes as
      // "&amp;nbsp;".
      out += s[i];
    }
    return out;
  };
  const auto escape = [](std::string_view s, bool attribute) {
    std::string out;
    for (char c : s) {
      if (c == '&') {
        out += "&amp;";
      } else if (!attribute && c == '<') {
        out += "&lt;";
      } else if (!attribute && c == '>') {
        out += "&gt;";
      } else if (attribute && c == '"') {
        out += "&quot;";
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string out;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      const std::size_t lt = std::min(html.find('<', i), html.size());
      out += escape(decode(html.substr(i, lt - i)), false);
      i = lt;
      continue;
    }
    // The tag ends at the first '>' outside an attribute's quotes.
    std::size_t gt = i + 1;
    for (bool quoted = false; gt < html.size() && (quoted || html[gt] != '>'); ++gt)
      if (html[gt] == '"') quoted = !quoted;
    std::string_view tag = html.substr(i + 1, gt - i - 1);
    // Without a closing '>' gt equals the size, so i lands beyond it and the walk ends.
    i = gt + 1;
    if (tag.ends_with('/')) tag.remove_suffix(1);
    while (tag.ends_with(' ')) tag.remove_suffix(1);
    if (tag.starts_with('/')) {
      out += "<" + std::string(tag) + ">";
      continue;
    }
    const std::size_t name_end = std::min(tag.find(' '), tag.size());
    out += "<" + std::string(tag.substr(0, name_end));
    std::string_view attrs = tag.substr(name_end);
    std::vector<std::string> written;
    while (!attrs.empty()) {
      attrs.remove_prefix(std::min(attrs.find_first_not_of(' '), attrs.size()));
      if (attrs.empty()) break;
      const std::size_t eq = attrs.find('=');
      // eq + 2 skips the '=' and the opening quote: in id="a" eq is 2, the search starts at 4 and
      // close is 5, which leaves a value of one character.
      const std::size_t close = eq == std::string_view::npos ? eq : attrs.find('"', eq + 2);
      if (close == std::string_view::npos) {  // not written by either side: kept as it is
        written.push_back(" " + std::string(attrs));
        break;
      }
      const std::string_view name = attrs.substr(0, eq);
      const std::string value = decode(attrs.substr(eq + 2, close - eq - 2));
      written.push_back(" " + std::string(name) + "=\"" + escape(value, true) + "\"");
      attrs.remove_prefix(close + 1);
    }
    std::ranges::sort(written);
    for (const auto& a : written) out += a;
    out += ">";
  }
  return out;
}

ShownMarkup compare_shown(std::string_view given, std::string_view shown) {
  const std::string_view text = markdown::whole_characters(given);
  const std::string seen = canonical(shown);
  const std::size_t nl = text.find_last_of("\r\n");  // a lone '\r' ends a line too
  ShownMarkup out;
  // An offset into the text after whole_characters, not into `given`: "a\nb" gives 2, and a text
  // ending in a line break gives its size.
  out.last_line = nl == std::string_view::npos ? 0 : nl + 1;
  // Tested first, so when both renders are equal the answer is `whole`.
  if (seen == canonical(markdown::render_markdown(text).markup())) {
    out.shown = Shown::whole;
  } else if (seen == canonical(markdown::render_markdown(text.substr(0, out.last_line)).markup())) {
    out.shown = Shown::last_line_held;
  }
  return out;
}

}  // namespace tarno::ui::chat::transcript
