/*
 * Maps sharing grants and the request that creates one to JSON, and decides whether an existing
 * grant is stale against a list of wanted principals. The decision changes nothing itself; it just
 * answers for one grant at a time.
 */
#include "api/records/environment_grant.hpp"

#include <algorithm>

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kEnvironmentGrantView = json::record<EnvironmentGrantView>(
    "EnvironmentGrantView", json::field("id", &EnvironmentGrantView::id),
    json::field("principal_type", &EnvironmentGrantView::principal_type),
    json::field("principal_id", &EnvironmentGrantView::principal_id),
    json::field("permission", &EnvironmentGrantView::permission),
    json::field("created_by", &EnvironmentGrantView::created_by),
    json::field("created_at", &EnvironmentGrantView::created_at));
TARNO_JSON_RECORD(EnvironmentGrantView, kEnvironmentGrantView)

constexpr auto kEnvironmentGrantInput = json::record<EnvironmentGrantInput>(
    "EnvironmentGrantInput", json::field("principal_type", &EnvironmentGrantInput::principal_type),
    json::field("principal_id", &EnvironmentGrantInput::principal_id),
    json::field("permission", &EnvironmentGrantInput::permission));
TARNO_JSON_RECORD(EnvironmentGrantInput, kEnvironmentGrantInput)

bool is_stale_grant(const EnvironmentGrantView& grant, std::span<const GrantPrincipal> wanted) {
  // Must come first: a grant of another principal type is kept even when its permission is not
  // "use".
  if (grant.principal_type != "user" && grant.principal_type != "organisation") return false;
  if (grant.permission != "use") return true;
  // Type and id must match in the same entry. With an empty wanted list none_of is true, so a
  // "user" grant with permission "use" is stale.
  return std::ranges::none_of(wanted, [&](const GrantPrincipal& p) {
    return p.type == grant.principal_type && p.id == grant.principal_id;
  });
}

}  // namespace tarno::api
