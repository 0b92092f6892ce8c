#include "desktop/shell/system_browser.hpp"

#include <spdlog/spdlog.h>

#include "desktop/platform/child_process.hpp"

namespace tarno::desktop::shell {

namespace {
std::string& origin_storage() {
  static std::string origin;
  return origin;
}
}  // namespace

void set_service_origin(std::string origin) {
  origin_storage() = std::move(origin);
}

const std::string& service_origin() {
  return origin_storage();
}

void open_in_system_browser(const std::string& path) {
  // Callers pass a path beginning with "/": nothing is added or encoded.
  const std::string url = service_origin() + path;
  // The main loop reaps xdg-open; the browser it starts outlives it.
  if (auto started = platform::spawn_reaped({"xdg-open", url}); !started)
    spdlog::warn("failed to open the web console in the system browser error={} url={}",
                 started.error().message, url);
}

}  // namespace tarno::desktop::shell
