/*
 * Makes a short title from a longer text by narrowing a view of it, copying only the part that is
 * kept.
 */
#include "test_service/conversation_title.hpp"

#include <cctype>

namespace tarno::test_service {

std::string title_from(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  // The first line that has text: another client may send what the app would have trimmed.
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  constexpr std::size_t kMost = 60;
  if (text.size() <= kMost) return std::string(text);
  // The search starts at index 60, so a word that ends exactly there stays whole. A blank before
  // byte 30 would waste too much, so the cut falls at 60 and backs up over UTF-8 continuation
  // bytes.
  std::size_t cut = text.rfind(' ', kMost);
  if (cut == std::string_view::npos || cut < kMost / 2) {
    cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string_view kept = text.substr(0, cut);
  while (!kept.empty() && (blank(kept.back()) || kept.back() == ',' || kept.back() == ';'))
    kept.remove_suffix(1);
  return std::string(kept) + "\u2026";
}

}  // namespace tarno::test_service
