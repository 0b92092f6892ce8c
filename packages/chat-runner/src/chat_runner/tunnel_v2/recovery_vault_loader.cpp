/*
 * Settles the vault key first and then opens the vault under it; a failure at either step comes
 * back as a RunnerError and no vault.
 */
#include "chat_runner/tunnel_v2/recovery_vault_loader.hpp"

#include "chat_runner/lib/state_paths.hpp"

namespace tarno::chat_runner::tunnel_v2 {
namespace {

std::expected<CredentialKey, RunnerError> recovery_vault_key(const RunnerTokenStore& store) {
  auto stored = store.load_recovery_vault_key();
  if (!stored) return std::unexpected(std::move(stored.error()));
  // The outer layer of the result means failure, the inner one absence. Only a load that succeeded
  // and found nothing goes on to make a key, so a failing store does not get its key replaced.
  if (*stored) return std::move(**stored);
  const auto fresh = CredentialKey::random();
  if (auto kept = store.store_recovery_vault_key(fresh); !kept)
    return std::unexpected(std::move(kept.error()));
  // Read back before use: a vault written under a key the store did not keep could not be opened
  // after a restart.
  auto again = store.load_recovery_vault_key();
  if (!again) return std::unexpected(std::move(again.error()));
  if (!*again)
    return std::unexpected(
        RunnerError{"Station credential backend did not return the persisted recovery-vault key"});
  if (**again != fresh)
    return std::unexpected(RunnerError{"persisted Station recovery-vault key did not verify"});
  return fresh;
}

}  // namespace

std::expected<std::shared_ptr<recovery::LocalRecoveryVault>, RunnerError>
load_or_create_recovery_vault(const RunnerTokenStore& store,
                              const std::filesystem::path& state_path) {
  auto key = recovery_vault_key(store);
  if (!key) return std::unexpected(std::move(key.error()));
  auto vault =
      recovery::LocalRecoveryVault::open(state_sibling(state_path, "recovery-vault"), *key);
  if (!vault) return std::unexpected(RunnerError{vault.error().message()});
  return std::make_shared<recovery::LocalRecoveryVault>(std::move(*vault));
}

}  // namespace tarno::chat_runner::tunnel_v2
