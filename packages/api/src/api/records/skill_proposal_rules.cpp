/*
 * Decides which status changes are offered for a proposal and builds the two request bodies.
 * Everything works on its arguments alone and keeps no state. skill_proposal_transition does not
 * consult next_skill_proposal_statuses, so whether a move is allowed is for the caller to check
 * first.
 */
#include "api/records/skill_proposal_rules.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "api/records/skill_text.hpp"
#include "json/value_tree.hpp"

namespace tarno::api {

std::span<const std::string_view> next_skill_proposal_statuses(std::string_view status) {
  // Static storage is needed because the returned span only points at the array and would dangle
  // with a local one.
  static constexpr std::array<std::string_view, 2> kDraft{"proposed", "withdrawn"};
  static constexpr std::array<std::string_view, 2> kProposed{"scanning", "withdrawn"};
  static constexpr std::array<std::string_view, 3> kScanning{"review", "rejected", "withdrawn"};
  static constexpr std::array<std::string_view, 3> kReview{"approved", "rejected", "withdrawn"};
  if (status == "draft") return kDraft;
  if (status == "proposed") return kProposed;
  if (status == "scanning") return kScanning;
  if (status == "review") return kReview;
  return {};
}

namespace {

json::Value single_member(const char* key, std::string_view value) {
  nlohmann::json tree = nlohmann::json::object();
  tree[key] = std::string(value);
  return json::Value(std::move(tree));
}

}  // namespace

std::optional<SkillProposalTransitionView> skill_proposal_transition(
    std::string_view status, std::optional<std::string_view> resulting_version_id) {
  SkillProposalTransitionView out;
  out.status = std::string(status);
  out.reviewer_state = single_member("reviewed_in", "skill_workbench");
  if (status == "approved") {
    // Checked before any approval field is set; a rejection ignores resulting_version_id even when
    // it is given.
    if (!resulting_version_id) return std::nullopt;
    out.decision_history = single_member("decision", "approved");
    out.resulting_skill_version_id = std::string(*resulting_version_id);
  } else if (status == "rejected") {
    out.decision_history = single_member("decision", "rejected");
  }
  return out;
}

std::optional<NewPassageSkillProposalView> new_passage_skill_proposal(
    std::string_view passage_id, std::string_view target_skill_id, std::string_view version_entry) {
  // The key uses the trimmed version, so " 1.2.0 " and "1.2.0" for Passage p1 and Skill s1 both
  // give passage-skill-proposal:p1:s1:1.2.0, and a repeated request keeps its key.
  const std::string_view version = trim_unicode_white_space(version_entry);
  if (target_skill_id.empty() || version.empty()) return std::nullopt;
  return NewPassageSkillProposalView{
      std::string(target_skill_id), std::string(version),
      fmt::format("passage-skill-proposal:{}:{}:{}", passage_id, target_skill_id, version)};
}

}  // namespace tarno::api
