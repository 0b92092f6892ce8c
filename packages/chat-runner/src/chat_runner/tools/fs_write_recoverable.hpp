#pragma once

// The recoverable write of a Chamber file: before any byte of the target changes, its exact
// old content is sealed into the recovery vault and the action's effect log is begun
// (prepared, started); the outcome follows as observed (the hash read back from disk) or
// aborted. Every return after "started" leaves an outcome in the log, except when the file may
// have changed and that could not be recorded (DurabilityUnknown).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "chat_runner/recovery/effect_wal.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/recovery/recovery_vault_error.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "core/change_journal/change_details.hpp"
#include "core/change_journal/recovery_plan.hpp"
#include "json/value.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::tools {

inline constexpr std::size_t kObservationCapBytes = 16'777'216;

// What a recoverable write gives back; without material and change when nothing changed.
struct RecoverableFileWrite {
  std::optional<core::LocalRecoveryMaterial> material;
  json::Value output;                     // {"bytes", "changed", "ok"}
  std::optional<core::FileDelta> change;  // after_hash is the hash observed on disk
};

class RecoverableWriteError {
 public:
  // The vault failed before the file changed (pre-image, effect start, abort record).
  struct Vault {
    recovery::RecoveryVaultError error;
    bool operator==(const Vault&) const = default;
  };
  // The file may have changed, but its durability or its observed state was not recorded.
  struct DurabilityUnknown {
    recovery::RecoveryVaultError error;
    bool operator==(const DurabilityUnknown&) const = default;
  };
  // Cancelled after the effect started and before the file changed; the abort is recorded.
  struct CancelledBeforeMutation {
    bool operator==(const CancelledBeforeMutation&) const = default;
  };
  // The target could not be used when it was to change (abort recorded), the bytes read back
  // were not the bytes written, or the worker died.
  struct TargetRace {
    bool operator==(const TargetRace&) const = default;
  };
  // No usable target, or a refused argument; nothing was journalled.
  struct Unavailable {
    bool operator==(const Unavailable&) const = default;
  };
  using Variant =
      std::variant<Vault, DurabilityUnknown, CancelledBeforeMutation, TargetRace, Unavailable>;

  template <class Alternative>
  requires(!std::is_same_v<std::remove_cvref_t<Alternative>, RecoverableWriteError> &&
           std::is_constructible_v<Variant, Alternative>)
      RecoverableWriteError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}

  const Variant& variant() const { return value_; }
  template <class Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value_);
  }
  template <class Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(value_);
  }
  // The variant's name and, for the vault's kinds, the vault's text; for logs and tests.
  std::string describe() const;

  bool operator==(const RecoverableWriteError&) const = default;

 private:
  Variant value_;
};

std::ostream& operator<<(std::ostream& out, const RecoverableWriteError& error);

// The blocking worker: an existing file is replaced in place, else the write continues in
// `write_absent_capability_file_recoverable`.
std::expected<RecoverableFileWrite, RecoverableWriteError> write_capability_file_recoverable(
    std::span<const WorkspaceRoot> roots, std::string_view relative, std::string_view content,
    const recovery::EffectIdentity& identity, const recovery::LocalRecoveryVault& vault,
    const runtime::CancellationToken& cancellation);

// A new file, created exclusively in the first root whose folder has no entry of that name.
std::expected<RecoverableFileWrite, RecoverableWriteError> write_absent_capability_file_recoverable(
    std::span<const WorkspaceRoot> roots, std::string_view relative, std::string_view content,
    const recovery::EffectIdentity& identity, const recovery::LocalRecoveryVault& vault,
    const runtime::CancellationToken& cancellation);

// Captures and stores the pre-image, then begins the effect log with its binding.
std::expected<core::LocalRecoveryMaterial, RecoverableWriteError> prepare_recoverable_effect(
    const recovery::EffectIdentity& identity, core::FileOperation operation,
    std::uint32_t root_index, std::string_view relative, std::optional<std::string> before,
    const recovery::LocalRecoveryVault& vault);

std::expected<void, recovery::RecoveryVaultError> abort_effect(
    const recovery::LocalRecoveryVault& vault, const core::ActionId& action_id,
    std::string_view reason_code);
std::expected<void, recovery::RecoveryVaultError> append_observed(
    const recovery::LocalRecoveryVault& vault, const core::ActionId& action_id,
    const core::ContentHash& material_hash, const core::ContentHash& observed_hash);

// The content hash of an open file read from its start, at most kObservationCapBytes.
std::expected<core::ContentHash, RunnerError> observe_file_hash(int fd);

}  // namespace tarno::chat_runner::tools
