/*
 * Maps an action intent to JSON, checks its rules and derives the binding that a Gate grant must
 * match. Reading applies no rule, so validate has to run before the intent is relied on;
 * gate_binding does so itself, then hashes the intent and fills the binding. The helpers above
 * validate cover the arguments, the lifetime and the pinned Skills, and the first error found is
 * the one returned.
 */
#include "core/action/bounded_action_intent.hpp"

#include <limits>

#include "core/domain/canonical_json.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/value_tree.hpp"

namespace tarno::core {
namespace {

// The action hash is computed over what this table writes, so a member added, renamed or newly
// omitted here changes the hash of the intents it touches, and grants bound to the old hash no
// longer match.
constexpr auto kBoundedActionIntent = json::record<BoundedActionIntent>(
    "BoundedActionIntent", json::field("schema_version", &BoundedActionIntent::schema_version),
    json::field("action_id", &BoundedActionIntent::action_id),
    json::field("passage_id", &BoundedActionIntent::passage_id),
    json::field("step_id", &BoundedActionIntent::step_id),
    json::field("station_id", &BoundedActionIntent::station_id),
    json::field("chamber_id", &BoundedActionIntent::chamber_id),
    json::field("tool", &BoundedActionIntent::tool),
    json::field("required_capability", &BoundedActionIntent::required_capability),
    json::field("required_capabilities", &BoundedActionIntent::required_capabilities),
    // Absent reads as ReadOnly (the enum's zero), which is never written.
    json::field("effect_expectation", &BoundedActionIntent::effect_expectation, json::defaulted,
                json::omit_if(is_read_only)),
    json::field("arguments", &BoundedActionIntent::arguments),
    json::field("idempotency_key", &BoundedActionIntent::idempotency_key),
    json::field("issued_at_ms", &BoundedActionIntent::issued_at_ms),
    json::field("expires_at_ms", &BoundedActionIntent::expires_at_ms),
    json::field("resource_limits", &BoundedActionIntent::resource_limits),
    json::field("data_egress", &BoundedActionIntent::data_egress),
    json::field("contract_hash", &BoundedActionIntent::contract_hash),
    json::field("pinned_skills", &BoundedActionIntent::pinned_skills));

std::expected<void, DomainError> check_arguments(const json::Value& arguments) {
  // Null is ruled out first, so tree() is not called on a null value.
  if (arguments.is_null() || !arguments.tree().is_object())
    return fail(DomainError::parent_mismatch("action arguments", "JSON object"));
  auto canonical = canonical_json_bytes(arguments);
  if (!canonical) return fail(std::move(canonical.error()));
  // The limit counts canonical bytes, so spacing in the JSON as sent makes no difference. Exactly
  // 1048576 bytes still pass.
  if (canonical->size() > BoundedActionIntent::kMaxArgumentsBytes)
    return fail(
        DomainError::field_too_long("action_arguments", BoundedActionIntent::kMaxArgumentsBytes));
  return {};
}

// expires - issued, saturating at the largest value: the two may lie far apart.
std::int64_t lifetime_ms(std::int64_t issued_at_ms, std::int64_t expires_at_ms) {
  std::int64_t lifetime = 0;
  // An issue time of -9e18 and an expiry of 9e18 lie 1.8e19 apart, more than the type's largest
  // value of about 9.2e18. The largest value is returned and then fails the lifetime limit, where
  // a wrapped negative result would have passed it. Saturating upwards is right only because
  // validate has already made sure that issue comes before expiry.
  if (__builtin_sub_overflow(expires_at_ms, issued_at_ms, &lifetime))
    return std::numeric_limits<std::int64_t>::max();
  return lifetime;
}

std::expected<void, DomainError> check_pinned_skills(const std::set<PinnedSkill>& skills) {
  std::set<SkillVersionId> versions;
  for (const auto& skill : skills) {
    if (auto valid = skill.validate(); !valid) return valid;
    // The rule is about version_id alone, so the ids are gathered in a set of their own; insert
    // gives false in second for an id seen earlier.
    if (!versions.insert(skill.version_id).second)
      return fail(DomainError::duplicate("action Skill version"));
  }
  return {};
}

}  // namespace

TARNO_JSON_RECORD(BoundedActionIntent, kBoundedActionIntent)

std::expected<void, DomainError> BoundedActionIntent::validate() const {
  // The schema goes first, so that an intent of another version is reported as such and not judged
  // by the rules of this one.
  if (schema_version != kSchemaVersion)
    return fail(
        DomainError::unsupported_schema("BoundedActionIntent", kSchemaVersion, schema_version));
  if (auto id = require_not_nil("action_id", action_id); !id) return id;
  if (auto id = require_not_nil("passage_id", passage_id); !id) return id;
  if (auto id = require_not_nil("step_id", step_id); !id) return id;
  if (auto id = require_not_nil("station_id", station_id); !id) return id;
  if (auto id = require_not_nil("chamber_id", chamber_id); !id) return id;
  if (auto text = validate_text("tool", tool, kMaxToolBytes); !text) return text;
  if (auto text = validate_text("idempotency_key", idempotency_key, kMaxIdempotencyKeyBytes); !text)
    return text;
  if (auto args = check_arguments(arguments); !args) return args;
  // A Gate binding carries only the primary capability. Without this rule a grant could cover a
  // capability that the intent does not list among those it needs.
  if (!required_capabilities.contains(required_capability))
    return fail(DomainError::parent_mismatch("primary action capability",
                                             "complete action capability set"));
  // Equal times fail too. An intent issued at 1000 may expire at 86401000 at the latest; 86401001
  // exceeds the lifetime limit. This test must stay ahead of the lifetime one, which relies on the
  // order of the two times.
  if (issued_at_ms >= expires_at_ms) return fail(DomainError::invalid_time_range("action"));
  if (lifetime_ms(issued_at_ms, expires_at_ms) > kMaxLifetimeMs)
    return fail(DomainError::resource_limit_exceeded("action_lifetime_ms", kMaxLifetimeMs));
  if (auto limits = resource_limits.validate(); !limits) return limits;
  return check_pinned_skills(pinned_skills);
}

// Checks nothing itself. The tool, the arguments and the other members left out of the binding are
// tied to a grant only through action_hash, so the hash passed in must be that of this same
// intent.
GateBinding gate_binding_of(const BoundedActionIntent& intent, const ContentHash& action_hash) {
  return GateBinding{.action_id = intent.action_id,
                     .action_hash = action_hash,
                     .passage_id = intent.passage_id,
                     .station_id = intent.station_id,
                     .chamber_id = intent.chamber_id,
                     .capability = intent.required_capability};
}

std::expected<GateBinding, DomainError> BoundedActionIntent::gate_binding() const {
  if (auto valid = validate(); !valid) return fail(std::move(valid.error()));
  auto hash = ContentHash::of_canonical(*this);
  if (!hash) return fail(std::move(hash.error()));
  return gate_binding_of(*this, *hash);
}

}  // namespace tarno::core
