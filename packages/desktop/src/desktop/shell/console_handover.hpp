#pragma once

// How the not-found route hands an in-app path to the service's web console: the system
// browser, unless a test put its own handover in the context.

#include <functional>
#include <string>

#include "reactive/scope.hpp"

namespace tarno::desktop::shell {

struct ConsoleHandover {
  std::function<void(const std::string& path)> open;
};

// The handover in context, else open_in_system_browser.
ConsoleHandover use_console_handover(reactive::Scope& cx);

}  // namespace tarno::desktop::shell
