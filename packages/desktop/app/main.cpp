// The desktop program. The arguments decide the mode: the headless managed Station service
// that the service manager starts, or the desktop application with its window.

#include <cstdio>
#include <variant>

#include "desktop/entry/desktop_entrypoint.hpp"
#include "desktop/entry/desktop_mode.hpp"
#include "desktop/entry/managed_service_mode.hpp"

int main(int argc, char** argv) {
  namespace entry = tarno::desktop::entry;
  const auto mode = entry::parse_desktop_entrypoint(entry::arguments_after_program(argc, argv));
  if (!mode) {
    // Nothing else has happened yet: no log output, no window.
    std::fprintf(stderr, "refusing invalid managed Station arguments: %s\n",
                 mode.error().text().c_str());
    return 64;
  }
  if (const auto* managed = std::get_if<entry::ManagedServiceMode>(&*mode))
    return entry::run_managed_service_mode(managed->station_id);
  return entry::run_desktop_mode(argc, argv);
}
