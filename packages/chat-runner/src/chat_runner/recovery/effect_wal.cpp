/*
 * Defines the JSON form of an action's effect log and the rules that a log in memory must meet. An
 * event is first checked by itself in validate_event; EffectWal::verify then walks the entries in
 * order, comparing each with the first entry and with its predecessor.
 * EffectWal::verify_recovery_binding starts with that walk and only then reads the materials and
 * the outcome, so its lookups lean on what verify has proved. Entry hashes cover the record's
 * canonical JSON, so a change to a field name or field list below also changes the hashes that
 * verify recomputes for stored logs.
 */
#include "chat_runner/recovery/effect_wal.hpp"

#include <algorithm>
#include <limits>

#include "chat_runner/recovery/recovery_preimage.hpp"
#include "chat_runner/recovery/sealed_file.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::chat_runner::recovery {
namespace {

constexpr std::size_t kMaxMaterials = 64;
// check_observed wants one post-state per prepared material, so this limit and kMaxMaterials
// belong together: with a lower one here, a large Prepared could pass and its Observed never
// could.
constexpr std::size_t kMaxPostStates = 64;
constexpr std::size_t kMaxReasonBytes = 128;

constexpr auto kEffectIdentity = json::record<EffectIdentity>(
    "EffectIdentity", json::field("station_id", &EffectIdentity::station_id),
    json::field("chamber_id", &EffectIdentity::chamber_id),
    json::field("passage_id", &EffectIdentity::passage_id),
    json::field("step_id", &EffectIdentity::step_id),
    json::field("action_id", &EffectIdentity::action_id),
    json::field("action_hash", &EffectIdentity::action_hash));
constexpr auto kBinding = json::record<EffectMaterialBinding>(
    "EffectMaterialBinding", json::field("opaque_ref", &EffectMaterialBinding::opaque_ref),
    json::field("material_hash", &EffectMaterialBinding::material_hash),
    json::field("recovery_plan_hash", &EffectMaterialBinding::recovery_plan_hash),
    json::field("operation", &EffectMaterialBinding::operation));
constexpr auto kPostState = json::record<EffectPostState>(
    "EffectPostState", json::field("material_hash", &EffectPostState::material_hash),
    json::field("after_hash", &EffectPostState::after_hash));
constexpr auto kPrepared =
    json::record<Prepared>("Prepared", json::field("materials", &Prepared::materials));
constexpr auto kObserved =
    json::record<Observed>("Observed", json::field("post_states", &Observed::post_states));
constexpr auto kResultBound = json::record<ResultBound>(
    "ResultBound", json::field("action_result_hash", &ResultBound::action_result_hash));
constexpr auto kAborted =
    json::record<Aborted>("Aborted", json::field("reason_code", &Aborted::reason_code));
// The names stand in the order of the variant's alternatives, because phase_name picks one by the
// event's index.
const json::TaggedSpec<EffectWalEvent> kEvent{
    "EffectWalEvent", {"prepared", "started", "observed", "result_bound", "aborted"}, "phase"};
constexpr auto kRecord = json::record<EffectWalRecord>(
    "EffectWalRecord", json::field("schema_version", &EffectWalRecord::schema_version),
    json::field("identity", &EffectWalRecord::identity),
    json::field("sequence", &EffectWalRecord::sequence),
    json::field("previous_entry_hash", &EffectWalRecord::previous_entry_hash),
    json::field("recorded_at_ms", &EffectWalRecord::recorded_at_ms),
    json::field("event", &EffectWalRecord::event));
constexpr auto kEntry = json::record<EffectWalEntry>(
    "EffectWalEntry", json::field("record", &EffectWalEntry::record),
    json::field("entry_hash", &EffectWalEntry::entry_hash));

using Unit = std::expected<void, RecoveryVaultError>;

RecoveryVaultError chain_error() { return RecoveryVaultError::corrupt("effect WAL chain"); }

// Both arguments are variant indexes, so the constants must follow the order of EffectWalEvent. A
// Prepared (0) may lead to Started (1) or Aborted (4), but not straight to Observed (2).
// ResultBound falls to the default and ends the log.
bool allowed_after(std::size_t previous, std::size_t next) {
  constexpr auto kPrepared = 0, kStarted = 1, kObserved = 2, kResultBound = 3, kAborted = 4;
  switch (previous) {
    case kPrepared: return next == kStarted || next == kAborted;
    case kStarted: return next == kObserved || next == kAborted;
    case kObserved:
    case kAborted: return next == kResultBound;
    default: return false;
  }
}

// An Observed after Started answers the first entry's materials, position by position.
Unit check_observed(const Prepared& prepared, const Observed& observed) {
  // The loop reads both lists with one index, so the counts have to agree first.
  if (observed.post_states.size() != prepared.materials.size())
    return std::unexpected(RecoveryVaultError::binding_mismatch("observed/prepared material count"));
  for (std::size_t i = 0; i < prepared.materials.size(); ++i) {
    const auto& material = prepared.materials[i];
    const auto& post = observed.post_states[i];
    // A deletion leaves no file to hash, so its post-state must have no after_hash, while the
    // other operations must have one. A Modify without an after_hash is refused, and so is a
    // Delete with one.
    const bool should_have_file = material.operation != core::FileOperation::Delete;
    if (post.material_hash != material.material_hash ||
        post.after_hash.has_value() != should_have_file)
      return std::unexpected(
          RecoveryVaultError::binding_mismatch("observed/prepared material state"));
  }
  return {};
}

}  // namespace

