#include "ui/markdown/written_definitions.hpp"

#include <cmark-gfm.h>

#include <vector>

#include "ui/markdown/markdown_document.hpp"

namespace tarno::ui::markdown {
namespace {

bool ascii_punctuation(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// A destination or a title as the parser reads it back: it decodes character references before
// it reads backslashes, so '&' is written as one; a space or a control character as one too (a
// destination's are trimmed, a line end may end the definition); every other ASCII punctuation
// mark escaped.
std::string destination_or_title(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (u <= ' ' || u == 0x7F) {
      out += "&#" + std::to_string(u) + ";";
    } else {
      if (ascii_punctuation(u)) out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> written_definitions(std::string_view source) {
  std::vector<Definition> read;
  const std::string_view parts[] = {source};
  parse_markdown(parts, nullptr, &read);
  std::string out;
  for (const Definition& d : read) {
    out += "[" + d.label + "]: <" + destination_or_title(d.url) + ">";
    if (!d.title.empty()) out += " \"" + destination_or_title(d.title) + "\"";
    out += "\n";
  }
  if (read.empty()) return out;
  std::vector<Definition> back;
  const std::string_view lines[] = {out};
  const MarkdownDocument document = parse_markdown(lines, nullptr, &back);
  if (back != read || cmark_node_first_child(document.root.get())) return std::nullopt;
  return out;
}

}  // namespace tarno::ui::markdown
