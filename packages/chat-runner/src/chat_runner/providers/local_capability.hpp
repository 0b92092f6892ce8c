#pragma once

// The health of the Station's optional local capabilities as the desktop's Station page shows
// it: one status per capability, derived from the capability provider's probe.

#include <cstdint>
#include <string>

namespace tarno::chat_runner::providers {

struct LocalCapabilityStatus {
  std::string message;
  bool ready = false;
  // A CapabilityReadiness (tool_provider.hpp): 0 ready, 1 needs setup (a permission is
  // missing), 2 blocked, 3 unsupported.
  std::uint8_t state_code = 2;
  bool operator==(const LocalCapabilityStatus&) const = default;
};

struct LocalCapabilityHealth {
  LocalCapabilityStatus browser_automation;
  LocalCapabilityStatus window_observation;
  LocalCapabilityStatus window_control;
  bool operator==(const LocalCapabilityHealth&) const = default;
};

}  // namespace tarno::chat_runner::providers
