/*
 * Builds the configuration in memory only; it saves nothing and does not create or check the
 * folder, so a test that needs either does it itself.
 */
#pragma once

// A reviewed configuration the managed background service may run: one Chamber reading one
// folder, availability owned by the service.

#include <filesystem>
#include <string>

#include "core/domain/identifiers.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station::testing {

inline LocalConfig reviewed_managed_config(const core::StationId& station, std::string owner,
                                           const std::filesystem::path& folder) {
  LocalConfig config;
  config.version = 8;
  config.enabled = true;
  config.activation_reviewed = true;
  config.runner_id = station.to_string();
  config.owner_user_id = std::move(owner);
  config.config_revision = 3;
  // Must list the same capabilities as the Chamber below, since the runner preparation refuses a
  // summary that differs.
  config.capabilities = {"filesystem.read"};
  config.availability.value = LocalAvailability::ManagedService{};
  config.availability_revision = 1;
  config.control_origin = "wss://gateway.example";
  // The Chamber id is new on each call, so keep the returned configuration if it is to be compared
  // later.
  config.chambers = {LocalChamber{.id = core::ChamberId::new_v4(),
                                  .name = "Work",
                                  .workspace_roots = {folder.string()},
                                  .capabilities = {"filesystem.read"}}};
  return config;
}

}  // namespace tarno::station::testing
