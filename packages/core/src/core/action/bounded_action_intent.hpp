#pragma once

// One tool call that the service asks a Station to run for one Passage step in one Chamber,
// with fixed limits and a fixed lifetime. The content hash of its canonical JSON is the action
// hash that Gate grants, the signed envelope and the signed result all bind to, so the exact
// shape its writer produces is part of the contract with the service.

#include <cstdint>
#include <expected>
#include <set>
#include <string>

#include "core/action/action_resource_limits.hpp"
#include "core/action/effect_expectation.hpp"
#include "core/domain/capability.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/passage/gate_grant.hpp"
#include "core/skill/pinned_skill.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::core {

// Read as sent (no rule runs while reading) and checked by `validate`. Written as a value tree
// for hashing only: "read_only" leaves effect_expectation out, absent limits are null.
struct BoundedActionIntent {
  static constexpr std::uint16_t kSchemaVersion = 1;
  static constexpr std::size_t kMaxToolBytes = 256;
  static constexpr std::size_t kMaxIdempotencyKeyBytes = 256;
  static constexpr std::size_t kMaxArgumentsBytes = 1'048'576;  // of their canonical JSON
  static constexpr std::int64_t kMaxLifetimeMs = 86'400'000;

  std::uint16_t schema_version = kSchemaVersion;
  ActionId action_id;
  PassageId passage_id;
  StepId step_id;
  StationId station_id;
  ChamberId chamber_id;
  std::string tool;
  Capability required_capability = Capability::FilesystemRead;  // the one a Gate grant binds
  CapabilitySet required_capabilities;                          // must hold the primary one
  EffectExpectation effect_expectation = EffectExpectation::ReadOnly;
  json::Value arguments;  // a JSON object to be valid
  std::string idempotency_key;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  ActionResourceLimits resource_limits;
  DataEgressMode data_egress = DataEgressMode::LocalFirst;
  ContentHash contract_hash;
  std::set<PinnedSkill> pinned_skills;

  // In this order: schema, the five ids, tool, idempotency_key, arguments an object and at
  // most 1 MiB canonical, the primary capability in the set, issued before expiry, lifetime at
  // most 24 hours, the limits, then each pinned Skill's rule and no version_id twice.
  std::expected<void, DomainError> validate() const;

  // validate, then the binding a Gate grant must match, with the action hash.
  std::expected<GateBinding, DomainError> gate_binding() const;

  bool operator==(const BoundedActionIntent&) const = default;
};
TARNO_JSON_DECLARE(BoundedActionIntent);

// The binding of an intent already validated and hashed.
GateBinding gate_binding_of(const BoundedActionIntent& intent, const ContentHash& action_hash);

}  // namespace tarno::core
