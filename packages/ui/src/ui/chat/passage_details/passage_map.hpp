#pragma once

// The six phases of a Passage (Contract, Inspect, Route, Act, Verify, Seal),
// the waiting Gate and approval rows, the status line, the outcome text and
// the technical rows, all derived afresh from the drawer's current bundle and
// the conversation's turns.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/passage_details/local_release.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::ui::chat::passage_drawer {

enum class PhaseState : std::uint8_t { Complete, Current, Pending, Blocked };
std::string_view phase_state_name(PhaseState state);

struct PhaseProps {
  std::string label;
  std::string detail;
  PhaseState state = PhaseState::Pending;
  bool operator==(const PhaseProps&) const = default;
};

reactive::Node phase(reactive::Scope& cx, const PhaseProps& p);
inline reactive::Node Phase(PhaseProps props) {
  return reactive::component(phase, std::move(props));
}

struct WaitingGate {
  std::string id;
  std::string capability;
  bool operator==(const WaitingGate&) const = default;
};

// What the map is drawn from. `passage` is false without a Passage (none,
// or a failed fetch); `state` is then empty.
struct MapFacts {
  bool passage = false;
  std::string state;
  bool streaming = false;
  bool live_turn = false;
  bool tool_calls_seen = false;
  std::optional<realtime::ApprovalItem> approval_waiting;
  bool reply_done = false;
  bool reply_failed = false;
  bool action_seen = false;
  bool verification_seen = false;
  std::vector<WaitingGate> waiting_gates;
  bool release_waiting = false;
};

// The last assistant turn, if any.
const realtime::ChatTurn* live_turn(const std::vector<realtime::ChatTurn>& turns);
MapFacts map_facts(const api::PassageView* passage,
                   const std::vector<api::PassageEventView>& events,
                   const std::vector<api::GateView>& gates,
                   const std::vector<realtime::ChatTurn>& turns, bool streaming,
                   const std::optional<LocalReleasePreview>& preview);

// Contract, Inspect, Route, Act, Verify, Seal.
std::vector<PhaseProps> map_phases(const MapFacts& f,
                                   const passage_details_copy::PassageDetailsCopy& copy);
std::string_view status_line(const MapFacts& f,
                             const passage_details_copy::PassageDetailsCopy& copy);
std::optional<std::string> outcome_text(const std::vector<api::PassageEventView>& events);

// The map's list items: three phases, the waiting rows, three phases.
std::vector<reactive::Node> map_items(reactive::Scope& cx, const MapFacts& f,
                                      const passage_details_copy::PassageDetailsCopy& copy);
reactive::Node outcome_section(const std::optional<std::string>& text,
                               const passage_details_copy::PassageDetailsCopy& copy);
std::vector<reactive::Node> technical_rows(const std::vector<api::PassageEventView>& events,
                                           const realtime::ChatTurn* live);

}  // namespace tarno::ui::chat::passage_drawer
