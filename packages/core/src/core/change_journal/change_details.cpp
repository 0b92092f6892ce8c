/*
 * Maps a change record to JSON and checks that its parts agree with each other.
 * ChangeDetails::validate looks at the two texts first, then at the side effect together with its
 * file delta, and last at the recovery plan through PlanRule. The first failure is returned and
 * the later checks do not run.
 */
#include "core/change_journal/change_details.hpp"

#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using Class = SideEffectClass;
constexpr auto kClass = json::enum_spec<Class>(
    "SideEffectClass", json::EnumName<Class>{Class::FileSystem, "file_system"},
    json::EnumName<Class>{Class::Application, "application"},
    json::EnumName<Class>{Class::ExternalSystem, "external_system"});

using FileOp = FileOperation;
constexpr auto kFileOperation =
    json::enum_spec<FileOp>("FileOperation", json::EnumName<FileOp>{FileOp::Create, "create"},
                            json::EnumName<FileOp>{FileOp::Modify, "modify"},
                            json::EnumName<FileOp>{FileOp::Delete, "delete"});

constexpr auto kFileDelta =
    json::record<FileDelta>("FileDelta", json::field("operation", &FileDelta::operation),
                            json::field("before_hash", &FileDelta::before_hash),
                            json::field("after_hash", &FileDelta::after_hash));

using Change = ChangeDetails;
constexpr auto kChange = json::record<Change>(
    "ChangeDetails", json::field("side_effect_class", &Change::side_effect_class),
    json::field("operation", &Change::operation), json::field("target_ref", &Change::target_ref),
    json::field("file_delta", &Change::file_delta),
    json::field("recovery_plan", &Change::recovery_plan),
    json::field("command_fingerprint", &Change::command_fingerprint),
    json::field("environment_fingerprint", &Change::environment_fingerprint));

constexpr std::size_t kMaxOperationBytes = 128;
constexpr std::size_t kMaxReferenceBytes = 2048;
constexpr std::size_t kMaxChangeReasonBytes = 128;

// A hash stands for a state in which the file exists, so Create has only the after hash, Delete
// only the before hash, and Modify has both. A Modify whose two hashes are equal is refused,
// because nothing changed.
bool hashes_fit(const FileDelta& delta) {
  const bool before = delta.before_hash.has_value();
  const bool after = delta.after_hash.has_value();
  switch (delta.operation) {
    case FileOperation::Create:
      return !before && after;
    case FileOperation::Modify:
      return before && after && *delta.before_hash != *delta.after_hash;
    case FileOperation::Delete:
      return before && !after;
  }
  // Reached only when the operation holds a value outside the enumerators, which then counts as a
  // mismatch.
  return false;
}

std::expected<void, DomainError> validate_side_effect(const ChangeDetails& change) {
  if (change.side_effect_class == SideEffectClass::FileSystem) {
    // This test must come first, since the next one dereferences the delta.
    if (!change.file_delta) return fail(DomainError::empty_field("filesystem delta"));
    if (!hashes_fit(*change.file_delta))
      return fail(DomainError::hash_mismatch("file before/after"));
    return {};
  }
  // Application and external-system changes must not carry a delta, so its presence always means a
  // file-system change in a valid record.
  if (change.file_delta)
    return fail(DomainError::parent_mismatch("file delta", "filesystem side effect"));
  return {};
}

std::expected<void, DomainError> validate_material_ref(const LocalRecoveryMaterial& material) {
  return validate_text("recovery material reference", material.opaque_ref, kMaxReferenceBytes);
}

// Visitor with one overload for each alternative of RecoveryPlan. A new alternative needs its own
// overload here, or std::visit in ChangeDetails::validate no longer compiles.
struct PlanRule {
  std::expected<void, DomainError> operator()(const GuaranteedSnapshot& plan) const {
    if (auto ok = validate_material_ref(plan.material); !ok) return ok;
    // Only a snapshot can back a guarantee, so a patch is refused here. BestEffort, which holds
    // the same material type, accepts both kinds.
    if (plan.material.kind != LocalRecoveryMaterialKind::Snapshot)
      return fail(DomainError::parent_mismatch("guaranteed recovery material", "snapshot"));
    return {};
  }
  std::expected<void, DomainError> operator()(const CompensatingAction& plan) const {
    return validate_text("compensating action reference", plan.action_ref, kMaxReferenceBytes);
  }
  std::expected<void, DomainError> operator()(const BestEffort& plan) const {
    return validate_material_ref(plan.material);
  }
  std::expected<void, DomainError> operator()(const Irreversible& plan) const {
    // A change that cannot be undone still has to give a reason code, bounded by 128 bytes where
    // the references above may take 2048.
    return validate_text("irreversible reason code", plan.reason_code, kMaxChangeReasonBytes);
  }
};

}  // namespace

TARNO_JSON_ENUM(SideEffectClass, kClass)
TARNO_JSON_ENUM(FileOperation, kFileOperation)

TARNO_JSON_RECORD(FileDelta, kFileDelta)
TARNO_JSON_RECORD(ChangeDetails, kChange)

std::expected<void, DomainError> ChangeDetails::validate() const {
  if (auto ok = validate_text("change operation", operation, kMaxOperationBytes); !ok) return ok;
  if (auto ok = validate_text("change target reference", target_ref, kMaxReferenceBytes); !ok)
    return ok;
  if (auto ok = validate_side_effect(*this); !ok) return ok;
  // The plan's limits are applied here and not when a plan is read on its own, because they belong
  // to the change record.
  return std::visit(PlanRule{}, recovery_plan);
}

}  // namespace tarno::core
