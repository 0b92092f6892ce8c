#pragma once

// A person's approval of exactly one bound action, and the rule by which a Station decides that
// the approval covers the action it is about to run.

#include <cstdint>
#include <expected>
#include <variant>

#include "core/domain/actor.hpp"
#include "core/domain/capability.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// The identity of one bound action.
struct GateBinding {
  ActionId action_id;
  ContentHash action_hash;  // of the canonical JSON of the action's intent
  PassageId passage_id;
  StationId station_id;
  ChamberId chamber_id;
  Capability capability = Capability::FilesystemRead;
  bool operator==(const GateBinding&) const = default;
};
TARNO_JSON_DECLARE(GateBinding);

// How far an approval reaches. Tagged internally by "scope": {"scope": "passage",
// "passage_id": ...}, or the array form ["passage", passage_id].
struct GateScope {
  struct Once {
    using json_unit = void;
    bool operator==(const Once&) const = default;
  };
  struct Passage {
    PassageId passage_id;
    bool operator==(const Passage&) const = default;
  };
  struct Policy {
    Uuid policy_id;
    std::uint64_t revision = 0;
    bool operator==(const Policy&) const = default;
  };

  std::variant<Once, Passage, Policy> value;
  bool operator==(const GateScope&) const = default;
};
TARNO_JSON_DECLARE(GateScope::Passage);
TARNO_JSON_DECLARE(GateScope::Policy);
bool read_json(json::Reader& reader, GateScope& value);
void write_json(json::Writer& writer, const GateScope& value);

// Read as sent and checked only by `authorizes`: reading accepts any well-formed grant.
struct GateGrant {
  std::uint16_t schema_version = 1;
  GateId gate_id;
  GateBinding binding;
  GateScope scope;
  ActorRef approved_by;
  std::int64_t approved_at_ms = 0;
  std::int64_t expires_at_ms = 0;  // inclusive

  // Whether this grant covers the action bound by `expected` at `now_ms`. In this order: schema,
  // gate id, the own binding's ids, approver id, scope, approval before expiry, expiry, then
  // compare_gate_binding(binding, expected).
  std::expected<void, DomainError> authorizes(const GateBinding& expected,
                                              std::int64_t now_ms) const;

  bool operator==(const GateGrant&) const = default;
};
TARNO_JSON_DECLARE(GateGrant);

// Member by member in declaration order; the first difference is GateBindingMismatch(key).
std::expected<void, DomainError> compare_gate_binding(const GateBinding& grant,
                                                      const GateBinding& action);

}  // namespace tarno::core
