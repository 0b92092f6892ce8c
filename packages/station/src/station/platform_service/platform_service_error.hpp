#pragma once

// The failures of the platform service layer: the confined definition files and the executor
// that drives the service manager.

#include <cstdint>
#include <string_view>

namespace tarno::station::platform_service {

enum class PlatformServiceError : std::uint8_t {
  Rejected,
  InvalidPlan,
  WrongPlatform,
  AccountUnavailable,
  UnsafeDefinition,
  DefinitionDrift,
  ExecutableDrift,
  ManagerUnavailable,
  ManagerTimeout,
  ManagerFailed,
  ManagerOutputTooLarge,
  InvalidManagerStatus,
  SignedHelperRequired,
};

std::string_view text(PlatformServiceError error);

}  // namespace tarno::station::platform_service
