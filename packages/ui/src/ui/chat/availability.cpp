/*
 * Answers from the feature flags whether a feature or a whole surface can be used and, if not,
 * what is missing. missing_feature_keys holds the rule and the other checks build on it;
 * feature_requirement turns a missing key into text for a notice.
 */
#include "ui/chat/availability.hpp"

#include <algorithm>

#include "ui/chat/availability_copy.hpp"
#include "ui/console/chatadmin_copy.hpp"

namespace tarno::ui::chat::availability {

// The keys are alternatives: one usable key opens the surface. An unknown surface has none and so
// is never available.
std::vector<std::string> surface_feature_options(std::string_view surface) {
  if (surface == "gate") return {"durable_gates"};
  if (surface == "passage" || surface == "activity") return {"passages"};
  if (surface == "skills") return {"private_skills", "organization_skills"};
  if (surface == "stations") return {"stations_ui"};
  return {};
}

// If the feature itself is absent or off, it alone is reported. If it is on, its required keys are
// checked one level deep: "durable_gates" on with a required "passages" off gives {"passages"}.
std::vector<std::string> missing_feature_keys(Flags flags, std::string_view key) {
  auto flag = std::find_if(flags.begin(), flags.end(),
                           [&](const api::FeatureFlagView& f) { return f.key == key; });
  if (flag == flags.end() || !flag->enabled) return {std::string(key)};
  std::vector<std::string> missing;
  for (const auto& required : flag->required_keys) {
    const bool on = std::any_of(flags.begin(), flags.end(), [&](const api::FeatureFlagView& f) {
      return f.key == required && f.enabled;
    });
    if (!on) missing.push_back(required);
  }
  return missing;
}

bool feature_usable(Flags flags, std::string_view key) {
  return missing_feature_keys(flags, key).empty();
}

bool surface_available(Flags flags, std::string_view surface) {
  const auto keys = surface_feature_options(surface);
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return feature_usable(flags, k); });
}

// Merges the gaps of all alternatives, dropping repeats and keeping first-seen order.
std::vector<std::string> missing_surface_feature_keys(Flags flags, std::string_view surface) {
  if (surface_available(flags, surface)) return {};
  std::vector<std::string> out;
  for (const auto& key : surface_feature_options(surface))
    for (auto& m : missing_feature_keys(flags, key))
      if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(std::move(m));
  return out;
}

Requirement feature_requirement(i18n::Lang lang, std::string_view key) {
  if (auto row = console::chatadmin_copy::rollout_feature(lang, key))
    return {std::string(row->label), std::string(row->description)};
  // For keys without a rollout text: "durable_gates" becomes "Durable gates".
  std::string label(key);
  std::replace(label.begin(), label.end(), '_', ' ');
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return {std::move(label), std::string(i18n::copy_for(lang, TABLE)[setting_description])};
}

}  // namespace tarno::ui::chat::availability
