/*
 * Answers the composer's questions about selectable Skills: what is selected, where the selection
 * can run, and what it needs and sends out. The fit rules all rest on compatible_in, first for one
 * Skill, then for the whole selection, and last for a candidate tested against that selection. The
 * capability and egress functions merge over the selected Skills through ordered containers, so
 * their output is sorted and free of repeats. Nothing is stored between calls apart from one
 * constant default list.
 */
#include "api/records/skill_compatibility.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "api/records/environment.hpp"
#include "api/records/environment_local_model.hpp"
#include "json/value_tree.hpp"

namespace tarno::api {

bool is_selected(const SelectableSkillView& entry, std::span<const SelectableSkillView> selected) {
  return std::ranges::any_of(selected, [&](const SelectableSkillView& s) {
    // Both ids must match, so another version of a selected Skill does not count as selected.
    return s.skill_id == entry.skill_id && s.version_id == entry.version_id;
  });
}

const SkillEnvironmentCompatibilityView* verdict_for(const SelectableSkillView& entry,
                                                     std::string_view environment_key) {
  for (const auto& verdict : entry.environments)
    if (verdict.environment_id == environment_key) return &verdict;
  return nullptr;
}

bool compatible_in(const SelectableSkillView& entry, std::string_view environment_key) {
  // Any compatible verdict for the key is enough, whereas verdict_for returns the first one. With
  // verdicts false then true for one key, this gives true while verdict_for shows the false one.
  return std::ranges::any_of(entry.environments, [&](const SkillEnvironmentCompatibilityView& v) {
    return v.compatible && v.environment_id == environment_key;
  });
}

namespace {

bool all_compatible_in(std::span<const SelectableSkillView> skills, std::string_view key) {
  // True for an empty list, which lets skill_choice_unavailable work with nothing selected.
  return std::ranges::all_of(skills,
                             [&](const SelectableSkillView& s) { return compatible_in(s, key); });
}

}  // namespace

bool environment_fits(std::string_view environment_key,
                      std::span<const SelectableSkillView> selected) {
  // Must come before the cloud test, or the cloud would be refused even with no Skill selected.
  if (selected.empty()) return true;
  if (environment_key == kCloudEnvironment) return false;
  return all_compatible_in(selected, environment_key);
}

bool skill_choice_unavailable(const SelectableSkillView& entry,
                              std::span<const SelectableSkillView> selected) {
  // A selected entry is never reported unavailable, even when the selection fits no environment.
  if (is_selected(entry, selected)) return false;
  // Only the entry's own environments need trying, as a shared one must be among them. If the
  // entry is compatible in A and B and the selected Skill only in B, then B serves both and the
  // result is false; if the selected Skill is compatible only in C, the result is true.
  return std::ranges::none_of(entry.environments, [&](const SkillEnvironmentCompatibilityView& v) {
    return v.compatible && all_compatible_in(selected, v.environment_id);
  });
}

// Codes are matched exactly, including case, so "Platform" gives Other.
CompatibilityReason compatibility_reason(std::string_view code) {
  if (code == "platform") return CompatibilityReason::Platform;
  if (code == "capability") return CompatibilityReason::Capability;
  if (code == "data_flow") return CompatibilityReason::DataFlow;
  if (code == "network") return CompatibilityReason::Network;
  if (code == "secret") return CompatibilityReason::Secret;
  if (code == "binding") return CompatibilityReason::Binding;
  return CompatibilityReason::Other;
}

std::vector<std::string> skill_capabilities(std::span<const SelectableSkillView> selected) {
  // The set both drops repeats and sorts: {"net","fs"} and {"fs"} give "fs", "net".
  std::set<std::string> all;
  for (const auto& skill : selected)
    all.insert(skill.capabilities.begin(), skill.capabilities.end());
  return {all.begin(), all.end()};
}

std::vector<std::string> task_capabilities(std::span<const SelectableSkillView> selected,
                                           std::string_view model_id) {
  std::set<std::string> all;
  for (const auto& skill : selected)
    all.insert(skill.capabilities.begin(), skill.capabilities.end());
  // Added to the set before the copy out, so it lands in sorted position and is not doubled when a
  // Skill already lists it.
  if (model_id.starts_with(kStationLocalModelPrefix)) all.insert("model.local");
  return {all.begin(), all.end()};
}

std::vector<DeclaredEgress> declared_egress(std::span<const SelectableSkillView> selected) {
  static const std::vector<std::string> kDefaultCategories{"skill_output"};
  // Keyed by category and destination, which gives the output order and holds each pair once.
  std::map<std::pair<std::string, std::string>, std::string> pairs;
  for (const auto& skill : selected) {
    const auto& categories =
        skill.data_categories.empty() ? kDefaultCategories : skill.data_categories;
    const auto declared_by = fmt::format("Declared by {} v{}", skill.name, skill.semantic_version);
    // Every category is combined with every destination: two categories and three destinations
    // give six pairs. A Skill without destinations adds none, even though the default category
    // applies. Because insert_or_assign overwrites, a pair declared by two Skills names the one
    // later in `selected`.
    for (const auto& category : categories)
      for (const auto& destination : skill.data_destinations)
        pairs.insert_or_assign({category, destination}, declared_by);
  }
  std::vector<DeclaredEgress> out;
  out.reserve(pairs.size());
  // The reference is not const so the text can be moved out of the map, which is discarded
  // afterwards; the map's keys are const and are copied.
  for (auto& [pair, declared_by] : pairs)
    out.push_back({pair.first, pair.second, std::move(declared_by)});
  return out;
}

// Pins by content hash as well as ids and version text. The four values are copied, so later
// changes to the entry do not reach the pin.
json::Value skill_pin(const SelectableSkillView& entry) {
  nlohmann::json tree = nlohmann::json::object();
  tree["skill_id"] = entry.skill_id;
  tree["version_id"] = entry.version_id;
  tree["semantic_version"] = entry.semantic_version;
  tree["content_hash"] = entry.content_hash;
  return json::Value(std::move(tree));
}

}  // namespace tarno::api
