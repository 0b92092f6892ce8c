#pragma once

// The owner's local policy for a Chamber's two window providers, and the one window a call
// designates: an application (its bundle id; on X11 the WM_CLASS class name), a title and an
// index among that application's windows of that title.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/providers/computer/accessibility_broker_policy.hpp"
#include "chat_runner/providers/provider_error.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kMaxAllowedBundleIds = 64;

struct ComputerPolicy {
  std::filesystem::path storage_root = {};  // this Chamber's private capture folder
  std::optional<AccessibilityBrokerPolicy> accessibility_broker = {};  // only control uses it
  std::set<std::string> allowed_bundle_ids = {};                       // exact, case-sensitive

  // 1 to 64 valid, distinct ids inserted into the set, or InvalidConfiguration.
  static std::expected<ComputerPolicy, ProviderError> with_allowed_bundle_ids(
      ComputerPolicy policy, const std::vector<std::string>& ids);

  std::expected<void, ProviderError> authorize_target(std::string_view bundle_id) const;

  bool operator==(const ComputerPolicy&) const = default;
};

// 1 to 255 bytes of ASCII letters, digits, "-" and ".". An X11 class name outside this
// alphabet can therefore never be targeted.
bool is_valid_bundle_id(std::string_view id);

struct TargetRequest {
  std::string bundle_id;
  std::string window_title;        // exactly as given
  std::uint32_t window_index = 1;  // 1 to 16

  // From a tool's arguments object; every failure is InvalidArguments.
  static std::expected<TargetRequest, ProviderError> from_object(const json::Value& arguments,
                                                                 std::string_view tool);
  bool operator==(const TargetRequest&) const = default;
};
TARNO_JSON_DECLARE(TargetRequest);

// The object's keys in ascending byte order; the first that is not allowed is named.
std::expected<void, ProviderError> exact_fields(const json::Value& arguments,
                                                std::initializer_list<std::string_view> allowed,
                                                std::string_view tool);

// "{tool} arguments must be an object" unless it is one.
std::expected<void, ProviderError> require_object(const json::Value& arguments,
                                                  std::string_view tool);

}  // namespace tarno::chat_runner::providers
