#include "ui/chat/passage_page/skill_proposal.hpp"

namespace tarno::ui::chat {

reactive::Node passage_skill_proposal_action(reactive::Scope&,
                                             const PassageSkillProposalActionProps&) {
  return reactive::Node();
}

}  // namespace tarno::ui::chat
