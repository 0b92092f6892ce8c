#pragma once

// The objects the bindings ledger builds (selector, target, policy overrides) and the rules
// of its create form and binding rows.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "json/value.hpp"

namespace tarno::api {

// {"kind":"exact","value":version_id}: the only selector the client writes.
json::Value exact_selector(std::string_view version_id);

// {"id":id,"kind":kind}, kind being "station" or "chamber".
json::Value binding_target(std::string_view kind, std::string_view id);

struct TargetChoice {
  std::string kind;
  std::string id;
  bool operator==(const TargetChoice&) const = default;
};

// "{kind}|{id}", the value of one target option of the form.
std::string target_choice_text(std::string_view kind, std::string_view id);

// Splits at the first "|" (the id keeps any later "|"); none without a "|".
std::optional<TargetChoice> split_target_choice(std::string_view text);

// The create request of the form; none (nothing is sent) when no version or no target is
// chosen (empty text) or the target text holds no "|".
std::optional<NewSkillBindingView> new_skill_binding(std::string_view skill_id,
                                                     std::string_view version_id,
                                                     std::string_view target_choice);

// The selector's string member `value`; empty when absent or not a string.
std::string selector_value(const SkillBindingView& binding);

// The versions the form and the rows offer: those whose status is "approved", in order.
std::vector<SkillVersionView> approved_versions(std::span<const SkillVersionView> versions);

// Where a row's version choice starts: the offered version whose id is the selector's value,
// else the first; none when nothing is offered.
std::optional<std::size_t> retarget_start(const SkillBindingView& binding,
                                          std::span<const SkillVersionView> offered);

// The bindings of one Skill out of a list answer for a Station or Chamber.
std::vector<SkillBindingView> bindings_of_skill(std::span<const SkillBindingView> bindings,
                                                std::string_view skill_id);

}  // namespace tarno::api
