#include "reactive/detail/text_change.hpp"

namespace tarno::reactive::detail {

std::optional<Edit> text_change(NodeId id, std::string_view before, std::string_view after) {
  // An append must not begin inside a character that `before` cut in two.
  if (after.size() > before.size() && after.starts_with(before) &&
      (static_cast<unsigned char>(after[before.size()]) & 0xC0) != 0x80)
    return edit::AppendText{id, std::string(after.substr(before.size()))};
  if (after == before) return std::nullopt;
  return edit::SetText{id, std::string(after)};
}

}  // namespace tarno::reactive::detail
