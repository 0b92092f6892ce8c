/*
 * Gives the JSON form of a selectable Skill version and of the per-environment verdicts nested
 * inside it. The elements of the environments list use the first table, so a change there also
 * changes the JSON of SelectableSkillView. Both tables name their keys as literal strings, which
 * have to match the other end of the exchange.
 */
#include "api/records/skill_selectable.hpp"

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kSkillEnvironmentCompatibilityView = json::record<SkillEnvironmentCompatibilityView>(
    "SkillEnvironmentCompatibilityView",
    json::field("environment_id", &SkillEnvironmentCompatibilityView::environment_id),
    json::field("station_id", &SkillEnvironmentCompatibilityView::station_id),
    json::field("station_name", &SkillEnvironmentCompatibilityView::station_name),
    json::field("chamber_id", &SkillEnvironmentCompatibilityView::chamber_id),
    json::field("chamber_name", &SkillEnvironmentCompatibilityView::chamber_name),
    json::field("compatible", &SkillEnvironmentCompatibilityView::compatible),
    json::field("reasons", &SkillEnvironmentCompatibilityView::reasons, json::defaulted));
// compatible has no json::defaulted, unlike reasons: the verdict is a plain field, while the list
// that explains it is marked.
TARNO_JSON_RECORD(SkillEnvironmentCompatibilityView, kSkillEnvironmentCompatibilityView)

constexpr auto kSelectableSkillView = json::record<SelectableSkillView>(
    "SelectableSkillView", json::field("skill_id", &SelectableSkillView::skill_id),
    json::field("slug", &SelectableSkillView::slug),
    json::field("name", &SelectableSkillView::name),
    json::field("scope", &SelectableSkillView::scope),
    json::field("version_id", &SelectableSkillView::version_id),
    json::field("semantic_version", &SelectableSkillView::semantic_version),
    json::field("content_hash", &SelectableSkillView::content_hash),
    json::field("capabilities", &SelectableSkillView::capabilities, json::defaulted),
    json::field("data_flow_mode", &SelectableSkillView::data_flow_mode),
    json::field("data_categories", &SelectableSkillView::data_categories, json::defaulted),
    json::field("data_destinations", &SelectableSkillView::data_destinations, json::defaulted),
    json::field("platforms", &SelectableSkillView::platforms, json::defaulted),
    json::field("risk", &SelectableSkillView::risk),
    json::field("environments", &SelectableSkillView::environments, json::defaulted));
// All five list members are marked json::defaulted and the text members are not, so a new list
// needs the same mark to behave like the others.
TARNO_JSON_RECORD(SelectableSkillView, kSelectableSkillView)

}  // namespace tarno::api
