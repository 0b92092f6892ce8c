#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "desktop/platform/platform_error.hpp"

namespace tarno::desktop::platform {

// Starts `argv` (the program looked up in PATH) without waiting for it. The
// UI thread's main loop reaps the child when it exits and then calls
// `on_exit` with its wait status. The child inherits the standard streams.
std::expected<void, PlatformError> spawn_reaped(const std::vector<std::string>& argv,
                                                std::function<void(int status)> on_exit = {});

// Opens an http or https URL in the system browser with xdg-open.
std::expected<void, PlatformError> open_in_system_browser(const std::string& url);

}  // namespace tarno::desktop::platform
