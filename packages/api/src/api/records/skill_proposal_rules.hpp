#pragma once

// The statuses a proposal may move to, the transitions the Skill page sends and the request
// that proposes a sealed Passage.

#include <optional>
#include <span>
#include <string_view>

#include "api/records/skill_proposal.hpp"

namespace tarno::api {

// The statuses offered for a proposal, in order; none for final and unknown statuses.
std::span<const std::string_view> next_skill_proposal_statuses(std::string_view status);

// The transition to `status`: reviewer state {"reviewed_in":"skill_workbench"}; decision
// history {"decision":"approved"} or {"decision":"rejected"} for those two, else null; the
// resulting version only for "approved", which needs one (none: nothing is sent).
std::optional<SkillProposalTransitionView> skill_proposal_transition(
    std::string_view status, std::optional<std::string_view> resulting_version_id);

// The request for Passage `passage_id`; the version entry is trimmed. None (nothing is sent)
// when no target Skill is chosen or the trimmed version is empty.
std::optional<NewPassageSkillProposalView> new_passage_skill_proposal(
    std::string_view passage_id, std::string_view target_skill_id, std::string_view version_entry);

}  // namespace tarno::api
