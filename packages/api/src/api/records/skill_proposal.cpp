/*
 * Binds the JSON keys of the proposal records to their struct members, one constant table per
 * type. Each table is followed by the macro line that registers it for the type the header
 * declares, so the table has to come first. No status rule is applied here; a status or a version
 * passes through like other strings.
 */
#include "api/records/skill_proposal.hpp"

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kSkillProposalView = json::record<SkillProposalView>(
    "SkillProposalView", json::field("id", &SkillProposalView::id),
    json::field("tenant_id", &SkillProposalView::tenant_id),
    json::field("source_passage_id", &SkillProposalView::source_passage_id),
    json::field("target_skill_id", &SkillProposalView::target_skill_id),
    json::field("proposed_by_user_id", &SkillProposalView::proposed_by_user_id),
    json::field("status", &SkillProposalView::status),
    json::field("proposed_content_hash", &SkillProposalView::proposed_content_hash),
    json::field("reviewer_state", &SkillProposalView::reviewer_state),
    json::field("decision_history", &SkillProposalView::decision_history),
    json::field("resulting_skill_version_id", &SkillProposalView::resulting_skill_version_id),
    json::field("created_at", &SkillProposalView::created_at),
    json::field("updated_at", &SkillProposalView::updated_at));
TARNO_JSON_RECORD(SkillProposalView, kSkillProposalView)

constexpr auto kSkillProposalTransitionView = json::record<SkillProposalTransitionView>(
    "SkillProposalTransitionView", json::field("status", &SkillProposalTransitionView::status),
    json::field("reviewer_state", &SkillProposalTransitionView::reviewer_state),
    json::field("decision_history", &SkillProposalTransitionView::decision_history),
    json::field("resulting_skill_version_id",
                &SkillProposalTransitionView::resulting_skill_version_id));
// These four keys also appear in SkillProposalView with the same spelling, so a renamed key has to
// change in both tables to keep them alike.
TARNO_JSON_RECORD(SkillProposalTransitionView, kSkillProposalTransitionView)

constexpr auto kNewPassageSkillProposalView = json::record<NewPassageSkillProposalView>(
    "NewPassageSkillProposalView",
    json::field("target_skill_id", &NewPassageSkillProposalView::target_skill_id),
    json::field("semantic_version", &NewPassageSkillProposalView::semantic_version),
    json::field("idempotency_key", &NewPassageSkillProposalView::idempotency_key));
// idempotency_key is an ordinary field here; its text is built from the other two members and the
// Passage id, which is not itself a field of this request.
TARNO_JSON_RECORD(NewPassageSkillProposalView, kNewPassageSkillProposalView)

constexpr auto kPassageSkillProposalView = json::record<PassageSkillProposalView>(
    "PassageSkillProposalView", json::field("proposal_id", &PassageSkillProposalView::proposal_id),
    json::field("skill_id", &PassageSkillProposalView::skill_id),
    json::field("version_id", &PassageSkillProposalView::version_id),
    json::field("content_hash", &PassageSkillProposalView::content_hash),
    json::field("status", &PassageSkillProposalView::status));
// The proposal's id is under proposal_id here but under id in SkillProposalView, so the two
// objects are not interchangeable.
TARNO_JSON_RECORD(PassageSkillProposalView, kPassageSkillProposalView)

}  // namespace tarno::api
