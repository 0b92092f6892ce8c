/*
 * Picks how an in-app path gets opened: a handover found in the context wins, otherwise the system
 * browser is used.
 */
#include "desktop/shell/console_handover.hpp"

#include "desktop/shell/system_browser.hpp"
#include "reactive/hooks.hpp"

namespace tarno::desktop::shell {

ConsoleHandover use_console_handover(reactive::Scope& cx) {
  if (const auto* given = reactive::use_context<ConsoleHandover>(cx)) return *given;
  return ConsoleHandover{[](const std::string& path) { open_in_system_browser(path); }};
}

}  // namespace tarno::desktop::shell
