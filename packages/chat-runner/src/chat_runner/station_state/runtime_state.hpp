#pragma once

// The Station's protocol-2 state: the owner-reviewed local view (its Chambers with their
// folders, tools and providers, and its availability policy), fixed for the runtime's life,
// and beside it a mirror of the configuration the service last installed over the tunnel.
// Every action is checked against both (action_validation.cpp). Built once per run and shared;
// the local half is read without locking, the mirrored half behind a reader-writer lock.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/credentials/runner_token_store.hpp"
#include "chat_runner/providers/provider_registry.hpp"
#include "chat_runner/runner_error.hpp"
#include "chat_runner/station_state/tool_inventory.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "core/action/action_envelope.hpp"
#include "core/availability/availability_policy.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/station/chamber.hpp"
#include "core/station_link/config.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::recovery {
class LocalRecoveryVault;
}

namespace tarno::chat_runner::station_state {

struct LocalChamberRuntime {
  LocalChamberConfig config;
  tools::Workspace workspace;
  providers::ProviderRegistry registry;
};

// The service's installed configuration.
struct AppliedCloudConfig {
  std::optional<core::StationAvailabilityPolicy> availability;  // equal to the local one
  json::Value policy;  // the Station policy as sent; read as the runner policy
  std::map<core::ChamberId, core::Chamber> chambers;
  std::uint64_t config_revision = 0;
  std::uint64_t policy_revision = 0;
  bool operator==(const AppliedCloudConfig&) const = default;
};

// The availability used when the configuration carries none: app open in "UTC", 30 s skew.
core::StationAvailabilityPolicy default_availability(const core::StationId& station_id,
                                                     std::uint64_t revision);

// "[[TARNO:" in some text of the value; member names are not searched.
bool json_contains_local_token(const json::Value& value);

class StationRuntimeV2 {
 public:
  // The Station id is the configuration's, else the stored one; every Chamber gets its
  // workspace and registry (the sandbox choice and policy and the vault passed through).
  static std::expected<std::unique_ptr<StationRuntimeV2>, RunnerError> create(
      const StationV2Config& config, const RunnerTokenStore& token_store, bool sandboxed,
      const providers::SandboxPolicy& sandbox_policy,
      std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault);

  StationRuntimeV2(const StationRuntimeV2&) = delete;
  StationRuntimeV2& operator=(const StationRuntimeV2&) = delete;

  // Revisions only move forward; a refused snapshot or delta changes nothing.
  std::expected<void, RunnerError> apply_config_snapshot(const core::ConfigSnapshot& snapshot);
  std::expected<void, RunnerError> apply_config_delta(const core::ConfigDelta& delta);

  // Whether this Station may run the signed action now, and in which Chamber. Changes nothing.
  std::expected<const LocalChamberRuntime*, RunnerError> validate_action(
      const core::ActionEnvelope& envelope, const core::SigningKeyMetadata& cloud_key,
      std::int64_t now_ms) const;
  // The same checks but the signature's, for an envelope that validate_action accepted with
  // this connection's key: the action task checks time, configuration and availability again
  // when it starts, and one signature check per action is enough.
  std::expected<const LocalChamberRuntime*, RunnerError> revalidate_action(
      const core::ActionEnvelope& envelope, std::int64_t now_ms) const;

  bool has_chamber(const core::ChamberId& id) const { return chambers_.contains(id); }
  std::uint64_t config_revision() const { return config_revision_.load(std::memory_order_acquire); }
  const core::StationId& station_id() const { return station_id_; }
  const std::optional<core::Uuid>& owner() const { return owner_; }
  const core::StationAvailabilityPolicy& local_availability() const { return local_availability_; }
  const std::map<core::ChamberId, LocalChamberRuntime>& chambers() const { return chambers_; }
  const std::shared_ptr<recovery::LocalRecoveryVault>& recovery_vault() const {
    return recovery_vault_;
  }
  // A copy of the installed configuration, none before the first snapshot.
  std::optional<AppliedCloudConfig> cloud_config() const;
  // A copy of every Chamber's workspace, for the recovery executor.
  std::map<core::ChamberId, tools::Workspace> recovery_workspaces() const;

  // The tools announced in the hello and the capability states, over every Chamber; the
  // probes end once `cancellation` fires.
  boost::asio::awaitable<ToolDescriptors> station_tool_descriptors(
      runtime::CancellationToken cancellation) const;
  boost::asio::awaitable<PermissionStates> station_permission_states(
      runtime::CancellationToken cancellation) const;

 private:
  StationRuntimeV2() = default;
  std::vector<const providers::ProviderRegistry*> registries() const;
  // The signature is checked only with a key.
  std::expected<const LocalChamberRuntime*, RunnerError> check_action(
      const core::ActionEnvelope& envelope, const core::SigningKeyMetadata* cloud_key,
      std::int64_t now_ms) const;

  core::StationAvailabilityPolicy local_availability_;
  std::map<core::ChamberId, LocalChamberRuntime> chambers_;
  core::StationId station_id_;
  std::optional<core::Uuid> owner_;
  std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault_;
  std::atomic<std::uint64_t> config_revision_{0};
  mutable std::shared_mutex cloud_mutex_;
  std::optional<AppliedCloudConfig> cloud_;
};

}  // namespace tarno::chat_runner::station_state
