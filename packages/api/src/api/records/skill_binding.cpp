/*
 * Ties a stored Skill binding and its create request to JSON keys. Both keep selector, target and
 * policy overrides as raw JSON values, so their inner keys are not checked by these tables.
 */
#include "api/records/skill_binding.hpp"

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kSkillBindingView = json::record<SkillBindingView>(
    "SkillBindingView", json::field("id", &SkillBindingView::id),
    json::field("tenant_id", &SkillBindingView::tenant_id),
    json::field("skill_id", &SkillBindingView::skill_id),
    json::field("selector", &SkillBindingView::selector),
    json::field("target", &SkillBindingView::target),
    json::field("enabled", &SkillBindingView::enabled),
    json::field("policy_overrides", &SkillBindingView::policy_overrides),
    json::field("created_by", &SkillBindingView::created_by),
    json::field("created_at", &SkillBindingView::created_at),
    json::field("updated_at", &SkillBindingView::updated_at));
// `enabled` is the only bool and no field is marked json::defaulted.
TARNO_JSON_RECORD(SkillBindingView, kSkillBindingView)

constexpr auto kNewSkillBindingView = json::record<NewSkillBindingView>(
    "NewSkillBindingView", json::field("skill_id", &NewSkillBindingView::skill_id),
    json::field("selector", &NewSkillBindingView::selector),
    json::field("target", &NewSkillBindingView::target),
    json::field("policy_overrides", &NewSkillBindingView::policy_overrides));
// Repeats four keys of the stored binding; id, tenant, enabled state, creator and times are not
// part of the request.
TARNO_JSON_RECORD(NewSkillBindingView, kNewSkillBindingView)

}  // namespace tarno::api
