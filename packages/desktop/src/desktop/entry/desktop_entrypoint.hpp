#pragma once

// The process mode, decided once from the arguments after the program name: the desktop
// application, or the headless managed Station service that the service manager starts.

#include <expected>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/identifiers.hpp"
#include "station/managed_service/managed_service_error.hpp"

namespace tarno::desktop::entry {

struct DesktopMode {
  bool operator==(const DesktopMode&) const = default;
};
struct ManagedServiceMode {
  core::StationId station_id;  // never nil
  bool operator==(const ManagedServiceMode&) const = default;
};
using DesktopEntrypoint = std::variant<DesktopMode, ManagedServiceMode>;

// `arguments` are the raw platform strings, not necessarily UTF-8. Either option, as a whole
// argument, decides for the managed service: then the list must be exactly "--station-service",
// "--station-id" and a non-nil UUID, or the entry is refused with InvalidEntrypoint.
std::expected<DesktopEntrypoint, station::managed_service::ManagedServiceError>
parse_desktop_entrypoint(std::span<const std::string_view> arguments);

// The arguments after the program name.
std::vector<std::string_view> arguments_after_program(int argc, const char* const* argv);

}  // namespace tarno::desktop::entry
