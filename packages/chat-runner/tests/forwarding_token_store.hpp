/*
 * Passes each credential call straight to a FileTokenStore over one state folder and returns its
 * results and errors unchanged. A test derives from the class and overrides the calls it wants to
 * answer itself, while the rest go on working with real files.
 */
#pragma once

// A credential store over files, for tests that replace one or two of its operations.

#include <filesystem>
#include <utility>

#include "chat_runner/credentials/file_token_store.hpp"

namespace tarno::chat_runner::testing {

// The methods go to files_ directly and not through each other, so overriding one leaves the rest
// as they are. They are const, so an override that counts calls needs a mutable member or outside
// state.
class ForwardingTokenStore : public RunnerTokenStore {
 public:
  explicit ForwardingTokenStore(std::filesystem::path state) : files_(std::move(state)) {}

  std::expected<std::optional<std::string>, RunnerError> load() const override {
    return files_.load();
  }
  std::expected<void, RunnerError> store(std::string_view token) const override {
    return files_.store(token);
  }
  std::expected<std::optional<CredentialKey>, RunnerError> load_device_key() const override {
    return files_.load_device_key();
  }
  std::expected<void, RunnerError> store_device_key(const CredentialKey& key) const override {
    return files_.store_device_key(key);
  }
  std::expected<std::optional<CredentialKey>, RunnerError> load_local_data_key() const override {
    return files_.load_local_data_key();
  }
  std::expected<void, RunnerError> store_local_data_key(const CredentialKey& key) const override {
    return files_.store_local_data_key(key);
  }
  std::expected<std::optional<CredentialKey>, RunnerError> load_recovery_vault_key()
      const override {
    return files_.load_recovery_vault_key();
  }
  std::expected<void, RunnerError> store_recovery_vault_key(
      const CredentialKey& key) const override {
    return files_.store_recovery_vault_key(key);
  }
  std::expected<std::optional<core::StationId>, RunnerError> load_station_id() const override {
    return files_.load_station_id();
  }
  std::expected<void, RunnerError> store_station_id(const core::StationId& id) const override {
    return files_.store_station_id(id);
  }

 protected:
  // Protected so that an override can still reach the real store.
  FileTokenStore files_;
};

}  // namespace tarno::chat_runner::testing
