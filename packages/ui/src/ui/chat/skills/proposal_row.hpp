#pragma once

// One Passage-to-Skill proposal: its facts and decision history, and for a
// reviewer the moves its status allows, an approval naming the version it
// results in.

#include <cstdint>
#include <vector>

#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct SkillProposalRowProps {
  api::SkillProposalView proposal;
  std::vector<api::SkillVersionView> versions;
  reactive::Signal<std::uint64_t> reload;
  bool can_manage = false;
  bool operator==(const SkillProposalRowProps&) const = default;
};

reactive::Node skill_proposal_row(reactive::Scope& cx, const SkillProposalRowProps& p);

inline reactive::Node SkillProposalRow(SkillProposalRowProps p, std::string key = {}) {
  return reactive::component(skill_proposal_row, std::move(p), std::move(key));
}

}  // namespace tarno::ui::chat
