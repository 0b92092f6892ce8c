#pragma once

// Labels of the model cards: provider, sovereignty badge, context window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarno::ui::console {

std::string provider_label(std::string_view key);

struct Badge {
  std::string tone;  // a colour class: "t-canal", "t-amber", "t-oxide"
  std::string text;
  bool operator==(const Badge&) const = default;
};
Badge sovereignty_badge(bool eu_sovereign, std::string_view jurisdiction, bool self_declared);

// "n/a", "999", "128k", "1M" (millions rounded half to even).
std::string ctx_label(std::optional<std::uint64_t> tokens);

}  // namespace tarno::ui::console
