#pragma once

// The Skills page: the catalogue with its five tabs and the Create Skill
// dialog, or, given a Skill id, that Skill's page. Both routes run the
// catalogue's loader, which the Skill page needs for its flags and scope,
// and share one reload counter with every child that changes something.

#include <optional>
#include <string>

#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct SkillsWorkbenchPageProps {
  std::optional<std::string> skill_id;  // the Skill route's id
  bool operator==(const SkillsWorkbenchPageProps&) const = default;
};

reactive::Node skills_workbench_page(reactive::Scope& cx, const SkillsWorkbenchPageProps& p);

inline reactive::Node SkillsWorkbenchPage(SkillsWorkbenchPageProps p) {
  return reactive::component(skills_workbench_page, std::move(p));
}

}  // namespace tarno::ui::chat
