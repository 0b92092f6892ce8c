#pragma once

// One immutable version of a Skill: its facts, the disclosure of its
// package and manifest, the status moves a manager may make (revocation
// behind a confirmation) and its evaluation ledger.

#include <cstdint>
#include <vector>

#include "api/records/skill.hpp"
#include "api/records/skill_evaluation.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct SkillVersionRowProps {
  api::SkillVersionView version;
  std::vector<api::TrustedSkillEvaluationView> trusted_evaluations;
  std::vector<api::SkillEvaluationView> evaluations;
  reactive::Signal<std::uint64_t> reload;
  bool can_manage = false;
  bool operator==(const SkillVersionRowProps&) const = default;
};

reactive::Node skill_version_row(reactive::Scope& cx, const SkillVersionRowProps& p);

inline reactive::Node SkillVersionRow(SkillVersionRowProps p, std::string key = {}) {
  return reactive::component(skill_version_row, std::move(p), std::move(key));
}

}  // namespace tarno::ui::chat
