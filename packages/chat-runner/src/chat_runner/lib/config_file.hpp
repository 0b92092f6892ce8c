#pragma once

// The developer command's configuration file: a RunnerConfig written as JSON, so the runtime
// can be started without the desktop supervisor.
//
//   {"tunnel_url": "wss://…/chat/runners/connect", "state_path": "…/runner-token",
//    "platform": "linux", "install_token": null, "sandbox_enabled": false,
//    "station_v2": {"pairing_credential": "…", "config_revision": 1, "station_id": "…",
//                   "owner_user_id": null,
//                   "chambers": [{"id": "…", "roots": ["…"], "allowed_tools": ["fs.read"],
//                                 "data_egress": "standard"}]}}
//
// "tunnel_url" and "state_path" are required; without "station_v2" the older tunnel is meant.

#include <expected>
#include <filesystem>
#include <string_view>

#include "chat_runner/lib/runner_config.hpp"
#include "chat_runner/runner_error.hpp"

namespace tarno::chat_runner {

std::expected<RunnerConfig, RunnerError> parse_config_file(std::string_view text);
std::expected<RunnerConfig, RunnerError> read_config_file(const std::filesystem::path& path);

}  // namespace tarno::chat_runner
