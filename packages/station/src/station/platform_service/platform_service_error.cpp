/*
 * Gives each PlatformServiceError a fixed English sentence. The switch names every enumerator and
 * has no default, so a compiler that warns about unhandled enumerators can point at a newly added
 * one. The returned views refer to string literals, so callers may keep them for the life of the
 * program.
 */
#include "station/platform_service/platform_service_error.hpp"

namespace tarno::station::platform_service {

std::string_view text(PlatformServiceError error) {
  switch (error) {
    case PlatformServiceError::Rejected: return "platform service operation was rejected";
    case PlatformServiceError::InvalidPlan: return "platform service plan is invalid";
    case PlatformServiceError::WrongPlatform:
      return "platform service targets the wrong operating system";
    case PlatformServiceError::AccountUnavailable: return "platform account identity is unavailable";
    case PlatformServiceError::UnsafeDefinition: return "platform service definition is unsafe";
    case PlatformServiceError::DefinitionDrift: return "platform service definition has drifted";
    case PlatformServiceError::ExecutableDrift: return "platform service executable has drifted";
    case PlatformServiceError::ManagerUnavailable: return "platform service manager is unavailable";
    case PlatformServiceError::ManagerTimeout: return "platform service manager timed out";
    case PlatformServiceError::ManagerFailed: return "platform service manager failed";
    case PlatformServiceError::ManagerOutputTooLarge:
      return "platform service manager output exceeded its bound";
    case PlatformServiceError::InvalidManagerStatus:
      return "platform service manager returned an invalid status";
    case PlatformServiceError::SignedHelperRequired: return "a signed OS-specific helper is required";
  }
  // Reached only by a value that is no enumerator, such as 13 cast to the enum, whose own values
  // run from 0 to 12; the caller then gets an empty view.
  return {};
}

}  // namespace tarno::station::platform_service
