#include "reactive/markdown_stream/flanking.hpp"

#include <cmark-gfm/utf8.h>

namespace tarno::reactive::detail::md {
namespace flanking_classes {

// A non-ASCII character at `at`, read from the bytes before `limit`, classed by the renderer's
// own Unicode tables. Bytes that begin no character count as white space: the renderer takes
// them for a line break there.
Class class_of_sequence(std::string_view text, std::size_t at, std::size_t limit) {
  std::int32_t cp = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  if (cmark_utf8proc_iterate(bytes, static_cast<bufsize_t>(limit - at), &cp) < 0 ||
      cmark_utf8proc_is_space(cp) != 0)
    return Class::space;
  return cmark_utf8proc_is_punctuation(cp) != 0 ? Class::punctuation : Class::other;
}

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

Class class_of_ascii(unsigned char c) {
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') return Class::space;
  return ascii_punctuation(c) ? Class::punctuation : Class::other;
}

// The character that starts at `at`.
Class class_of(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  return c < 0x80 ? class_of_ascii(c) : class_of_sequence(text, at, text.size());
}

}  // namespace flanking_classes

using namespace flanking_classes;

bool ascii_punctuation(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

Class class_before(std::string_view text, std::size_t at, bool over_tildes) {
  if (at == 0) return Class::space;
  std::size_t start = at - 1;
  while (start > 0 && (continuation(text[start]) || (over_tildes && text[start] == '~'))) --start;
  const auto c = static_cast<unsigned char>(text[start]);
  return c < 0x80 ? class_of_ascii(c) : class_of_sequence(text, start, at);
}

Class class_after(std::string_view text, std::size_t at, bool over_tildes) {
  while (over_tildes && at < text.size() && text[at] == '~') ++at;
  return at < text.size() ? class_of(text, at) : Class::unknown;
}

}  // namespace tarno::reactive::detail::md
