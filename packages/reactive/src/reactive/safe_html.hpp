#pragma once

// Markup that may be placed as an element's inner HTML. It can only come
// from the sanitiser, from escaping text, or from code that composes markup
// itself out of constants and escaped values (the Markdown renderer, drawn
// SVG such as flags and QR codes): never from text received from outside.

#include <string>
#include <string_view>

namespace tarno::reactive {

class SafeHtml {
 public:
  SafeHtml() = default;

  // `text` shown as text: every markup character escaped.
  static SafeHtml escape(std::string_view text);
  // Markup this program composed itself. Grep for it in reviews: nothing
  // from a server, a file or the user may reach it unescaped.
  static SafeHtml trusted(std::string markup) { return SafeHtml(std::move(markup)); }

  const std::string& markup() const { return markup_; }
  bool operator==(const SafeHtml&) const = default;

 private:
  explicit SafeHtml(std::string markup) : markup_(std::move(markup)) {}
  friend SafeHtml sanitize_html(std::string_view untrusted);
  std::string markup_;
};

// Keeps a conservative set of formatting elements (paragraphs, emphasis,
// lists, tables, code, links, images) and attributes; drops every other
// element (scripts, styles, frames, forms, SVG with their content), every
// event handler and style attribute, and links whose URL fails
// is_allowed_url. Text is escaped again, so the result is well formed.
SafeHtml sanitize_html(std::string_view untrusted);

// Escapes &, <, >, " and ' for text and attribute values.
std::string escape_html(std::string_view text);

}  // namespace tarno::reactive
