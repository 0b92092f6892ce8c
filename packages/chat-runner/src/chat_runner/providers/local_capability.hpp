#pragma once

// The health of the Station's optional local capabilities as the desktop's Station page shows
// it: one status per capability, derived from the capability provider's probe.

#include <cstdint>
#include <string>

namespace tarno::chat_runner::providers {

struct LocalCapabilityStatus {
  std::string message;
  bool ready = false;
  // 0 ready; 1 a permission is in the probe's first not-granted state; 2 otherwise not ready;
  // 3 a permission check is unsupported.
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
