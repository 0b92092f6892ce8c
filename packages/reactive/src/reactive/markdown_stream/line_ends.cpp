/*
 * Rewrites a growing text so that '\n' is its sole line end, converting just the bytes past those
 * already given. Each call to apply() relies on the state the last one left, and given_offset() on
 * the drops it recorded.
 */
#include "reactive/markdown_stream/line_ends.hpp"

#include <algorithm>

namespace tarno::reactive::detail::md {

std::size_t whole_characters(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
    const auto b = static_cast<unsigned char>(text[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    if (b >= 0xF8) return n;           // no character starts so
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // "a\xE2\x82" has a three-byte lead at back 2, so the length is 1.
    return length > back ? n - back : n;
  }
  return n;
}

std::string_view LineEnds::apply(std::string_view text) {
  const std::string_view added = text.substr(std::min(given_, text.size()));
  given_ = text.size();
  if (!any_) {
    if (added.find('\r') == std::string_view::npos) return text;
    any_ = true;
    text_.assign(text.substr(0, text.size() - added.size()));
  }
  for (const char c : added) {
    if (c == '\n' && after_cr_) {
      dropped_.push_back(text_.size());
    } else {
      text_ += c == '\r' ? '\n' : c;
    }
    after_cr_ = c == '\r';
  }
  return text_;
}

void LineEnds::reset() {
  text_.clear();
  given_ = 0;
  any_ = false;
  after_cr_ = false;
  dropped_.clear();
}

std::size_t LineEnds::given_offset(std::size_t offset) const {
  // An entry equal to `offset` counts: "a\r\nb" records 2, so offset 2 ('b') maps to 3.
  const auto before = std::upper_bound(dropped_.begin(), dropped_.end(), offset);
  return offset + static_cast<std::size_t>(before - dropped_.begin());
}

}  // namespace tarno::reactive::detail::md
