#pragma once

// "Propose as Skill" on a sealed Passage: a dialog that picks a target Skill
// and a semantic version and sends one proposal, then links to the Skill.

#include <string>

#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct PassageSkillProposalActionProps {
  std::string passage_id;
  bool operator==(const PassageSkillProposalActionProps&) const = default;
};
reactive::Node passage_skill_proposal_action(reactive::Scope& cx,
                                             const PassageSkillProposalActionProps& p);
inline reactive::Node PassageSkillProposalAction(std::string passage_id) {
  return reactive::component(passage_skill_proposal_action,
                             PassageSkillProposalActionProps{std::move(passage_id)});
}

}  // namespace tarno::ui::chat
