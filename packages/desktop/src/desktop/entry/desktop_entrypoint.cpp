/*
 * Decides between the desktop and the managed service by scanning the arguments for either service
 * option. The first match settles it: the whole list must then have the one accepted form, or the
 * start is refused.
 */
#include "desktop/entry/desktop_entrypoint.hpp"

#include "json/format.hpp"

namespace tarno::desktop::entry {

namespace {
constexpr std::string_view service_option = "--station-service";
constexpr std::string_view id_option = "--station-id";
}  // namespace

std::expected<DesktopEntrypoint, station::managed_service::ManagedServiceError>
parse_desktop_entrypoint(std::span<const std::string_view> arguments) {
  using station::managed_service::ManagedServiceErrorKind;
  for (const std::string_view argument : arguments) {
    if (!json::is_valid_utf8(argument)) continue;
    // Whole arguments are compared, so "--station-id=x" does not match and leaves the desktop mode
    // in place.
    if (argument != service_option && argument != id_option) continue;
    // The size is tested first, which keeps the indexing in range; "--station-id" followed by a
    // UUID alone has two arguments and is refused.
    if (arguments.size() != 3 || arguments[0] != service_option || arguments[1] != id_option ||
        !json::is_valid_utf8(arguments[2]))
      return std::unexpected(ManagedServiceErrorKind::InvalidEntrypoint);
    auto id = core::StationId::from_str(arguments[2]);
    if (!id || id->is_nil()) return std::unexpected(ManagedServiceErrorKind::InvalidEntrypoint);
    return ManagedServiceMode{*id};
  }
  return DesktopMode{};
}

std::vector<std::string_view> arguments_after_program(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  // The views point into `argv` and copy nothing.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace tarno::desktop::entry
