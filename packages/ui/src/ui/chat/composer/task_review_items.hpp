#pragma once

// The list items of the review dialog that stand on their own: a selected
// Skill in the Contract, a Skill's data leaving the environment, and a step of
// the prepared plan.

#include <vector>

#include "api/records/skill_selectable.hpp"
#include "json/value.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

// "{name} v{version}", the whole content hash and the risk; keyed by the version id.
reactive::Node contract_skill_item(i18n::Lang lang, const api::SelectableSkillView& skill);

struct SkillEgressRowProps {
  api::SelectableSkillView skill;
  bool operator==(const SkillEgressRowProps&) const = default;
};
// "{name}: " in bold, the data flow mode, then " · " and the destinations.
reactive::Node skill_egress_row(reactive::Scope& cx, const SkillEgressRowProps& props);
inline reactive::Node SkillEgressRow(api::SelectableSkillView skill) {
  return reactive::component(skill_egress_row, SkillEgressRowProps{std::move(skill)});
}

// One element of a plan's "steps": sequence, tool or kind, capability, risk
// and attempts, each with its fallback when the step does not give it.
reactive::Node plan_step_item(i18n::Lang lang, const json::Value& step);
// The items of `plan`'s "steps"; none when it is missing or not an array.
std::vector<reactive::Node> plan_step_items(i18n::Lang lang, const json::Value& plan);

}  // namespace tarno::ui::chat
