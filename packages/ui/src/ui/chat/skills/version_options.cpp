/*
 * Reads a version's id and label from its record, putting an empty string where a member is
 * missing, so callers need no optional handling.
 */
#include "ui/chat/skills/version_options.hpp"

#include "api/records/skill_version.hpp"

namespace tarno::ui::chat {

std::string skill_version_id(const api::SkillVersionView& version) {
  return api::skill_version_text(version, "id").value_or("");
}

std::vector<console::SearchOption> skill_version_options(
    std::span<const api::SkillVersionView> versions) {
  std::vector<console::SearchOption> options;
  options.reserve(versions.size());
  // "1.2.0" is offered as "v1.2.0"; a version without a number stays in the list as plain "v".
  for (const auto& v : versions)
    options.push_back(console::SearchOption::make(
        skill_version_id(v), "v" + api::skill_version_text(v, "semantic_version").value_or("")));
  return options;
}

std::string first_skill_version_id(std::span<const api::SkillVersionView> versions) {
  return versions.empty() ? std::string() : skill_version_id(versions.front());
}

}  // namespace tarno::ui::chat
