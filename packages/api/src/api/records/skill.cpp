/*
 * Ties Skills, their versions and the requests about them to JSON keys. A version's own `version`
 * and `manifest` stay raw JSON, so the tables bind only the keys around them. The upload answer
 * nests the version type, and the two request types are separate structs that carry only what the
 * caller supplies.
 */
#include "api/records/skill.hpp"

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kSkillView = json::record<SkillView>(
    "SkillView", json::field("id", &SkillView::id), json::field("slug", &SkillView::slug),
    json::field("name", &SkillView::name), json::field("description", &SkillView::description),
    json::field("scope", &SkillView::scope), json::field("owner_id", &SkillView::owner_id),
    json::field("status", &SkillView::status),
    json::field("current_version_id", &SkillView::current_version_id),
    json::field("created_at", &SkillView::created_at),
    json::field("updated_at", &SkillView::updated_at));
// `created_at` and `updated_at` are texts, not millisecond numbers. `current_version_id` is the
// one optional member, so a Skill without a current version can be held.
TARNO_JSON_RECORD(SkillView, kSkillView)

constexpr auto kSkillVersionView = json::record<SkillVersionView>(
    "SkillVersionView", json::field("version", &SkillVersionView::version),
    json::field("manifest", &SkillVersionView::manifest),
    json::field("platforms", &SkillVersionView::platforms),
    json::field("package_bytes", &SkillVersionView::package_bytes),
    json::field("created_at", &SkillVersionView::created_at),
    json::field("published_at", &SkillVersionView::published_at),
    json::field("revoked_at", &SkillVersionView::revoked_at));
// Keys inside `version`, such as its id and status, are not members here; code that needs them
// looks them up in the raw value.
TARNO_JSON_RECORD(SkillVersionView, kSkillVersionView)

constexpr auto kUploadedSkillVersionView = json::record<UploadedSkillVersionView>(
    "UploadedSkillVersionView", json::field("version", &UploadedSkillVersionView::version),
    json::field("artifact_reused", &UploadedSkillVersionView::artifact_reused));
// "version" appears at two levels: the outer key holds a whole SkillVersionView, whose own
// "version" key holds the raw value, as in
// {"version":{"version":{..},"manifest":{..}},"artifact_reused":false}.
TARNO_JSON_RECORD(UploadedSkillVersionView, kUploadedSkillVersionView)

constexpr auto kNewSkillView = json::record<NewSkillView>(
    "NewSkillView", json::field("scope", &NewSkillView::scope),
    json::field("slug", &NewSkillView::slug), json::field("name", &NewSkillView::name),
    json::field("description", &NewSkillView::description));
// Holds neither id, owner nor status, unlike SkillView.
TARNO_JSON_RECORD(NewSkillView, kNewSkillView)

constexpr auto kSkillVersionTransitionView = json::record<SkillVersionTransitionView>(
    "SkillVersionTransitionView", json::field("status", &SkillVersionTransitionView::status));
// The wanted status is the whole body; the Skill and version it applies to are not in it.
TARNO_JSON_RECORD(SkillVersionTransitionView, kSkillVersionTransitionView)

}  // namespace tarno::api
