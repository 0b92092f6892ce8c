/*
 * Builds the parts of a Task's contract from the chosen Skills, environment, model and limits, and
 * describes to the JSON layer how each contract record is written. The builders are independent
 * functions that return fresh values and share no state. The environment pointer runs through
 * several of them: null stands for the cloud, and a Station the user doesn't own adds its own
 * approvals and reviews the outcome. Capabilities come from required_task_capabilities, already
 * sorted and without repeats, which fixes the order of the approval rules.
 */
#include "ui/chat/composer/task_contract.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <tuple>

#include "api/records/environment_local_model.hpp"
#include "json/record.hpp"
#include "json/white_space.hpp"
#include "ui/chat/composer/task_checks.hpp"

namespace tarno::ui::chat {

// Every field table lists its members in byte order of their names.

constexpr auto kContractApprovalRule = json::record<ContractApprovalRule>(
    "ContractApprovalRule", json::field("allowed_scopes", &ContractApprovalRule::allowed_scopes),
    json::field("capability", &ContractApprovalRule::capability),
    json::field("required_approver", &ContractApprovalRule::required_approver));
TARNO_JSON_RECORD(ContractApprovalRule, kContractApprovalRule)

constexpr auto kContractBudget = json::record<ContractBudget>(
    "ContractBudget", json::field("max_actions", &ContractBudget::max_actions),
    json::field("max_cost_microunits", &ContractBudget::max_cost_microunits),
    json::field("max_duration_ms", &ContractBudget::max_duration_ms),
    json::field("max_tokens", &ContractBudget::max_tokens));
TARNO_JSON_RECORD(ContractBudget, kContractBudget)

constexpr auto kContractEnvironment = json::record<ContractEnvironment>(
    "ContractEnvironment",
    json::field("chamber_id", &ContractEnvironment::chamber_id, json::omit_if_none),
    json::field("kind", &ContractEnvironment::kind),
    json::field("station_id", &ContractEnvironment::station_id, json::omit_if_none));
// contract_environment leaves both ids empty for the cloud, and omit_if_none then drops them, so
// such a record holds only its kind.
TARNO_JSON_RECORD(ContractEnvironment, kContractEnvironment)

constexpr auto kContractEgress = json::record<ContractEgress>(
    "ContractEgress", json::field("category", &ContractEgress::category),
    json::field("destination", &ContractEgress::destination),
    json::field("purpose", &ContractEgress::purpose));
TARNO_JSON_RECORD(ContractEgress, kContractEgress)

constexpr auto kContractSkillPin = json::record<ContractSkillPin>(
    "ContractSkillPin", json::field("content_hash", &ContractSkillPin::content_hash),
    json::field("semantic_version", &ContractSkillPin::semantic_version),
    json::field("skill_id", &ContractSkillPin::skill_id),
    json::field("version_id", &ContractSkillPin::version_id));
TARNO_JSON_RECORD(ContractSkillPin, kContractSkillPin)

constexpr auto kContractRollback =
    json::record<ContractRollback>("ContractRollback", json::field("kind", &ContractRollback::kind),
                                   json::field("reason", &ContractRollback::reason));
TARNO_JSON_RECORD(ContractRollback, kContractRollback)

constexpr auto kContractTiming = json::record<ContractTiming>(
    "ContractTiming", json::field("availability", &ContractTiming::availability),
    json::field("expected_duration_ms", &ContractTiming::expected_duration_ms),
    json::field("missed_start_policy", &ContractTiming::missed_start_policy),
    json::field("not_before_ms", &ContractTiming::not_before_ms),
    json::field("priority", &ContractTiming::priority),
    json::field("start_deadline_ms", &ContractTiming::start_deadline_ms));
TARNO_JSON_RECORD(ContractTiming, kContractTiming)

constexpr auto kContractCriterion = json::record<ContractCriterion>(
    "ContractCriterion", json::field("description", &ContractCriterion::description),
    json::field("id", &ContractCriterion::id), json::field("method", &ContractCriterion::method),
    json::field("required_reviewer", &ContractCriterion::required_reviewer));
TARNO_JSON_RECORD(ContractCriterion, kContractCriterion)

constexpr auto kTaskContractDraft = json::record<TaskContractDraft>(
    "TaskContractDraft", json::field("approval_rules", &TaskContractDraft::approval_rules),
    json::field("budget", &TaskContractDraft::budget),
    json::field("environment", &TaskContractDraft::environment),
    json::field("expected_egress", &TaskContractDraft::expected_egress),
    json::field("intended_outcome", &TaskContractDraft::intended_outcome),
    json::field("model_policy", &TaskContractDraft::model_policy),
    json::field("pinned_skills", &TaskContractDraft::pinned_skills),
    json::field("required_capabilities", &TaskContractDraft::required_capabilities),
    json::field("rollback", &TaskContractDraft::rollback),
    json::field("source_ids", &TaskContractDraft::source_ids),
    json::field("timing", &TaskContractDraft::timing),
    json::field("verification", &TaskContractDraft::verification));
// Nests the records above, whose JSON descriptions are therefore defined first. A member added to
// the struct also needs a field here, in its sorted place, to be part of the JSON.
TARNO_JSON_RECORD(TaskContractDraft, kTaskContractDraft)

constexpr auto kContractControlsProjection = json::record<ContractControlsProjection>(
    "ContractControlsProjection", json::field("budget", &ContractControlsProjection::budget),
    json::field("verification", &ContractControlsProjection::verification));
// Holds just the two parts of a draft that the Task limits decide, under the same names as in
// TaskContractDraft.
TARNO_JSON_RECORD(ContractControlsProjection, kContractControlsProjection)

namespace {

// Sorted: the rules follow this order.
constexpr std::array<std::string_view, 8> kApprovalCapabilities{
    "browser.automate", "computer.control",  "computer.observe",       "filesystem.write",
    "network.egress",   "process.exec_host", "process.exec_sandboxed", "secrets.use"};

constexpr std::int64_t kLargestI64 = std::numeric_limits<std::int64_t>::max();

// Null, the cloud, is not foreign, so callers can pass the pointer without checking it.
bool foreign_station(const api::EligibleEnvironmentView* environment) {
  return environment != nullptr && !environment->station.owned;
}

}  // namespace

bool is_station_local_model(std::string_view model) {
  return model.starts_with(api::kStationLocalModelPrefix);
}

// Accepts exactly 64 hex digits after trimming and returns them in lower case, so two spellings of
// one hash compare equal. A prefix, a separator or a space inside gives nullopt.
std::optional<std::string> normalized_hash(std::string_view text) {
  std::string hash(json::trim_unicode_white_space(text));
  if (hash.size() != 64) return std::nullopt;
  for (char& c : hash) {
    // Lowering comes before the check, which accepts only lower-case letters: "A" becomes "a" and
    // passes, while "G" is left as it is and fails.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return hash;
}

// Keeps the order of the selection and any repeats. The values are matched by position, so their
// order here has to follow the fields of ContractSkillPin.
std::vector<ContractSkillPin> exact_skill_pins(std::span<const api::SelectableSkillView> skills) {
  std::vector<ContractSkillPin> pins;
  pins.reserve(skills.size());
  for (const auto& s : skills)
    pins.push_back({s.content_hash, s.semantic_version, s.skill_id, s.version_id});
  return pins;
}

std::vector<ContractEgress> declared_skill_egress(std::span<const api::SelectableSkillView> skills,
                                                  std::string_view model) {
  // The set drops repeated declarations and sorts the rest, so the order in which Skills were
  // picked doesn't show in the list.
  std::set<ContractEgress> declared;
  for (const auto& skill : skills) {
    // Stands in when a Skill names no data category, so that its destinations are still declared.
    // Two categories and three destinations give six entries; a Skill without destinations adds
    // none.
    const std::vector<std::string> fallback{"skill_output"};
    const auto& categories = skill.data_categories.empty() ? fallback : skill.data_categories;
    const std::string purpose =
        fmt::format("Declared by {} v{}", skill.name, skill.semantic_version);
    for (const auto& category : categories)
      for (const auto& destination : skill.data_destinations)
        declared.insert({category, destination, purpose});
  }
  std::vector<ContractEgress> egress(declared.begin(), declared.end());
  // The Task's own output is appended after the sorted declarations and so comes last, even with
  // no Skill selected. A Station-local model's result is declared as going to the requester; with
  // any other model, the model itself is the destination.
  if (is_station_local_model(model))
    egress.push_back({"task_output", "tarno.requester",
                      "Return the Station-local model result to the requester through the "
                      "accepted Tarno Passage"});
  else
    egress.push_back({"task_output", std::string(model),
                      "Produce the reviewed Task outcome through Tarno protection"});
  return egress;
}

// One user rule for each capability that needs approval, followed by a Station rule when the
// Station isn't the user's own. Skills declaring secrets.use, network.egress and secrets.use again
// give, on a foreign Station, network.egress for user and station, then secrets.use for user and
// station. Capabilities outside kApprovalCapabilities add no rule.
std::vector<ContractApprovalRule> contract_approval_rules(
    std::span<const api::SelectableSkillView> skills,
    const api::EligibleEnvironmentView* environment) {
  // The Skills' capabilities alone: a Station-local model adds none that needs approval.
  const auto capabilities = required_task_capabilities(skills, "");
  std::vector<ContractApprovalRule> rules;
  for (const auto& capability : capabilities) {
    if (std::ranges::find(kApprovalCapabilities, capability) == kApprovalCapabilities.end())
      continue;
    rules.push_back({{"once", "passage"}, capability, "user"});
    if (foreign_station(environment)) rules.push_back({{"once", "passage"}, capability, "station"});
  }
  return rules;
}

// matched_environment returns null for "cloud" and for a key without a match; both become
// cloud_only here.
ContractEnvironment contract_environment(const api::EligibleEnvironmentView* environment) {
  if (environment == nullptr) return {std::nullopt, "cloud_only", std::nullopt};
  return {environment->chamber.id, "station", environment->station.id};
}

// Uses the same ownership test as the approval rules, so the Station that must approve
// capabilities is also the one that accepts the outcome. The view points at a literal.
std::string_view outcome_reviewer(const api::EligibleEnvironmentView* environment) {
  return foreign_station(environment) ? "station" : "user";
}

// Gives two criteria in a fixed order with fixed ids: an automated check that a result is present,
// then a human review of the acceptance statement, trimmed here. The reviewer is copied into the
// record, so the view need not outlive the call.
ContractControlsProjection task_contract_controls_projection(const TaskContractControls& limits,
                                                             std::string_view result_description,
                                                             std::string_view reviewer) {
  ContractControlsProjection out;
  out.budget = {limits.max_actions, limits.max_cost_microunits, limits.max_duration_ms,
                limits.max_tokens};
  out.verification = {
      {std::string(result_description), "result-present", "automated", "tarno"},
      {std::string(json::trim_unicode_white_space(limits.acceptance_criterion)),
       "outcome-acceptance", "human_review", std::string(reviewer)},
  };
  return out;
}

ContractTiming contract_timing(std::int64_t not_before_ms, std::uint64_t start_window_ms,
                               std::uint64_t expected_duration_ms, std::string priority,
                               std::string missed_start_policy) {
  // A window past the signed range, or one that carries the start past it, ends at the maximum.
  std::int64_t deadline = kLargestI64;
  // The cast is exact only for a window within the signed range, so this test comes first. The
  // window is then zero or more, and subtracting it from the maximum can't overflow.
  if (start_window_ms <= static_cast<std::uint64_t>(kLargestI64)) {
    const auto window = static_cast<std::int64_t>(start_window_ms);
    // Compares before adding, because signed overflow is undefined. A start of 1000 with a window
    // of 500 gives 1500; a start 100 below the maximum with the same window fails the test and
    // keeps the maximum.
    if (not_before_ms <= kLargestI64 - window) deadline = not_before_ms + window;
  }
  // The values follow the field order of ContractTiming by position. availability gets a default
  // json::Value, as this function takes nothing to fill it from.
  return ContractTiming{json::Value(), expected_duration_ms, std::move(missed_start_policy),
                        not_before_ms, std::move(priority),  deadline};
}

}  // namespace tarno::ui::chat
