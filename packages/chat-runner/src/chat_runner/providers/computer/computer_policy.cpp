/*
 * Checks the owner's list of applications and the arguments of a window tool, and turns them into
 * a policy and a target. A list enters through with_allowed_bundle_ids. A call's arguments pass
 * require_object, exact_fields and TargetRequest::from_object, and the resulting bundle id then
 * goes to authorize_target. Each step returns either success or a ProviderError that ends the
 * call, and none of them keeps state outside the values passed in.
 */
#include "chat_runner/providers/computer/computer_policy.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "chat_runner/providers/provider_failure.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::providers {
namespace {

// The strings are the JSON keys, each tied to its member by pointer; from_object reads the same
// three keys by hand to give its own error texts.
constexpr auto kTarget = json::record<TargetRequest>(
    "TargetRequest", json::field("bundle_id", &TargetRequest::bundle_id),
    json::field("window_title", &TargetRequest::window_title),
    json::field("window_index", &TargetRequest::window_index));

using Provenance = AccessibilityHelperProvenance;
constexpr auto kProvenance = json::record<Provenance>(
    "AccessibilityHelperProvenance", json::field("team_id", &Provenance::team_id),
    json::field("signing_identifier", &Provenance::signing_identifier),
    json::field("designated_requirement_hash", &Provenance::designated_requirement_hash));

// A fixed ASCII set: std::isspace would depend on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool is_policy_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool valid_title(std::string_view title) {
  // The limit counts bytes, not characters: 256 two-byte letters fill it exactly, and one more
  // byte is refused.
  if (title.size() > 512 || title.find('\0') != std::string_view::npos) return false;
  // all_of is true for an empty range, so an empty title is refused together with one made only of
  // spaces.
  return !std::all_of(title.begin(), title.end(), is_policy_space);
}

}  // namespace

TARNO_JSON_RECORD(TargetRequest, kTarget)
TARNO_JSON_RECORD(AccessibilityHelperProvenance, kProvenance)

bool is_valid_bundle_id(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

// Works on its own copy of the policy, so a failure halfway through the list leaves the caller's
// object without a partly filled set.
std::expected<ComputerPolicy, ProviderError> ComputerPolicy::with_allowed_bundle_ids(
    ComputerPolicy policy, const std::vector<std::string>& ids) {
  if (ids.empty() || ids.size() > kMaxAllowedBundleIds)
    return std::unexpected(ProviderError::InvalidConfiguration{
        "computer policy requires 1 to 64 exact application bundle IDs"});
  for (const auto& id : ids) {
    // The insertion doubles as the duplicate test: it reports false for an id repeated in the list
    // and for one the policy already held.
    if (!is_valid_bundle_id(id) || !policy.allowed_bundle_ids.insert(id).second)
      return std::unexpected(ProviderError::InvalidConfiguration{
          "computer policy contains an invalid or duplicate application bundle ID"});
  }
  return policy;
}

std::expected<void, ProviderError> ComputerPolicy::authorize_target(
    std::string_view bundle_id) const {
  // Exact match of the whole id: "org.example.App" does not admit "org.example.app" or
  // "org.example.App.helper".
  if (allowed_bundle_ids.find(std::string(bundle_id)) == allowed_bundle_ids.end())
    return std::unexpected(
        ProviderError::Unavailable{"target application is not approved by this Chamber"});
  return {};
}

std::expected<void, ProviderError> require_object(const json::Value& arguments,
                                                  std::string_view tool) {
  if (!arguments.tree().is_object())
    return invalid(std::string(tool) + " arguments must be an object");
  return {};
}

std::expected<void, ProviderError> exact_fields(const json::Value& arguments,
                                                std::initializer_list<std::string_view> allowed,
                                                std::string_view tool) {
  // A value that is not an object passes here; require_object is the check that refuses it.
  if (!arguments.tree().is_object()) return {};
  std::vector<std::string> keys;
  for (const auto& item : arguments.tree().items()) keys.push_back(item.key());
  // Sorting makes the reported field predictable: if both "zeta" and "alpha" are unsupported, the
  // error names "alpha".
  std::sort(keys.begin(), keys.end());
  for (const auto& key : keys) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      return invalid(std::string(tool) + " contains unsupported field " + key);
  }
  return {};
}

std::expected<TargetRequest, ProviderError> TargetRequest::from_object(const json::Value& arguments,
                                                                       std::string_view tool) {
  const auto& object = arguments.tree();
  // Gives null for a non-object, a missing key and a value that is not a string, so all three end
  // in the same "requires" message.
  const auto text_of = [&](std::string_view key) -> const nlohmann::json* {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &*found : nullptr;
  };
  const auto* bundle = text_of("bundle_id");
  if (!bundle) return invalid(std::string(tool) + " requires 'bundle_id'");
  TargetRequest target;
  target.bundle_id = bundle->get<std::string>();
  if (!is_valid_bundle_id(target.bundle_id)) return invalid("target bundle_id is invalid");
  const auto* title = text_of("window_title");
  if (!title) return invalid(std::string(tool) + " requires 'window_title'");
  target.window_title = title->get<std::string>();
  if (!valid_title(target.window_title)) return invalid("target window_title is invalid");
  // By now the value is known to be an object, since two strings were found in it. Without this
  // key the target keeps its default index of 1.
  const auto index = object.find("window_index");
  if (index != object.end()) {
    std::uint64_t value = 0;
    // The JSON library stores integers as signed or unsigned depending on how the value was made,
    // so both forms are accepted. A negative number, a fraction such as 2.0 or a string is
    // refused.
    if (index->is_number_unsigned()) {
      value = index->get<std::uint64_t>();
    } else if (index->is_number_integer() && index->get<std::int64_t>() >= 0) {
      value = static_cast<std::uint64_t>(index->get<std::int64_t>());
    } else {
      return invalid("target window_index must be an integer");
    }
    // The two tests differ only in their message: 17 gives "must be 1 to 16", while 4,294,967,296
    // no longer fits 32 bits and gives "must be an integer".
    if (value > 4'294'967'295ULL) return invalid("target window_index must be an integer");
    if (value < 1 || value > 16) return invalid("target window_index must be 1 to 16");
    target.window_index = static_cast<std::uint32_t>(value);
  }
  return target;
}

}  // namespace tarno::chat_runner::providers
