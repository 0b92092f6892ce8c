#pragma once

// What the Gate page shows, read from the service's Gate object with a fixed
// default for every missing or mistyped member, so a Gate never fails the page.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records/gate.hpp"

namespace tarno::ui::chat {

// The Passage and action hash a Gate deep link named.
struct GateRouteBinding {
  std::string passage_id;
  std::string action_hash;
  bool operator==(const GateRouteBinding&) const = default;
};

struct PinnedSkill {
  std::string semantic_version;
  std::optional<std::string> content_hash;
};

struct GateFacts {
  std::string status = "unknown";
  std::string action_hash;
  std::string capability = "action";
  std::string station_id;
  std::string chamber_id;
  std::string passage_id;
  std::int64_t expires_at_ms = 0;
  bool passage_scope_allowed = false;
  bool has_disclosure = false;
  std::optional<std::string> title;
  std::optional<std::string> action_summary;
  std::optional<std::string> tool;
  std::optional<std::string> arguments_summary;
  std::optional<std::string> requester_id;
  std::optional<PinnedSkill> pinned_skill;
  std::optional<std::string> reversibility;
  std::optional<std::string> risk;
  std::optional<std::string> approver_reason;
  bool has_capabilities = false;                         // the array has elements, strings or not
  std::vector<std::optional<std::string>> capabilities;  // none for a non-string element
  std::vector<std::pair<std::string, std::string>> egress;  // category, destination
  std::vector<std::string> changes;
  std::string pretty;  // the whole Gate, two-space indented; empty when it cannot be printed
};

GateFacts read_gate(const api::GateView& gate);

// The tool and its arguments as they will run, else the capability.
std::string exact_action(const GateFacts& gate);

// "danger" for an irreversible action, else "quiet".
std::string_view risk_tag_class(const GateFacts& gate);

// True without a binding, or when the link names this Gate's Passage and action.
bool link_matches(const GateFacts& gate, const std::optional<GateRouteBinding>& binding);

// "gate:{id}:{ms}", the milliseconds since the epoch (0 before it).
std::string gate_idempotency_key(std::string_view gate_id,
                                 std::chrono::system_clock::time_point now);

api::GateDecisionInput gate_decision_input(std::string decision, std::string scope,
                                           std::string action_hash, std::string_view gate_id,
                                           std::chrono::system_clock::time_point now);

}  // namespace tarno::ui::chat
