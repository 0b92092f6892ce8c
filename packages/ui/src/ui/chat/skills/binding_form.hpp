#pragma once

// The form under the bindings ledger's heading that pins one exact version
// to one Station or Chamber. Its cells belong to the ledger, which shows the
// form's error at the end of its section; a new binding starts disabled.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/records/skill.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/skills/skill_detail.hpp"
#include "ui/console/search_select.hpp"

namespace tarno::ui::chat {

struct SkillBindingFormCells {
  reactive::Signal<std::string> version;  // a version id
  reactive::Signal<std::string> target;   // "{kind}|{id}"
  reactive::Signal<bool> busy;
  reactive::Signal<std::optional<std::string>> error;
  bool operator==(const SkillBindingFormCells&) const = default;
};

// The cells, seeded once from the first version and the first target.
SkillBindingFormCells use_skill_binding_form(reactive::Scope& cx,
                                             std::span<const api::SkillVersionView> versions,
                                             std::span<const SkillBindingTarget> targets);

// "{label} · {Kind}" with the value "{kind}|{id}", per target in order.
std::vector<console::SearchOption> skill_binding_target_options(
    std::span<const SkillBindingTarget> targets);

struct SkillBindingFormProps {
  std::string skill_id;
  std::vector<api::SkillVersionView> versions;
  std::vector<SkillBindingTarget> targets;
  reactive::Signal<std::uint64_t> reload;
  bool can_manage = false;
  SkillBindingFormCells cells;
  bool operator==(const SkillBindingFormProps&) const = default;
};

// Nothing unless the viewer may manage and there is a version and a target.
reactive::Node skill_binding_form(reactive::Scope& cx, const SkillBindingFormProps& p);

inline reactive::Node SkillBindingForm(SkillBindingFormProps p) {
  return reactive::component(skill_binding_form, std::move(p));
}

}  // namespace tarno::ui::chat
