#pragma once

// A protocol-2 runtime state over one local Chamber in a test folder, with the domain
// fixtures' Station and Chamber ids, and the service configuration that admits its actions.

#include <memory>

#include "action_fixtures.hpp"
#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::testing {

namespace af = core::action_fixtures;

inline core::StationId station_id() {
  return af::id<core::StationId>(af::kStation);
}
inline core::ChamberId chamber_id() {
  return af::id<core::ChamberId>(af::kChamber);
}

// The service's active record of the fixtures' Chamber.
inline core::Chamber cloud_chamber(core::ChamberId id = chamber_id()) {
  core::Chamber chamber;
  chamber.id = id;
  chamber.station_id = station_id();
  chamber.owner_user_id = af::id<core::Uuid>(af::kApprover);
  chamber.name = "Notes";
  chamber.state = core::ChamberState::Active;
  chamber.capabilities = {core::Capability::FilesystemRead, core::Capability::FilesystemWrite,
                          core::Capability::ProcessExecHost, core::Capability::NetworkEgress,
                          core::Capability::SecretsUse};
  chamber.data_egress = core::DataEgressMode::Standard;
  chamber.policy_revision = 1;
  return chamber;
}

inline core::ConfigSnapshot snapshot(std::uint64_t revision = 1,
                                     std::vector<core::Chamber> chambers = {cloud_chamber()}) {
  core::ConfigSnapshot out;
  out.config_revision = revision;
  out.policy_revision = 1;
  out.chambers = std::move(chambers);
  out.policy = json::parse(R"({"shell_mode":"ask"})").value();
  return out;
}

struct RuntimeFixture {
  TempFolder state, root;
  FileTokenStore store{state / "runner-token"};

  // One Chamber: files and a host shell, local egress ceiling "protected".
  StationV2Config config() const {
    StationV2Config out;
    out.config_revision = 1;
    out.station_id = station_id();
    out.chambers = {LocalChamberConfig{chamber_id(),
                                       {root.path()},
                                       {"fs.read", "fs.write", "shell.exec"},
                                       core::DataEgressMode::Protected, std::nullopt,
                                       std::nullopt, std::nullopt}};
    return out;
  }
  std::expected<std::unique_ptr<station_state::StationRuntimeV2>, RunnerError> create(
      const StationV2Config& config) const {
    return station_state::StationRuntimeV2::create(config, store, false, providers::SandboxPolicy{},
                                                   nullptr);
  }
};

}  // namespace tarno::chat_runner::testing
