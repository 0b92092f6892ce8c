#include "reactive/detail/text_change.hpp"

namespace tarno::reactive::detail {

std::optional<Edit> text_change(NodeId id, const std::string& before, const std::string& after) {
  // An append must not begin inside a character that `before` cut in two.
  if (after.size() > before.size() && after.starts_with(before) &&
      (static_cast<unsigned char>(after[before.size()]) & 0xC0) != 0x80)
    return edit::AppendText{id, after.substr(before.size())};
  if (after == before) return std::nullopt;
  return edit::SetText{id, after};
}

}  // namespace tarno::reactive::detail
