#pragma once

// How a change can be undone. The plan's content hash (ContentHash::of_canonical) ties the
// change record, the Station's recovery vault and recovery commands together.

#include <cstdint>
#include <string>
#include <variant>

#include "core/domain/content_hash.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

enum class LocalRecoveryMaterialKind : std::uint8_t { Snapshot, Patch };
bool read_json(json::Reader& reader, LocalRecoveryMaterialKind& value);
void write_json(json::Writer& writer, LocalRecoveryMaterialKind value);

struct LocalRecoveryMaterial {
  LocalRecoveryMaterialKind kind = LocalRecoveryMaterialKind::Snapshot;
  std::string opaque_ref;  // the keeper's own reference
  ContentHash material_hash;
  bool operator==(const LocalRecoveryMaterial&) const = default;
};
TARNO_JSON_DECLARE(LocalRecoveryMaterial);

struct GuaranteedSnapshot {
  LocalRecoveryMaterial material;
  bool operator==(const GuaranteedSnapshot&) const = default;
};
TARNO_JSON_DECLARE(GuaranteedSnapshot);

struct CompensatingAction {
  std::string action_ref;
  ContentHash action_hash;
  bool operator==(const CompensatingAction&) const = default;
};
TARNO_JSON_DECLARE(CompensatingAction);

struct BestEffort {
  LocalRecoveryMaterial material;
  bool operator==(const BestEffort&) const = default;
};
TARNO_JSON_DECLARE(BestEffort);

struct Irreversible {
  std::string reason_code;
  bool operator==(const Irreversible&) const = default;
};
TARNO_JSON_DECLARE(Irreversible);

// Tagged by "kind": "guaranteed_snapshot", "compensating_action", "best_effort",
// "irreversible", the variant's members beside the tag. Its bounds belong to the change record.
using RecoveryPlan = std::variant<GuaranteedSnapshot, CompensatingAction, BestEffort, Irreversible>;
bool read_json(json::Reader& reader, RecoveryPlan& value);
void write_json(json::Writer& writer, const RecoveryPlan& value);

}  // namespace tarno::core
