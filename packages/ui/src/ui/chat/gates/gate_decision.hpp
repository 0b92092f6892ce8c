#pragma once

// The Gate card's footer: the decision bar of a pending Gate, or why it
// cannot be decided, or the status of a decided one.

#include <cstdint>
#include <optional>
#include <string>

#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/gates/gate_calls.hpp"
#include "ui/chat/gates/gate_reading.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

// The page's cells the decision writes.
struct GateDecisionCells {
  reactive::Signal<bool> busy;
  reactive::Signal<std::optional<std::string>> error;
  reactive::Signal<std::uint64_t> reload;
  bool operator==(const GateDecisionCells&) const = default;
};

// Sends one decision bound to `action_hash`, unless one is in flight or the
// hash is empty (a decision must name the exact action it approves). On
// success the page loads the Gate again; on failure the error is stored.
void decide_gate(reactive::Scope& cx, const GateCalls& calls, const std::string& gate_id,
                 GateDecisionCells cells, std::string decision, std::string scope,
                 std::string action_hash);

reactive::Node gate_decision_footer(reactive::Scope& cx, i18n::Lang lang, const GateCalls& calls,
                                    const std::string& gate_id, const GateFacts& gate, bool link_ok,
                                    GateDecisionCells cells);

}  // namespace tarno::ui::chat
