/*
 * Turns the data of a model into short display texts and a colour class; each function works from
 * its arguments alone and keeps no state.
 */
#include "ui/console/models.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "ui/console/text_case.hpp"

namespace tarno::ui::console {

std::string provider_label(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> known{{
      {"xai", "xAI"},
      {"azure", "Azure OpenAI"},
      {"vertex", "Vertex"},
      {"openai", "OpenAI"},
      {"mistral", "Mistral"},
      {"scaleway", "Scaleway"},
  }};
  // Keys must match exactly: "OpenAI" misses the table and is spelled by the loop below as
  // "Openai".
  for (const auto& [k, label] : known)
    if (k == key) return std::string(label);
  std::string out;
  std::size_t from = 0;
  // Each piece is capitalised and both separators come out as a hyphen, so "my_model" becomes
  // "My-Model". The last piece has no separator after it and ends the loop.
  while (true) {
    const auto at = key.find_first_of("-_", from);
    const auto piece = key.substr(from, at == std::string_view::npos ? key.npos : at - from);
    const auto first = first_char(piece);
    out += to_upper_full(first) + to_lower_full(piece.substr(first.size()));
    if (at == std::string_view::npos) break;
    out += '-';
    from = at + 1;
  }
  return out;
}

Badge sovereignty_badge(bool eu_sovereign, std::string_view jurisdiction, bool self_declared) {
  // The order decides: a sovereign provider gets this badge whatever its jurisdiction or
  // self_declared say.
  if (eu_sovereign) return {"t-canal", "EU sovereign"};
  if (ascii_lower(jurisdiction) == "eu")
    return {"t-amber", self_declared ? "EU-region · self-declared" : "EU-region · US-owned"};
  std::string text = "non-EU · " + std::string(jurisdiction);
  if (self_declared) text += ", self-declared";
  return {"t-oxide", std::move(text)};
}

std::string ctx_label(std::optional<std::uint64_t> tokens) {
  if (!tokens) return "n/a";
  const std::uint64_t n = *tokens;
  if (n < 1000) return std::to_string(n);
  // Integer division cuts off the rest, so 1999 gives "1k" and 999999 gives "999k".
  if (n < 1000000) return std::to_string(n / 1000) + "k";
  // Round half to even, as printing with no decimals does.
  const double millions = static_cast<double>(n) / 1e6;
  // A tie goes to the even number: 1500000 and 2500000 both give "2M".
  return std::to_string(static_cast<std::uint64_t>(std::nearbyint(millions))) + "M";
}

}  // namespace tarno::ui::console
