#pragma once

// The entries of the Activity page: each shows one service record as one link
// to the object's page, with no state and no actions. All but the Gate card
// share the row layout.

#include <cstdint>
#include <string>
#include <string_view>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "api/records/station.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::chat {

// "platform · version", either alone, else the readable availability mode.
std::string station_detail_line(const api::StationView& station);

// The Gate card's reading of its JSON.
struct GateCardFacts {
  std::string id;
  std::string capability;  // "action" when the binding names none
  std::int64_t expires_at_ms = 0;
  bool operator==(const GateCardFacts&) const = default;
};
GateCardFacts gate_card_facts(const api::GateView& gate);

// Past or at the expiry by the wall clock (read as 0 before the epoch), or a
// negative expiry.
bool gate_expired(std::int64_t expires_at_ms, std::int64_t now_ms);

struct PassageListRowProps {
  api::PassageView passage;
  bool operator==(const PassageListRowProps&) const = default;
};
struct AssignedGateCardProps {
  api::GateView gate;
  bool operator==(const AssignedGateCardProps&) const = default;
};
struct RecoveryActivityRowProps {
  api::PassageRecoveryView recovery;
  bool operator==(const RecoveryActivityRowProps&) const = default;
};
struct ActivityStationRowProps {
  api::StationView station;
  bool operator==(const ActivityStationRowProps&) const = default;
};
struct ActivitySkillRowProps {
  api::SkillView skill;
  bool operator==(const ActivitySkillRowProps&) const = default;
};
struct ActivitySkillProposalRowProps {
  api::SkillProposalView proposal;
  bool operator==(const ActivitySkillProposalRowProps&) const = default;
};

reactive::Node passage_list_row(reactive::Scope& cx, const PassageListRowProps& p);
reactive::Node assigned_gate_card(reactive::Scope& cx, const AssignedGateCardProps& p);
reactive::Node recovery_activity_row(reactive::Scope& cx, const RecoveryActivityRowProps& p);
reactive::Node activity_station_row(reactive::Scope& cx, const ActivityStationRowProps& p);
reactive::Node activity_skill_row(reactive::Scope& cx, const ActivitySkillRowProps& p);
reactive::Node activity_skill_proposal_row(reactive::Scope& cx,
                                           const ActivitySkillProposalRowProps& p);

inline reactive::Node PassageListRow(api::PassageView passage, std::string key = {}) {
  return reactive::component(passage_list_row, PassageListRowProps{std::move(passage)},
                             std::move(key));
}
inline reactive::Node AssignedGateCard(api::GateView gate) {
  return reactive::component(assigned_gate_card, AssignedGateCardProps{std::move(gate)});
}
inline reactive::Node RecoveryActivityRow(api::PassageRecoveryView recovery, std::string key = {}) {
  return reactive::component(recovery_activity_row, RecoveryActivityRowProps{std::move(recovery)},
                             std::move(key));
}
inline reactive::Node ActivityStationRow(api::StationView station, std::string key = {}) {
  return reactive::component(activity_station_row, ActivityStationRowProps{std::move(station)},
                             std::move(key));
}
inline reactive::Node ActivitySkillRow(api::SkillView skill, std::string key = {}) {
  return reactive::component(activity_skill_row, ActivitySkillRowProps{std::move(skill)},
                             std::move(key));
}
inline reactive::Node ActivitySkillProposalRow(api::SkillProposalView proposal,
                                               std::string key = {}) {
  return reactive::component(activity_skill_proposal_row,
                             ActivitySkillProposalRowProps{std::move(proposal)}, std::move(key));
}

}  // namespace tarno::ui::chat
