/*
 * Plain value types for a runner and a feature flag, compared member by member and declared for
 * JSON conversion right after each definition.
 */
#pragma once

// The member's runners and the organisation's feature flags.

#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace tarno::api {

struct ChatRunnerView {
  std::string id;
  std::string name;
  std::string status;
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::optional<std::string> last_seen_at;
  // A plain bool has no state for "not reported", unlike the three optionals above; a runner built
  // without a value counts as offline.
  bool online = false;
  bool operator==(const ChatRunnerView&) const = default;
};
TARNO_JSON_DECLARE(ChatRunnerView);

struct FeatureFlagView {
  std::string key;
  bool enabled = false;
  std::vector<std::string> required_keys;  // "requires"
  bool operator==(const FeatureFlagView&) const = default;
};
TARNO_JSON_DECLARE(FeatureFlagView);

}  // namespace tarno::api
