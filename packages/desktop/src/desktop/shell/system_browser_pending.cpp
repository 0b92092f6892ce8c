// Placeholder until the process entry lands.
#include "desktop/shell/system_browser.hpp"

namespace tarno::desktop::shell {

namespace {
std::string& origin_storage() {
  static std::string origin;
  return origin;
}
}  // namespace

void set_service_origin(std::string origin) { origin_storage() = std::move(origin); }
const std::string& service_origin() { return origin_storage(); }
void open_in_system_browser(const std::string&) {}

}  // namespace tarno::desktop::shell
