/*
 * Maps two evaluation records between structs and JSON objects by pairing each key with a pointer
 * to the member that holds it. The tables are compile-time constants, and each TARNO_JSON_RECORD
 * line hands one to the JSON layer under the type that the header declared. They add no rule about
 * outcomes, hashes or times, which stay text.
 */
#include "api/records/skill_evaluation.hpp"

#include "json/record.hpp"

namespace tarno::api {

// Keys are spelled out apart from the member pointers, so renaming a member leaves the JSON
// unchanged, while changing a string changes the format. Only the two list members carry
// json::defaulted; the optional instruction_hash does not.
constexpr auto kTrustedSkillEvaluationView = json::record<TrustedSkillEvaluationView>(
    "TrustedSkillEvaluationView", json::field("id", &TrustedSkillEvaluationView::id),
    json::field("skill_version_id", &TrustedSkillEvaluationView::skill_version_id),
    json::field("content_hash", &TrustedSkillEvaluationView::content_hash),
    json::field("suite_version", &TrustedSkillEvaluationView::suite_version),
    json::field("outcome", &TrustedSkillEvaluationView::outcome),
    json::field("findings", &TrustedSkillEvaluationView::findings, json::defaulted),
    json::field("observed_capabilities", &TrustedSkillEvaluationView::observed_capabilities,
                json::defaulted),
    json::field("evaluator_domain", &TrustedSkillEvaluationView::evaluator_domain),
    json::field("evaluator_key_id", &TrustedSkillEvaluationView::evaluator_key_id),
    json::field("statement_hash", &TrustedSkillEvaluationView::statement_hash),
    json::field("instruction_hash", &TrustedSkillEvaluationView::instruction_hash),
    json::field("evaluated_at", &TrustedSkillEvaluationView::evaluated_at),
    json::field("created_at", &TrustedSkillEvaluationView::created_at));
TARNO_JSON_RECORD(TrustedSkillEvaluationView, kTrustedSkillEvaluationView)

constexpr auto kSkillEvaluationView = json::record<SkillEvaluationView>(
    "SkillEvaluationView", json::field("id", &SkillEvaluationView::id),
    json::field("tenant_id", &SkillEvaluationView::tenant_id),
    json::field("skill_version_id", &SkillEvaluationView::skill_version_id),
    json::field("suite_version", &SkillEvaluationView::suite_version),
    json::field("evaluator", &SkillEvaluationView::evaluator),
    json::field("environment", &SkillEvaluationView::environment),
    json::field("status", &SkillEvaluationView::status),
    json::field("evidence", &SkillEvaluationView::evidence),
    json::field("security_findings", &SkillEvaluationView::security_findings),
    json::field("quality_metrics", &SkillEvaluationView::quality_metrics),
    json::field("observed_capabilities", &SkillEvaluationView::observed_capabilities,
                json::defaulted),
    json::field("created_at", &SkillEvaluationView::created_at));
// evidence and security_findings are optional in the struct, yet are listed without
// json::defaulted; only observed_capabilities has it.
TARNO_JSON_RECORD(SkillEvaluationView, kSkillEvaluationView)

}  // namespace tarno::api
