/*
 * Fills a named placeholder in a copy text in one pass from left to right.
 */
#include "ui/i18n/copy_record.hpp"

namespace tarno::ui::i18n {

std::string fill(std::string_view pattern, std::string_view name, std::string_view value) {
  const std::string placeholder = "{" + std::string(name) + "}";
  std::string out;
  std::size_t from = 0;
  while (true) {
    const auto at = pattern.find(placeholder, from);
    if (at == std::string_view::npos) break;
    out.append(pattern.substr(from, at - from));
    out.append(value);
    // The search goes on behind the placeholder, so a value that itself holds "{name}" is not
    // filled again.
    from = at + placeholder.size();
  }
  out.append(pattern.substr(from));
  return out;
}

}  // namespace tarno::ui::i18n
