#pragma once

// The "Station and Chamber bindings" section of a Skill's detail: the
// bindings target by target, and for a manager the form that pins an
// approved version to a Station or Chamber.

#include <cstdint>
#include <string>
#include <vector>

#include "api/records/skill.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/skills/skill_detail.hpp"

namespace tarno::ui::chat {

struct SkillBindingLedgerProps {
  std::string skill_id;
  std::vector<api::SkillVersionView> versions;  // the approved ones
  std::vector<SkillBindingTarget> targets;
  reactive::Signal<std::uint64_t> reload;
  bool can_manage = false;
  bool operator==(const SkillBindingLedgerProps&) const = default;
};

reactive::Node skill_binding_ledger(reactive::Scope& cx, const SkillBindingLedgerProps& p);

inline reactive::Node SkillBindingLedger(SkillBindingLedgerProps p) {
  return reactive::component(skill_binding_ledger, std::move(p));
}

}  // namespace tarno::ui::chat