TARNO_JSON_RECORD(EffectIdentity, kEffectIdentity)
TARNO_JSON_RECORD(EffectMaterialBinding, kBinding)
TARNO_JSON_RECORD(EffectPostState, kPostState)
TARNO_JSON_RECORD(Prepared, kPrepared)
TARNO_JSON_RECORD(Observed, kObserved)
TARNO_JSON_RECORD(ResultBound, kResultBound)
TARNO_JSON_RECORD(Aborted, kAborted)
TARNO_JSON_RECORD(EffectWalRecord, kRecord)
TARNO_JSON_RECORD(EffectWalEntry, kEntry)

bool read_json(json::Reader& r, EffectWalEvent& v) {
  return json::read_internally_tagged(r, v, kEvent);
}
void write_json(json::Writer& w, const EffectWalEvent& v) {
  json::write_internally_tagged(w, v, kEvent);
}

std::string_view phase_name(const EffectWalEvent& event) { return kEvent.names[event.index()]; }

// Looks only at the event's own content; order and agreement with other entries are left to
// verify. Started and ResultBound pass through without a check. The writers call this before they
// touch the disk, and verify calls it again for each entry it reaches.
std::expected<void, core::DomainError> validate_event(const EffectWalEvent& event) {
  using core::DomainError;
  if (const auto* prepared = std::get_if<Prepared>(&event)) {
    const auto& materials = prepared->materials;
    if (materials.empty()) return std::unexpected(DomainError::empty_field("effect recovery materials"));
    if (materials.size() > kMaxMaterials)
      return std::unexpected(DomainError::field_too_long("effect_recovery_materials", kMaxMaterials));
    for (std::size_t i = 0; i < materials.size(); ++i) {
      if (auto valid = validate_opaque_ref(materials[i].opaque_ref); !valid) return valid;
      // Compares each material with those before it, at most 64 * 63 / 2 = 2016 pairs. Both values
      // must be unique because verify_recovery_binding finds a material by its reference and its
      // post-state by its hash, and takes the first match each time.
      for (std::size_t j = 0; j < i; ++j)
        if (materials[j].opaque_ref == materials[i].opaque_ref ||
            materials[j].material_hash == materials[i].material_hash)
          return std::unexpected(DomainError::duplicate("effect recovery material"));
    }
  } else if (const auto* observed = std::get_if<Observed>(&event)) {
    const auto& posts = observed->post_states;
    if (posts.empty()) return std::unexpected(DomainError::empty_field("effect post states"));
    if (posts.size() > kMaxPostStates)
      return std::unexpected(DomainError::field_too_long("effect_post_states", kMaxPostStates));
    // A second post-state with the same material hash would make the after-hash depend on list
    // order, since the lookup stops at the first one.
    for (std::size_t i = 0; i < posts.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (posts[j].material_hash == posts[i].material_hash)
          return std::unexpected(DomainError::duplicate("effect post-state material"));
  } else if (const auto* aborted = std::get_if<Aborted>(&event)) {
    if (auto text = core::validate_text("effect_abort_reason", aborted->reason_code, kMaxReasonBytes);
        !text)
      return text;
    // Narrows the reason to a code: "disk_full" passes, while "Disk full" fails at the capital
    // letter.
    const auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    if (!std::ranges::all_of(aborted->reason_code, allowed))
      return std::unexpected(DomainError::invalid_encoding("effect abort reason code"));
  }
  return {};
}

// Hashes the record before moving it into the entry. Nothing here checks the record against a log,
// so begin_effect and append_effect run verify on the result before writing it.
std::expected<EffectWalEntry, core::DomainError> EffectWalEntry::make(EffectWalRecord record) {
  auto hash = core::ContentHash::of_canonical(record);
  if (!hash) return std::unexpected(std::move(hash.error()));
  return EffectWalEntry{std::move(record), *hash};
}

// Stops at the first nil id, so the error names the earliest one in this order. The action_hash is
// not looked at here.
std::expected<void, core::DomainError> require_identity_ids(const EffectIdentity& identity) {
  if (auto ok = core::require_not_nil("effect_station_id", identity.station_id); !ok) return ok;
  if (auto ok = core::require_not_nil("effect_chamber_id", identity.chamber_id); !ok) return ok;
  if (auto ok = core::require_not_nil("effect_passage_id", identity.passage_id); !ok) return ok;
  if (auto ok = core::require_not_nil("effect_step_id", identity.step_id); !ok) return ok;
  return core::require_not_nil("effect_action_id", identity.action_id);
}

// Stops at the first broken rule, so the order of the checks decides which error a caller sees. It
// reads only the span it is given, which lets append_effect test a log that includes an entry not
// yet written.
Unit EffectWal::verify(std::span<const EffectWalEntry> entries) {
  // bind_unknown_effect_result compares against this exact error to recognise a claimed folder
  // without entries, so the text must stay the same in both places.
  if (entries.empty()) return std::unexpected(RecoveryVaultError::corrupt("empty effect WAL"));
  const auto& first = entries.front().record;
  const auto* prepared = std::get_if<Prepared>(&first.event);
  if (prepared == nullptr)
    return std::unexpected(RecoveryVaultError::corrupt("effect WAL first phase"));
  if (auto ids = require_identity_ids(first.identity); !ids)
    return std::unexpected(std::move(ids.error()));

  for (std::size_t position = 0; position < entries.size(); ++position) {
    const auto& entry = entries[position];
    const auto& record = entry.record;
    if (auto ids = require_identity_ids(record.identity); !ids)
      return std::unexpected(std::move(ids.error()));
    if (auto valid = validate_event(record.event); !valid)
      return std::unexpected(std::move(valid.error()));
    // Sequences are 32-bit and start at 1, so position + 1 must still fit: position 4294967294
    // gives 4294967295, the last one possible.
    if (position >= std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(RecoveryVaultError::corrupt("effect WAL sequence overflow"));

    // The third entry, at position 2, must carry sequence 3, so a gap or a repeat shows up here.
    // Comparing with the first identity keeps out entries of another action.
    if (record.schema_version != EffectWalRecord::kSchemaVersion ||
        record.identity != first.identity || record.sequence != position + 1)
      return std::unexpected(chain_error());
    // The first entry must have no link. Later ones must have one, as an empty optional never
    // equals a hash. The predecessor's stored hash can be used for this because the previous round
    // recomputed it from its record.
    if (position == 0) {
      if (record.previous_entry_hash) return std::unexpected(chain_error());
    } else if (record.previous_entry_hash != entries[position - 1].entry_hash) {
      return std::unexpected(chain_error());
    }
    // Equal times are accepted: after 1000, another 1000 passes and 999 fails. append_effect
    // relies on this when it reuses the last time.
    if (record.recorded_at_ms < 1 ||
        (position > 0 && record.recorded_at_ms < entries[position - 1].record.recorded_at_ms))
      return std::unexpected(chain_error());
    // Recomputes the hash from the record instead of relying on the stored one, so a record
    // changed after sealing no longer matches its entry.
    auto hash = core::ContentHash::of_canonical(record);
    if (!hash) return std::unexpected(std::move(hash.error()));
    if (*hash != entry.entry_hash) return std::unexpected(chain_error());

    if (position == 0) {
      if (!std::holds_alternative<Prepared>(record.event))
        return std::unexpected(RecoveryVaultError::corrupt("effect WAL first phase"));
      // The first entry has no predecessor, so the phase checks below do not apply to it.
      continue;
    }
    const auto& previous = entries[position - 1].record.event;
    if (!allowed_after(previous.index(), record.event.index()))
      return std::unexpected(RecoveryVaultError::InvalidTransition{
          std::string(phase_name(previous)), std::string(phase_name(record.event))});
    // The transition check has just shown that Started came before, and `prepared` still points
    // into the first entry of the same span.
    if (const auto* observed = std::get_if<Observed>(&record.event))
      if (auto bound = check_observed(*prepared, *observed); !bound) return bound;
  }
  return {};
}

// The two layers of the result mean different things: an error says that the log does not prove
// the change, while an empty optional is a success for a change that left no file.
std::expected<std::optional<core::ContentHash>, RecoveryVaultError>
EffectWal::verify_recovery_binding(std::span<const EffectWalEntry> entries,
                                   const core::RecoveryChangeBinding& target,
                                   const core::LocalRecoveryMaterial& material,
                                   const FileRecoveryPreimage& preimage) {
  // Must come first: it guarantees a non-empty log that starts with Prepared, which front(),
  // back() and std::get below depend on.
  if (auto valid = verify(entries); !valid) return std::unexpected(std::move(valid.error()));
  const auto& first = entries.front().record;
  const auto& identity = first.identity;
  if (identity != preimage.identity || identity.chamber_id != target.chamber_id ||
      identity.step_id != target.step_id || identity.action_id != target.action_id ||
      identity.action_hash != target.action_hash)
    return std::unexpected(RecoveryVaultError::binding_mismatch("action/result WAL binding"));
  // Only a log that ends with its result bound counts as proof; one that stops at Observed is
  // refused even though its post-states are known.
  const auto* bound = std::get_if<ResultBound>(&entries.back().record.event);
  if (bound == nullptr || bound->action_result_hash != target.action_result_hash)
    return std::unexpected(RecoveryVaultError::binding_mismatch("action/result WAL binding"));

  const auto& materials = std::get<Prepared>(first.event).materials;
  const auto binding = std::ranges::find(materials, material.opaque_ref, &EffectMaterialBinding::opaque_ref);
  if (binding == materials.end())
    return std::unexpected(RecoveryVaultError::binding_mismatch("prepared recovery material"));
  // Each part of the commitment is held against a different source: the material hash against the
  // stored material, the plan hash against the target and the operation against the pre-image.
  if (binding->material_hash != material.material_hash ||
      binding->recovery_plan_hash != target.recovery_plan_hash ||
      binding->operation != preimage.operation)
    return std::unexpected(RecoveryVaultError::binding_mismatch("prepared material commitment"));

  // The phase order allows one Observed at most, so the first match is the only one. A log that
  // went through Aborted can also end in ResultBound, but it has no post-states and ends in the
  // error below.
  for (const auto& entry : entries)
    if (const auto* observed = std::get_if<Observed>(&entry.record.event))
      for (const auto& post : observed->post_states)
        if (post.material_hash == material.material_hash) return post.after_hash;
  return std::unexpected(RecoveryVaultError::binding_mismatch("observed material post-state"));
}

}  // namespace tarno::chat_runner::recovery
