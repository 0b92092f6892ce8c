#pragma once

// The evaluation history of one Skill version: the trusted (signed)
// evaluations open, the supplemental ones apart and collapsed. Display only.

#include <vector>

#include "api/records/skill_evaluation.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct SkillEvaluationLedgerProps {
  std::vector<api::TrustedSkillEvaluationView> trusted;
  std::vector<api::SkillEvaluationView> supplemental;
  bool operator==(const SkillEvaluationLedgerProps&) const = default;
};

reactive::Node skill_evaluation_ledger(reactive::Scope& cx, const SkillEvaluationLedgerProps& p);

inline reactive::Node SkillEvaluationLedger(SkillEvaluationLedgerProps p) {
  return reactive::component(skill_evaluation_ledger, std::move(p));
}

}  // namespace tarno::ui::chat
