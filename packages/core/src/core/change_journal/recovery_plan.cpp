/*
 * Maps recovery plans and the material they refer to between C++ and JSON. Each alternative has
 * its own record, and kPlan joins them into one variant told apart by a tag. Limits on the texts
 * are not checked here.
 */
#include "core/change_journal/recovery_plan.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using MaterialKind = LocalRecoveryMaterialKind;
constexpr auto kMaterialKind = json::enum_spec<MaterialKind>(
    "LocalRecoveryMaterialKind", json::EnumName<MaterialKind>{MaterialKind::Snapshot, "snapshot"},
    json::EnumName<MaterialKind>{MaterialKind::Patch, "patch"});

using Material = LocalRecoveryMaterial;
// This record has a "kind" of its own, but it sits inside "material", one level below the plan's
// tag, so the two do not collide.
constexpr auto kMaterial =
    json::record<Material>("LocalRecoveryMaterial", json::field("kind", &Material::kind),
                           json::field("opaque_ref", &Material::opaque_ref),
                           json::field("material_hash", &Material::material_hash));

constexpr auto kGuaranteed = json::record<GuaranteedSnapshot>(
    "GuaranteedSnapshot", json::field("material", &GuaranteedSnapshot::material));
constexpr auto kCompensating = json::record<CompensatingAction>(
    "CompensatingAction", json::field("action_ref", &CompensatingAction::action_ref),
    json::field("action_hash", &CompensatingAction::action_hash));
// Has the same shape as GuaranteedSnapshot, so only the tag tells the two apart in JSON.
constexpr auto kBestEffort =
    json::record<BestEffort>("BestEffort", json::field("material", &BestEffort::material));
constexpr auto kIrreversible = json::record<Irreversible>(
    "Irreversible", json::field("reason_code", &Irreversible::reason_code));

// The names stand in the order of the variant's alternatives, and both must be changed together.
// An alternative must not have a direct member called "kind", because its members are written
// beside the tag.
const json::TaggedSpec<RecoveryPlan> kPlan{
    "RecoveryPlan",
    {"guaranteed_snapshot", "compensating_action", "best_effort", "irreversible"},
    "kind"};

}  // namespace

TARNO_JSON_ENUM(LocalRecoveryMaterialKind, kMaterialKind)

TARNO_JSON_RECORD(LocalRecoveryMaterial, kMaterial)
TARNO_JSON_RECORD(GuaranteedSnapshot, kGuaranteed)
TARNO_JSON_RECORD(CompensatingAction, kCompensating)
TARNO_JSON_RECORD(BestEffort, kBestEffort)
TARNO_JSON_RECORD(Irreversible, kIrreversible)

bool read_json(json::Reader& r, RecoveryPlan& v) {
  return json::read_internally_tagged(r, v, kPlan);
}
void write_json(json::Writer& w, const RecoveryPlan& v) {
  json::write_internally_tagged(w, v, kPlan);
}

}  // namespace tarno::core
