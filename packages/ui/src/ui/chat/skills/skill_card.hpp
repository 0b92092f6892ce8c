#pragma once

// One Skill of the catalogue: its state, scope and slug, the facts of its
// current version and whether an update waits. The card links to the Skill.

#include <string>
#include <string_view>
#include <vector>

#include "api/records/skill.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct SkillCardProps {
  api::SkillView skill;
  std::vector<api::SkillVersionView> versions;
  bool operator==(const SkillCardProps&) const = default;
};

reactive::Node skill_card(reactive::Scope& cx, const SkillCardProps& p);

inline reactive::Node SkillCard(SkillCardProps p, std::string key = {}) {
  return reactive::component(skill_card, std::move(p), std::move(key));
}

}  // namespace tarno::ui::chat
