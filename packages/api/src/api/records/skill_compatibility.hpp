#pragma once

// How the composer reads selectable Skills: selection, environment fit, verdict reasons,
// required capabilities, declared egress and the pin of a Skill in a Task contract.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/skill_selectable.hpp"
#include "json/value.hpp"

namespace tarno::api {

// Selected means an entry with the same `skill_id` and `version_id` is selected.
bool is_selected(const SelectableSkillView& entry, std::span<const SelectableSkillView> selected);

// The entry's first verdict for the environment key; null without one (as for "cloud").
const SkillEnvironmentCompatibilityView* verdict_for(const SelectableSkillView& entry,
                                                     std::string_view environment_key);

// Whether the entry lists the environment key with `compatible` true.
bool compatible_in(const SelectableSkillView& entry, std::string_view environment_key);

// Any key fits an empty selection; "cloud" fits no other; any other key fits when every
// selected Skill is compatible in it.
bool environment_fits(std::string_view environment_key,
                      std::span<const SelectableSkillView> selected);

// An unselected entry is unavailable when it and the selected Skills have no environment key
// in which all are compatible (with nothing selected: when it is compatible nowhere).
bool skill_choice_unavailable(const SelectableSkillView& entry,
                              std::span<const SelectableSkillView> selected);

// The reason codes the client knows; any other code is Other.
enum class CompatibilityReason { Platform, Capability, DataFlow, Network, Secret, Binding, Other };
CompatibilityReason compatibility_reason(std::string_view code);

// The union of the selected Skills' capabilities, byte-wise sorted, without repeats.
std::vector<std::string> skill_capabilities(std::span<const SelectableSkillView> selected);

// The Task's required capabilities: the union, with "model.local" for a model id that begins
// with "station-local/".
std::vector<std::string> task_capabilities(std::span<const SelectableSkillView> selected,
                                           std::string_view model_id);

struct DeclaredEgress {
  std::string category;
  std::string destination;
  std::string declared_by;  // "Declared by {name} v{semantic_version}"
  bool operator==(const DeclaredEgress&) const = default;
};

// One pair per category (or "skill_output" without categories) and destination of every
// selected Skill, ordered by category then destination; a repeated pair is attributed to the
// later Skill.
std::vector<DeclaredEgress> declared_egress(std::span<const SelectableSkillView> selected);

// {"content_hash":..,"semantic_version":..,"skill_id":..,"version_id":..}: a Skill pinned to a
// Task.
json::Value skill_pin(const SelectableSkillView& entry);

}  // namespace tarno::api
