#pragma once

// Whether a feature or a workbench surface is usable under the
// organisation's feature flags, and what is missing when it is not.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/runner_flags.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::availability {

using Flags = std::span<const api::FeatureFlagView>;

struct Requirement {
  std::string label;
  std::string description;
  bool operator==(const Requirement&) const = default;
};

std::vector<std::string> surface_feature_options(std::string_view surface);
// The first flag with the key is on and each key it requires names an
// enabled flag (one level deep).
bool feature_usable(Flags flags, std::string_view key);
bool surface_available(Flags flags, std::string_view surface);
std::vector<std::string> missing_feature_keys(Flags flags, std::string_view key);
std::vector<std::string> missing_surface_feature_keys(Flags flags, std::string_view surface);
Requirement feature_requirement(i18n::Lang lang, std::string_view key);

}  // namespace tarno::ui::chat::availability
