#pragma once

// A Skill pinned to one exact version, as an action intent names it. Intents hold pinned Skills
// in a std::set: reading drops repeats and writing follows this order, so the intent's hash does
// not depend on the order the array arrived in.

#include <compare>
#include <expected>
#include <string>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct PinnedSkill {
  SkillId skill_id;
  SkillVersionId version_id;
  std::string semantic_version;
  ContentHash content_hash;

  // Nil skill id, nil version id ("skill_version_id"), then the version text's grammar.
  std::expected<void, DomainError> validate() const;

  // Member by member in declaration order, each by its unsigned bytes (a proper prefix first).
  auto operator<=>(const PinnedSkill&) const = default;
  bool operator==(const PinnedSkill&) const = default;
};
TARNO_JSON_DECLARE(PinnedSkill);

}  // namespace tarno::core
