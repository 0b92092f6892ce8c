#pragma once

// Credentials as private files beside the Station's state file: the runner token in the state
// file itself, and siblings "{stem}.device-key", "{stem}.local-data-key" and
// "{stem}.recovery-vault-key" (standard Base64 of the 32 bytes) and "{stem}.station-id"
// (lowercase hyphenated UUID). The runtime uses it when its configuration names no store.

#include <filesystem>

#include "chat_runner/credentials/runner_token_store.hpp"

namespace tarno::chat_runner {

// Keeps no state but the path and takes no lock: two stores of one credential at once each
// replace the whole file, and the last one wins.
class FileTokenStore final : public RunnerTokenStore {
 public:
  explicit FileTokenStore(std::filesystem::path state_path) : path_(std::move(state_path)) {}

  const std::filesystem::path& path() const { return path_; }

  std::expected<std::optional<std::string>, RunnerError> load() const override;
  // A blank token is written as given; `load` then reports none.
  std::expected<void, RunnerError> store(std::string_view token) const override;

  std::expected<std::optional<CredentialKey>, RunnerError> load_device_key() const override;
  std::expected<void, RunnerError> store_device_key(const CredentialKey& key) const override;

  std::expected<std::optional<CredentialKey>, RunnerError> load_local_data_key() const override;
  std::expected<void, RunnerError> store_local_data_key(const CredentialKey& key) const override;

  std::expected<std::optional<CredentialKey>, RunnerError> load_recovery_vault_key() const override;
  std::expected<void, RunnerError> store_recovery_vault_key(
      const CredentialKey& key) const override;

  std::expected<std::optional<core::StationId>, RunnerError> load_station_id() const override;
  std::expected<void, RunnerError> store_station_id(const core::StationId& id) const override;

 private:
  std::filesystem::path path_;
};

}  // namespace tarno::chat_runner
