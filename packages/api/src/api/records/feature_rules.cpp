/*
 * Decides which features and surfaces are usable from a list of flags, and names the keys that
 * stand in the way. A feature needs its own flag enabled plus its required keys; a surface needs
 * one usable feature out of those mapped to it. The usable checks and the missing-key lists share
 * the same helpers, so they agree on a feature.
 */
#include "api/records/feature_rules.hpp"

#include <algorithm>

namespace tarno::api {

namespace {

// With duplicate keys the first entry decides, and the pointer refers into the caller's flags.
// rollout_enabled differs: one enabled duplicate is enough.
const FeatureFlagView* first_flag(std::span<const FeatureFlagView> flags, std::string_view key) {
  const auto found = std::ranges::find(flags, key, &FeatureFlagView::key);
  return found == flags.end() ? nullptr : &*found;
}

}  // namespace

bool rollout_enabled(std::span<const FeatureFlagView> flags, std::string_view key) {
  return std::ranges::any_of(flags,
                             [&](const FeatureFlagView& f) { return f.enabled && f.key == key; });
}

std::vector<std::string> feature_missing_keys(std::span<const FeatureFlagView> flags,
                                              std::string_view key) {
  const auto* flag = first_flag(flags, key);
  if (flag == nullptr || !flag->enabled) return {std::string(key)};
  std::vector<std::string> missing;
  // Checks one level deep: if A requires B and B requires C, a disabled C does not make A
  // unusable.
  for (const auto& required : flag->required_keys)
    if (!rollout_enabled(flags, required)) missing.push_back(required);
  return missing;
}

bool feature_usable(std::span<const FeatureFlagView> flags, std::string_view key) {
  return feature_missing_keys(flags, key).empty();
}

std::vector<std::string_view> surface_feature_keys(std::string_view surface) {
  if (surface == "gate") return {"durable_gates"};
  if (surface == "passage" || surface == "activity") return {"passages"};
  if (surface == "skills") return {"private_skills", "organization_skills"};
  if (surface == "stations") return {"stations_ui"};
  // An unknown surface has no keys, so surface_usable is false while surface_missing_keys is
  // empty; an empty list alone does not prove that a surface is usable.
  return {};
}

bool surface_usable(std::span<const FeatureFlagView> flags, std::string_view surface) {
  return std::ranges::any_of(surface_feature_keys(surface),
                             [&](std::string_view key) { return feature_usable(flags, key); });
}

std::vector<std::string> surface_missing_keys(std::span<const FeatureFlagView> flags,
                                              std::string_view surface) {
  // Needed because one usable feature suffices: with "private_skills" usable, a disabled
  // "organization_skills" is not reported for "skills".
  if (surface_usable(flags, surface)) return {};
  std::vector<std::string> missing;
  for (const auto key : surface_feature_keys(surface))
    for (auto& k : feature_missing_keys(flags, key))
      if (std::ranges::find(missing, k) == missing.end()) missing.push_back(std::move(k));
  return missing;
}

}  // namespace tarno::api
