#pragma once

// Everything the Station runtime is started with. The supervisor builds one RunnerConfig and
// moves it into the runtime's entry, which never changes it and reads configuration from
// nowhere else. The protocol-2 section's presence selects protocol 2.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/credentials/runner_token_store.hpp"
#include "chat_runner/providers/browser_policy.hpp"
#include "chat_runner/providers/computer/computer_policy.hpp"
#include "chat_runner/providers/local_model_policy.hpp"
#include "chat_runner/providers/sandbox_policy.hpp"
#include "core/availability/availability_policy.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/identifiers.hpp"

namespace tarno::chat_runner {

// One Chamber as the owner configured it on this Station.
struct LocalChamberConfig {
  core::ChamberId id;
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> allowed_tools;  // enabled by the Chamber's capabilities
  core::DataEgressMode data_egress = core::DataEgressMode::LocalFirst;  // the local ceiling
  std::optional<providers::BrowserPolicy> browser;  // when the Chamber allows browser automation
  std::optional<providers::LocalModelPolicy> local_model;  // when the Chamber binds a model
  // When the Chamber allows observing or controlling application windows.
  std::optional<providers::ComputerPolicy> computer;
  bool operator==(const LocalChamberConfig&) const = default;
};

struct StationV2Config {
  // One-time pairing credential of a Station that has no Station id yet.
  std::optional<std::string> pairing_credential;
  // Absent: the runtime state uses its own app-open default.
  std::optional<core::StationAvailabilityPolicy> availability;
  std::vector<LocalChamberConfig> chambers;  // the owner's order, paused Chambers left out
  std::uint64_t config_revision = 0;         // must be positive
  std::optional<core::StationId> station_id;
  std::optional<core::Uuid> owner_user_id;
  bool operator==(const StationV2Config&) const = default;
};

struct RunnerConfig {
  std::string tunnel_url;  // the full WebSocket URL of the Station tunnel
  // Protocol 1: sent when no runner token is stored; protocol 2: the pairing credential when
  // the protocol-2 section carries none.
  std::optional<std::string> install_token;
  // The runner token file; its folder and name place every other local store.
  std::filesystem::path state_path;
  // Absent: a file store over state_path.
  std::shared_ptr<const RunnerTokenStore> token_store;
  std::vector<std::filesystem::path> workspace_roots;  // protocol 1 only
  std::vector<std::string> allowed_tools;              // protocol 1 only
  providers::SandboxPolicy sandbox;
  std::string platform;  // the platform word of the hello
  std::optional<StationV2Config> station_v2;
  // "shell.exec" runs in the container sandbox (true) or on the host (false).
  bool sandbox_enabled = false;
};

}  // namespace tarno::chat_runner
