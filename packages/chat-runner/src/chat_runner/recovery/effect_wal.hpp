#pragma once

// The records of an action's effect log and their checks: one sealed entry per phase
// (prepared, started, observed or aborted, result_bound), each hash-chained to the one before.
// Everything here works on values in memory; the vault reads and writes the entries.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chat_runner/recovery/recovery_vault_error.hpp"
#include "core/change_journal/change_details.hpp"
#include "core/change_journal/recovery_plan.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_change_binding.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::recovery {

struct FileRecoveryPreimage;

struct EffectIdentity {
  core::StationId station_id;
  core::ChamberId chamber_id;
  core::PassageId passage_id;
  core::StepId step_id;
  core::ActionId action_id;
  core::ContentHash action_hash;
  bool operator==(const EffectIdentity&) const = default;
};
TARNO_JSON_DECLARE(EffectIdentity);

struct EffectMaterialBinding {
  std::string opaque_ref;
  core::ContentHash material_hash;
  core::ContentHash recovery_plan_hash;
  core::FileOperation operation = core::FileOperation::Modify;
  bool operator==(const EffectMaterialBinding&) const = default;
};
TARNO_JSON_DECLARE(EffectMaterialBinding);

struct EffectPostState {
  core::ContentHash material_hash;
  std::optional<core::ContentHash> after_hash;  // none when the file was deleted
  bool operator==(const EffectPostState&) const = default;
};
TARNO_JSON_DECLARE(EffectPostState);

struct Prepared {
  std::vector<EffectMaterialBinding> materials;
  bool operator==(const Prepared&) const = default;
};
TARNO_JSON_DECLARE(Prepared);
struct Started {
  using json_unit = void;
  bool operator==(const Started&) const = default;
};
struct Observed {
  std::vector<EffectPostState> post_states;
  bool operator==(const Observed&) const = default;
};
TARNO_JSON_DECLARE(Observed);
struct ResultBound {
  core::ContentHash action_result_hash;
  bool operator==(const ResultBound&) const = default;
};
TARNO_JSON_DECLARE(ResultBound);
struct Aborted {
  std::string reason_code;
  bool operator==(const Aborted&) const = default;
};
TARNO_JSON_DECLARE(Aborted);

// Tagged by "phase": "prepared", "started", "observed", "result_bound", "aborted".
using EffectWalEvent = std::variant<Prepared, Started, Observed, ResultBound, Aborted>;
bool read_json(json::Reader& reader, EffectWalEvent& value);
void write_json(json::Writer& writer, const EffectWalEvent& value);

// The phase name of an event, as the tag writes it.
std::string_view phase_name(const EffectWalEvent& event);
// Checks an event by itself.
std::expected<void, core::DomainError> validate_event(const EffectWalEvent& event);

struct EffectWalRecord {
  static constexpr std::uint16_t kSchemaVersion = 1;
  std::uint16_t schema_version = kSchemaVersion;
  EffectIdentity identity;
  std::uint32_t sequence = 1;
  std::optional<core::ContentHash> previous_entry_hash;  // none in the first entry
  std::int64_t recorded_at_ms = 0;
  EffectWalEvent event;
  bool operator==(const EffectWalRecord&) const = default;
};
TARNO_JSON_DECLARE(EffectWalRecord);

struct EffectWalEntry {
  EffectWalRecord record;
  core::ContentHash entry_hash;  // of the record's canonical JSON

  // The record with its computed hash.
  static std::expected<EffectWalEntry, core::DomainError> make(EffectWalRecord record);
  bool operator==(const EffectWalEntry&) const = default;
};
TARNO_JSON_DECLARE(EffectWalEntry);

// The nil-id checks of an identity, station first and action last.
std::expected<void, core::DomainError> require_identity_ids(const EffectIdentity& identity);

// One action's log, entries in sequence order.
struct EffectWal {
  std::vector<EffectWalEntry> entries;

  // The hash chain, the identity, the sequence numbers, the times and the phase order.
  static std::expected<void, RecoveryVaultError> verify(std::span<const EffectWalEntry> entries);

  // That the log proves `target` for `material` and `preimage`; gives the after-hash that
  // the log observed for the material (none when the change left no file).
  static std::expected<std::optional<core::ContentHash>, RecoveryVaultError>
  verify_recovery_binding(std::span<const EffectWalEntry> entries,
                          const core::RecoveryChangeBinding& target,
                          const core::LocalRecoveryMaterial& material,
                          const FileRecoveryPreimage& preimage);
};

}  // namespace tarno::chat_runner::recovery
