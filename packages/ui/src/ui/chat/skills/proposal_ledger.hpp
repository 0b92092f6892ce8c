#pragma once

// The proposals section of a Skill's detail: one row per proposal that
// targets the Skill, or a line saying there is none.

#include <cstdint>
#include <vector>

#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct SkillProposalLedgerProps {
  std::vector<api::SkillProposalView> proposals;
  std::vector<api::SkillVersionView> versions;  // those a proposal may result in
  reactive::Signal<std::uint64_t> reload;
  bool can_review = false;
  bool operator==(const SkillProposalLedgerProps&) const = default;
};

reactive::Node skill_proposal_ledger(reactive::Scope& cx, const SkillProposalLedgerProps& p);

inline reactive::Node SkillProposalLedger(SkillProposalLedgerProps p) {
  return reactive::component(skill_proposal_ledger, std::move(p));
}

}  // namespace tarno::ui::chat
