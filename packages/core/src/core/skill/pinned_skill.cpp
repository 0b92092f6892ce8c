/*
 * Maps a pinned Skill to and from a JSON record with four keys, and checks its two ids and its
 * version text.
 */
#include "core/skill/pinned_skill.hpp"

#include "core/skill/semantic_version.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kPinnedSkill =
    json::record<PinnedSkill>("PinnedSkill", json::field("skill_id", &PinnedSkill::skill_id),
                              json::field("version_id", &PinnedSkill::version_id),
                              json::field("semantic_version", &PinnedSkill::semantic_version),
                              json::field("content_hash", &PinnedSkill::content_hash));

}  // namespace

TARNO_JSON_RECORD(PinnedSkill, kPinnedSkill)

std::expected<void, DomainError> PinnedSkill::validate() const {
  if (auto id = require_not_nil("skill_id", skill_id); !id) return id;
  // The error calls this id skill_version_id, while its JSON key is version_id.
  if (auto id = require_not_nil("skill_version_id", version_id); !id) return id;
  // Reached only when both ids are set; content_hash is not examined.
  return validate_semantic_version(semantic_version);
}

}  // namespace tarno::core
