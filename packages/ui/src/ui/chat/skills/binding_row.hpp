#pragma once

// One binding of the "Station and Chamber bindings" ledger: its target, its
// selector and state, and for a manager the switch, the move to another
// version and the two-press removal. Every success bumps `reload`; the row
// never edits its binding itself.

#include <cstdint>
#include <string>
#include <vector>

#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct SkillBindingRowProps {
  std::string label;
  api::SkillBindingView binding;
  std::vector<api::SkillVersionView> versions;
  reactive::Signal<std::uint64_t> reload;
  bool can_manage = false;
  bool operator==(const SkillBindingRowProps&) const = default;
};

reactive::Node skill_binding_row(reactive::Scope& cx, const SkillBindingRowProps& p);

inline reactive::Node SkillBindingRow(SkillBindingRowProps p, std::string key = {}) {
  return reactive::component(skill_binding_row, std::move(p), std::move(key));
}

}  // namespace tarno::ui::chat
