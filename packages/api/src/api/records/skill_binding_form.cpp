/*
 * Builds the JSON objects of a Skill binding from form text and works out what the form and rows
 * offer. For a create request, the target text is split into kind and id, then the selector and
 * target objects are built from the parts. For an existing binding, the selector's value is read
 * back and looked up among the offered versions to find the starting index. Everything works on
 * its arguments and returns copies, with no shared state.
 */
#include "api/records/skill_binding_form.hpp"

#include <fmt/format.h>

#include "api/records/skill_version.hpp"
#include "json/value_tree.hpp"

namespace tarno::api {

json::Value exact_selector(std::string_view version_id) {
  nlohmann::json tree = nlohmann::json::object();
  tree["kind"] = "exact";
  // The explicit string copies the view's text, so the value does not depend on the caller's
  // buffer.
  tree["value"] = std::string(version_id);
  return json::Value(std::move(tree));
}

json::Value binding_target(std::string_view kind, std::string_view id) {
  nlohmann::json tree = nlohmann::json::object();
  // nlohmann::json keeps object keys sorted by default, so the order of these assignments does not
  // affect the output.
  tree["id"] = std::string(id);
  tree["kind"] = std::string(kind);
  return json::Value(std::move(tree));
}

std::string target_choice_text(std::string_view kind, std::string_view id) {
  return fmt::format("{}|{}", kind, id);
}

std::optional<TargetChoice> split_target_choice(std::string_view text) {
  const auto bar = text.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  // "station|a|b" gives kind "station" and id "a|b". A kind holding a "|" would not survive the
  // round trip through target_choice_text.
  return TargetChoice{std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

std::optional<NewSkillBindingView> new_skill_binding(std::string_view skill_id,
                                                     std::string_view version_id,
                                                     std::string_view target_choice) {
  if (version_id.empty() || target_choice.empty()) return std::nullopt;
  auto target = split_target_choice(target_choice);
  if (!target) return std::nullopt;
  // The overrides start as an explicit empty object, because a default-built nlohmann::json is
  // null and would be written as null instead of {}.
  return NewSkillBindingView{std::string(skill_id), exact_selector(version_id),
                             binding_target(target->kind, target->id),
                             json::Value(nlohmann::json::object())};
}

std::string selector_value(const SkillBindingView& binding) {
  const auto& tree = binding.selector.tree();
  if (!tree.is_object()) return {};
  const auto found = tree.find("value");
  // The end check must come before the dereference, and the string check before get, which throws
  // on another type.
  if (found == tree.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::vector<SkillVersionView> approved_versions(std::span<const SkillVersionView> versions) {
  std::vector<SkillVersionView> out;
  // A version without a status text yields an empty optional, which never equals "approved", so it
  // is left out.
  for (const auto& version : versions)
    if (skill_version_text(version, "status") == "approved") out.push_back(version);
  return out;
}

std::optional<std::size_t> retarget_start(const SkillBindingView& binding,
                                          std::span<const SkillVersionView> offered) {
  if (offered.empty()) return std::nullopt;
  const std::string wanted = selector_value(binding);
  // Without this return, an offered version lacking an id would read as "" below and match the
  // empty selector value.
  if (wanted.empty()) return 0;  // no selector value matches nothing
  for (std::size_t i = 0; i < offered.size(); ++i)
    if (skill_version_text(offered[i], "id").value_or("") == wanted) return i;
  // Reached when the bound version is not among those offered, for example because it is no longer
  // approved. Index 0 is valid since the empty list returned earlier.
  return 0;
}

std::vector<SkillBindingView> bindings_of_skill(std::span<const SkillBindingView> bindings,
                                                std::string_view skill_id) {
  std::vector<SkillBindingView> out;
  for (const auto& binding : bindings)
    if (binding.skill_id == skill_id) out.push_back(binding);
  return out;
}

}  // namespace tarno::api
