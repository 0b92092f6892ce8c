#pragma once

// How the Skills pages name and offer a version.

#include <span>
#include <string>
#include <vector>

#include "api/records/skill.hpp"
#include "ui/console/search_select.hpp"

namespace tarno::ui::chat {

// The version's "id"; empty when missing or not a string.
std::string skill_version_id(const api::SkillVersionView& version);

// One option per version, in order: the id as value, "v" and the semantic
// version as label.
std::vector<console::SearchOption> skill_version_options(
    std::span<const api::SkillVersionView> versions);

// The id of the first version, empty without one.
std::string first_skill_version_id(std::span<const api::SkillVersionView> versions);

}  // namespace tarno::ui::chat
