#pragma once

// The developer command's configuration file: a RunnerConfig written as JSON, so the runtime
// can be started without the desktop supervisor.
//
//   {"tunnel_url": "wss://…/chat/runners/connect", "state_path": "…/runner-token",
//    "platform": "linux", "install_token": null, "sandbox_enabled": false,
//    "workspace_roots": ["…"], "allowed_tools": ["fs.read"],
//    "sandbox": {"image": "alpine:3.21", "runtime": "auto", "timeout_ms": 120000, …},
//    "station_v2": {"pairing_credential": "…", "config_revision": 1, "station_id": "…",
//                   "owner_user_id": null, "availability": {…the availability policy…},
//                   "chambers": [{"id": "…", "roots": ["…"], "allowed_tools": ["fs.read"],
//                                 "data_egress": "standard",
//                                 "browser": {"allowed_origins": ["https://…"], …},
//                                 "local_model": {"endpoint": "http://127.0.0.1:11434/", …},
//                                 "computer": {"allowed_bundle_ids": ["…"], …}}]}}
//
// "tunnel_url" and "state_path" are required; without "station_v2" the older tunnel is meant.
// Each policy is checked as the desktop checks it when it builds the configuration; the
// member names and defaults are in config_file.cpp.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/runner_error.hpp"

namespace tarno::chat_runner {

std::expected<RunnerConfig, RunnerError> parse_config_file(std::string_view text);
// A regular file of at most kMaxConfigFileBytes; anything else (missing, a FIFO, a folder, a
// device, too large) is refused with "cannot read the configuration file {path}: {why}".
inline constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;
std::expected<RunnerConfig, RunnerError> read_config_file(const std::filesystem::path& path);

}  // namespace tarno::chat_runner
