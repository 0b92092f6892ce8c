#pragma once

// The Station's encrypted recovery vault: one folder (mode 0700) holding "materials" (sealed
// pre-images), "effects" (one hash-chained effect log per action) and "command-results". Every
// file is sealed under the vault key and written once under its final name; nothing is ever
// overwritten. The vault holds no lock, cache or open handle, so one value may be shared by
// every task; concurrent writers of one name are told apart by AlreadyExists.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/credentials/credential_key.hpp"
#include "chat_runner/recovery/command_cache.hpp"
#include "chat_runner/recovery/effect_wal.hpp"
#include "chat_runner/recovery/recovery_preimage.hpp"
#include "chat_runner/recovery/recovery_vault_error.hpp"
#include "core/change_journal/recovery_plan.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_command.hpp"

namespace tarno::chat_runner::recovery {

class LocalRecoveryVault {
 public:
  // Creates the root and its three folders as needed and sets them to 0700; a folder that is
  // not a directory (a symbolic link included) is Corrupt "vault directory type".
  static std::expected<LocalRecoveryVault, RecoveryVaultError> open(std::filesystem::path root,
                                                                    CredentialKey key);

  const std::filesystem::path& root() const { return root_; }
  const CredentialKey& key() const { return key_; }

  // root/"effects"/{action id}
  std::filesystem::path effect_dir(const core::ActionId& action_id) const;
  // root/"materials"/{reference}.bin, after the reference's check.
  std::expected<std::filesystem::path, RecoveryVaultError> material_path(
      std::string_view opaque_ref) const;

  // Effect log. The action's folder is the claim: a log begins once only.
  std::expected<void, RecoveryVaultError> begin_effect(
      const EffectIdentity& identity, std::vector<EffectMaterialBinding> materials,
      std::int64_t recorded_at_ms) const;
  std::expected<void, RecoveryVaultError> append_effect(const core::ActionId& action_id,
                                                        EffectWalEvent event,
                                                        std::int64_t recorded_at_ms) const;
  std::expected<EffectWal, RecoveryVaultError> read_effect(const core::ActionId& action_id) const;
  std::expected<void, RecoveryVaultError> write_wal_entry(const EffectWalEntry& entry) const;
  // False when the action has no log; otherwise makes sure it ends bound to this result.
  std::expected<bool, RecoveryVaultError> bind_result_if_present(
      const core::ActionId& action_id, const core::ContentHash& action_result_hash,
      std::int64_t recorded_at_ms) const;
  // For the result of an action whose effect is unknown (a restart after its reservation): a
  // log that never reached an outcome (its folder claimed, or "prepared" or "started" last) can
  // take no result and is left as it is, Unbound, so that nothing in it is ever recovered;
  // otherwise as bind_result_if_present.
  enum class UnknownEffectBinding { NoLog, Bound, Unbound };
  std::expected<UnknownEffectBinding, RecoveryVaultError> bind_unknown_effect_result(
      const core::ActionId& action_id, const core::ContentHash& action_result_hash,
      std::int64_t recorded_at_ms) const;

  // Pre-images.
  std::expected<core::LocalRecoveryMaterial, RecoveryVaultError> store_preimage(
      const FileRecoveryPreimage& preimage) const;
  std::expected<FileRecoveryPreimage, RecoveryVaultError> load_preimage(
      const core::LocalRecoveryMaterial& material) const;
  std::expected<BoundRecoveryPreimage, RecoveryVaultError> load_preimage_for_target(
      const core::AuthorizedRecoveryCommand& command,
      const core::ChangeJournalEntryId& journal_entry_id, std::int64_t now_ms) const;
  std::expected<BoundRecoveryPreimage, RecoveryVaultError> load_preimage_for_recovery(
      const core::LocalRecoveryMaterial& material, const core::AuthorizedRecoveryCommand& command,
      const core::ChangeJournalEntryId& journal_entry_id, std::int64_t now_ms) const;

  // Recovery command reservations and results. Reserving needs a time of at least 1.
  std::expected<RecoveryReservationState, RecoveryVaultError> reserve_recovery_command(
      const core::AuthorizedRecoveryCommand& command, std::int64_t now_ms) const;
  // Stores the result once; an equal stored result is success, a different one BindingMismatch
  // "cached recovery result".
  std::expected<void, RecoveryVaultError> complete_recovery_command(
      const core::AuthorizedRecoveryCommand& command,
      const core::SignedRecoveryResult& result) const;
  std::expected<RecoveryCommandCacheState, RecoveryVaultError> inspect_recovery_command(
      const core::RecoveryCommandBody& command) const;
  std::filesystem::path command_dir(std::string_view reference) const;
  std::expected<std::string, RecoveryVaultError> read_recovery_cache_file(
      const std::filesystem::path& path, std::string_view reference, std::string_view kind) const;
  std::expected<RecoveryCommandReservation, RecoveryVaultError> read_recovery_command_reservation(
      const std::filesystem::path& command_dir, std::string_view reference) const;
  std::expected<core::SignedRecoveryResult, RecoveryVaultError> read_cached_recovery_result(
      const std::filesystem::path& path, std::string_view reference) const;

 private:
  LocalRecoveryVault(std::filesystem::path root, CredentialKey key)
      : root_(std::move(root)), key_(std::move(key)) {}

  std::filesystem::path root_;
  CredentialKey key_;
};

// Entry file names and labels.
std::string wal_entry_file_name(std::uint32_t sequence);  // 20 digits and ".wal"
std::string wal_entry_label(const core::ActionId& action_id, std::uint32_t sequence);
std::string material_label(std::string_view opaque_ref);

}  // namespace tarno::chat_runner::recovery
