#pragma once

// Hands a path of the service's web console to the system browser.

#include <string>

namespace tarno::desktop::shell {

// The origin that open_in_system_browser puts before a path; set once at start.
void set_service_origin(std::string origin);
const std::string& service_origin();

// Opens the service origin followed by `path`; a failure is only logged.
void open_in_system_browser(const std::string& path);

}  // namespace tarno::desktop::shell
