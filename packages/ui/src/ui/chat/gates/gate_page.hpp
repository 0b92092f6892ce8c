#pragma once

// One Gate as its approver reads it: the exact action, its Station and
// Chamber, capabilities, the data leaving the environment, the expected
// changes, the risk and the expiry, with the decision footer. Opened from a
// deep link, the page refuses decisions once the Gate no longer matches it.

#include <optional>
#include <string>
#include <utility>

#include "reactive/node.hpp"
#include "ui/chat/gates/gate_reading.hpp"

namespace tarno::ui::chat {

struct GateWorkbenchPageProps {
  std::string id;
  std::optional<GateRouteBinding> binding;
  bool operator==(const GateWorkbenchPageProps&) const = default;
};
reactive::Node gate_workbench_page(reactive::Scope& cx, const GateWorkbenchPageProps& p);
// Keyed by the Gate's id: another Gate (a deep link followed in place) mounts a page of its own,
// so a decision pending or failed on one never shows on the other.
inline reactive::Node GateWorkbenchPage(std::string id,
                                        std::optional<GateRouteBinding> binding = std::nullopt) {
  std::string key = "gate-" + id;
  return reactive::component(gate_workbench_page,
                             GateWorkbenchPageProps{std::move(id), std::move(binding)},
                             std::move(key));
}

}  // namespace tarno::ui::chat
