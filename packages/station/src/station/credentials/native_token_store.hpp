#pragma once

// The Station's credentials in the operating system's credential store: one entry per
// credential under the service "tarno.station", each account ending in the registration key
// (the configuration's runner id, verbatim).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chat_runner/credentials/runner_token_store.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station {

inline constexpr std::string_view kCredentialService = "tarno.station";

class NativeTokenStore final : public chat_runner::RunnerTokenStore {
 public:
  // "runner:{k}", "install:{k}", "device-key:{k}", "local-data-key:{k}", "station-id:{k}" and
  // "recovery-vault-key:{k}".
  explicit NativeTokenStore(std::string_view key);

  std::expected<std::optional<std::string>, RunnerError> load() const override;
  // Then deletes the install credential.
  std::expected<void, RunnerError> store(std::string_view token) const override;
  std::expected<std::optional<chat_runner::CredentialKey>, RunnerError> load_device_key()
      const override;
  std::expected<void, RunnerError> store_device_key(
      const chat_runner::CredentialKey& key) const override;
  std::expected<std::optional<chat_runner::CredentialKey>, RunnerError> load_local_data_key()
      const override;
  std::expected<void, RunnerError> store_local_data_key(
      const chat_runner::CredentialKey& key) const override;
  std::expected<std::optional<chat_runner::CredentialKey>, RunnerError> load_recovery_vault_key()
      const override;
  std::expected<void, RunnerError> store_recovery_vault_key(
      const chat_runner::CredentialKey& key) const override;
  std::expected<std::optional<core::StationId>, RunnerError> load_station_id() const override;
  // Then deletes the install credential.
  std::expected<void, RunnerError> store_station_id(const core::StationId& id) const override;

  const std::string& runner_account() const { return runner_; }
  const std::string& install_account() const { return install_; }

 private:
  std::string runner_;
  std::string install_;
  std::string device_key_;
  std::string local_data_key_;
  std::string station_id_;
  std::string recovery_vault_key_;
};

std::shared_ptr<const chat_runner::RunnerTokenStore> native_token_store(std::string_view key);

std::expected<std::optional<std::string>, RunnerError> load_native_install_token(std::string_view key);
std::expected<void, RunnerError> store_native_install_token(std::string_view key,
                                                            std::string_view value);
// Every account of the registration, in order; the first failure stops.
std::expected<void, RunnerError> delete_native_token(std::string_view key);

// Forgets the registration in the caller's copy of the configuration (identity, sharing,
// availability and origin members), deletes its credentials (a failure is only logged) and the
// legacy "runner-token" file in `folder`. Does not save.
void clear_runner_identity(const std::filesystem::path& folder, LocalConfig& config);

}  // namespace tarno::station
