#pragma once

// What the client reads inside a version's generic `version` and `manifest` values, the
// has-update rule of the catalogue and the statuses a version may move to.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/skill.hpp"

namespace tarno::api {

// The string member `key` of the version's `version` object; none when it is absent, not a
// string, or `version` is not an object.
std::optional<std::string> skill_version_text(const SkillVersionView& version,
                                              std::string_view key);

// The manifest member `key` as compact JSON text (a string keeps its quotes), "null" when absent.
std::string skill_manifest_text(const SkillVersionView& version, std::string_view key);

// Whether another "approved" version is newer, by `created_at` bytes, than the current one;
// without an identifiable current version, whether any version is "approved".
bool skill_has_update(const SkillView& skill, std::span<const SkillVersionView> versions);

// The statuses offered on a version's row, in order; none for "revoked" and unknown words.
std::span<const std::string_view> next_skill_version_statuses(std::string_view status);

}  // namespace tarno::api
