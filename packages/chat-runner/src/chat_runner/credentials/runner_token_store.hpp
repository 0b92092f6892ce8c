#pragma once

// Where the Station keeps its credentials: the runner token of the older tunnel, the device key,
// the local data key, the recovery vault key and the Station id the service accepted.
// Implementations are shared between threads and called from runtime tasks; every call blocks.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat_runner/credentials/credential_key.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/domain/identifiers.hpp"

namespace tarno::chat_runner {

// An absent credential is none, never an error. After a successful store, the matching load
// gives back exactly what was stored: the runtime checks this for every key it creates.
class RunnerTokenStore {
 public:
  virtual ~RunnerTokenStore() = default;

  // None when none is stored or the stored token is blank.
  virtual std::expected<std::optional<std::string>, RunnerError> load() const = 0;
  // Replaces the token the service issued at registration.
  virtual std::expected<void, RunnerError> store(std::string_view token) const = 0;

  virtual std::expected<std::optional<CredentialKey>, RunnerError> load_device_key() const = 0;
  virtual std::expected<void, RunnerError> store_device_key(const CredentialKey& key) const = 0;

  virtual std::expected<std::optional<CredentialKey>, RunnerError> load_local_data_key() const = 0;
  virtual std::expected<void, RunnerError> store_local_data_key(const CredentialKey& key) const = 0;

  virtual std::expected<std::optional<CredentialKey>, RunnerError> load_recovery_vault_key()
      const = 0;
  virtual std::expected<void, RunnerError> store_recovery_vault_key(
      const CredentialKey& key) const = 0;

  // None before the service first accepted the Station.
  virtual std::expected<std::optional<core::StationId>, RunnerError> load_station_id() const = 0;
  virtual std::expected<void, RunnerError> store_station_id(const core::StationId& id) const = 0;
};

}  // namespace tarno::chat_runner
