#pragma once

// One offered Skill version in the Task panel's Skill picker: a checkbox that
// pins exactly this version, its hash, risk, data flow and whether it fits
// the chosen environment. A version that would leave the selection without a
// common environment cannot be ticked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/skill_selectable.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

// The label of an incompatibility reason code ("network" -> "network policy");
// an unknown code reads "Not compatible here".
std::string_view skill_reason_label(i18n::Lang lang, std::string_view code);

struct SkillChoiceRowProps {
  api::SelectableSkillView skill;
  std::vector<api::SelectableSkillView> selected;  // a copy of the selection
  std::string environment_key;
  i18n::Lang lang = i18n::Lang::En;
  bool locked = false;  // the Task inputs are locked
  reactive::Signal<std::vector<api::SelectableSkillView>> selected_skills;
  reactive::Signal<std::optional<std::string>> task_error;
  bool operator==(const SkillChoiceRowProps&) const = default;
};

reactive::Node skill_choice_row(reactive::Scope& cx, const SkillChoiceRowProps& p);
// Keyed by the Skill and version ids.
reactive::Node SkillChoiceRow(SkillChoiceRowProps props);

}  // namespace tarno::ui::chat
