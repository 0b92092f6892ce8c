#pragma once

// Proposals that a sealed Passage become a Skill version: the service's record, the status
// change the client asks for, and the request and answer of proposing a Passage.

#include <optional>
#include <string>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct SkillProposalView {
  std::string id;
  std::string tenant_id;
  std::string source_passage_id;
  std::optional<std::string> target_skill_id;
  std::string proposed_by_user_id;
  std::string status;
  std::string proposed_content_hash;
  json::Value reviewer_state;
  std::optional<json::Value> decision_history;
  std::optional<std::string> resulting_skill_version_id;
  std::string created_at;
  std::string updated_at;
  bool operator==(const SkillProposalView&) const = default;
};
TARNO_JSON_DECLARE(SkillProposalView);

// Built by skill_proposal_transition (skill_proposal_rules.hpp).
struct SkillProposalTransitionView {
  std::string status;
  json::Value reviewer_state;
  std::optional<json::Value> decision_history;
  std::optional<std::string> resulting_skill_version_id;
  bool operator==(const SkillProposalTransitionView&) const = default;
};
TARNO_JSON_DECLARE(SkillProposalTransitionView);

// Built by new_passage_skill_proposal (skill_proposal_rules.hpp).
struct NewPassageSkillProposalView {
  std::string target_skill_id;
  std::string semantic_version;
  std::string idempotency_key;
  bool operator==(const NewPassageSkillProposalView&) const = default;
};
TARNO_JSON_DECLARE(NewPassageSkillProposalView);

struct PassageSkillProposalView {
  std::string proposal_id;
  std::string skill_id;
  std::string version_id;
  std::string content_hash;
  std::string status;
  bool operator==(const PassageSkillProposalView&) const = default;
};
TARNO_JSON_DECLARE(PassageSkillProposalView);

}  // namespace tarno::api
