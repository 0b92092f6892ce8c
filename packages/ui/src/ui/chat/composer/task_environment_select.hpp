#pragma once

// The Task's environment picker: the cloud, then every eligible Station and
// Chamber, each disabled when the selected Skills do not allow it. It keeps
// no state; the caller stores the chosen key.

#include <string>
#include <vector>

#include "api/records/environment.hpp"
#include "api/records/skill_selectable.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::ui::chat {

struct TaskEnvironmentSelectProps {
  std::string value;
  std::vector<api::EligibleEnvironmentView> environments;
  std::vector<api::SelectableSkillView> selected_skills;
  bool disabled = false;
  std::string label;
  std::string help;
  std::string cloud_label;
  reactive::Callback<std::string> on_select;
  bool operator==(const TaskEnvironmentSelectProps&) const = default;
};

reactive::Node task_environment_select(reactive::Scope& cx, const TaskEnvironmentSelectProps& p);
inline reactive::Node TaskEnvironmentSelect(TaskEnvironmentSelectProps props) {
  return reactive::component(task_environment_select, std::move(props));
}

}  // namespace tarno::ui::chat
