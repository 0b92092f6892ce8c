#pragma once

// The service manager's view of one service, read from its status output.

#include <cstdint>
#include <expected>

#include "station/platform_service/manager_run.hpp"
#include "station/platform_service/platform_service_error.hpp"

namespace tarno::station::platform_service {

enum class ManagerState : std::uint8_t { NotLoaded, Loaded, Running, Failed };

// launchctl "print": a non-zero status is NotLoaded and its output is not read; a line
// "state = running" (surrounding white space aside) is Running, anything else Loaded.
std::expected<ManagerState, PlatformServiceError> launchd_print_state(const ManagerOutput& output);

// systemctl "show" with LoadState and ActiveState: a non-zero status is ManagerFailed; any
// other non-empty line, a missing or unknown load state, or an unknown active state of a loaded
// unit is InvalidManagerStatus.
std::expected<ManagerState, PlatformServiceError> systemd_show_state(const ManagerOutput& output);

}  // namespace tarno::station::platform_service
