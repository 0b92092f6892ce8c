#pragma once

// Which features the flags open: the workbench's strict rule and the Station's rollout rule.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/runner_flags.hpp"

namespace tarno::api {

// Usable when the first flag with the key is enabled and every key it requires has some
// enabled flag.
bool feature_usable(std::span<const FeatureFlagView> flags, std::string_view key);

// Empty when usable; else the key itself when its first flag is absent or disabled, otherwise
// the required keys without an enabled flag, in the order of "requires".
std::vector<std::string> feature_missing_keys(std::span<const FeatureFlagView> flags,
                                              std::string_view key);

// The feature keys of a workbench surface, in the order they are tried; none for an unknown one.
std::vector<std::string_view> surface_feature_keys(std::string_view surface);

// Usable when one of the surface's keys is usable.
bool surface_usable(std::span<const FeatureFlagView> flags, std::string_view surface);

// Empty when usable; else the missing keys of each of its keys in turn, each listed once.
std::vector<std::string> surface_missing_keys(std::span<const FeatureFlagView> flags,
                                              std::string_view surface);

// The Station's rollout check: some flag with the key is enabled; "requires" is not looked at.
bool rollout_enabled(std::span<const FeatureFlagView> flags, std::string_view key);

}  // namespace tarno::api
