#pragma once

// The Task Contract draft the client sends to the service: twelve members,
// each derived from the composer's reviewed inputs. Every object here is
// written with its members in byte order of their names, which is the order
// the service hashes them in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/environment.hpp"
#include "api/records/skill_selectable.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"
#include "ui/chat/composer/task_limits.hpp"

namespace tarno::ui::chat {

struct ContractApprovalRule {
  std::vector<std::string> allowed_scopes;  // "once", "passage"
  std::string capability;
  std::string required_approver;  // "user" or "station"
  bool operator==(const ContractApprovalRule&) const = default;
};
TARNO_JSON_DECLARE(ContractApprovalRule);

struct ContractBudget {
  std::uint32_t max_actions = 0;
  std::optional<std::uint64_t> max_cost_microunits;  // null when none
  std::uint64_t max_duration_ms = 0;
  std::optional<std::uint64_t> max_tokens;  // null when none
  bool operator==(const ContractBudget&) const = default;
};
TARNO_JSON_DECLARE(ContractBudget);

// {"kind": "cloud_only"}, or a Station's Chamber.
struct ContractEnvironment {
  std::optional<std::string> chamber_id;
  std::string kind;
  std::optional<std::string> station_id;
  bool operator==(const ContractEnvironment&) const = default;
};
TARNO_JSON_DECLARE(ContractEnvironment);

struct ContractEgress {
  std::string category;
  std::string destination;
  std::string purpose;
  auto operator<=>(const ContractEgress&) const = default;
};
TARNO_JSON_DECLARE(ContractEgress);

struct ContractSkillPin {
  std::string content_hash;
  std::string semantic_version;
  std::string skill_id;
  std::string version_id;
  bool operator==(const ContractSkillPin&) const = default;
};
TARNO_JSON_DECLARE(ContractSkillPin);

struct ContractRollback {
  std::string kind;
  std::string reason;
  bool operator==(const ContractRollback&) const = default;
};
TARNO_JSON_DECLARE(ContractRollback);

struct ContractTiming {
  json::Value availability;  // always null from the client
  std::uint64_t expected_duration_ms = 0;
  std::string missed_start_policy;
  std::int64_t not_before_ms = 0;
  std::string priority;
  std::int64_t start_deadline_ms = 0;
  bool operator==(const ContractTiming&) const = default;
};
TARNO_JSON_DECLARE(ContractTiming);

struct ContractCriterion {
  std::string description;
  std::string id;
  std::string method;
  std::string required_reviewer;
  bool operator==(const ContractCriterion&) const = default;
};
TARNO_JSON_DECLARE(ContractCriterion);

struct TaskContractDraft {
  std::vector<ContractApprovalRule> approval_rules;
  ContractBudget budget;
  ContractEnvironment environment;
  std::vector<ContractEgress> expected_egress;
  std::string intended_outcome;
  std::string model_policy;
  std::vector<ContractSkillPin> pinned_skills;
  std::vector<std::string> required_capabilities;
  ContractRollback rollback;
  std::vector<std::string> source_ids;
  std::optional<ContractTiming> timing;  // null when the Task starts after review
  std::vector<ContractCriterion> verification;
  bool operator==(const TaskContractDraft&) const = default;
};
TARNO_JSON_DECLARE(TaskContractDraft);

// Budget and verification of validated limits, copied into the draft.
struct ContractControlsProjection {
  ContractBudget budget;
  std::vector<ContractCriterion> verification;
  bool operator==(const ContractControlsProjection&) const = default;
};
TARNO_JSON_DECLARE(ContractControlsProjection);

// Trimmed, exactly 64 hexadecimal digits, returned in lower case; else none.
std::optional<std::string> normalized_hash(std::string_view text);

// One pin per Skill, in selection order.
std::vector<ContractSkillPin> exact_skill_pins(std::span<const api::SelectableSkillView> skills);

// The Skills' declared data flows (sorted, each once), then the one Task
// output entry for `model`.
std::vector<ContractEgress> declared_skill_egress(std::span<const api::SelectableSkillView> skills,
                                                  std::string_view model);

// A "user" rule per approval capability, followed by a "station" rule when
// the Task runs on a Station the requester does not own.
std::vector<ContractApprovalRule> contract_approval_rules(
    std::span<const api::SelectableSkillView> skills,
    const api::EligibleEnvironmentView* environment);

ContractEnvironment contract_environment(const api::EligibleEnvironmentView* environment);

// "station" when the Task runs on a Station the requester does not own, else "user".
std::string_view outcome_reviewer(const api::EligibleEnvironmentView* environment);

ContractControlsProjection task_contract_controls_projection(const TaskContractControls& limits,
                                                             std::string_view result_description,
                                                             std::string_view reviewer);

// The schedule of a Task that starts later; the deadline stops at the largest
// signed 64-bit value instead of overflowing.
ContractTiming contract_timing(std::int64_t not_before_ms, std::uint64_t start_window_ms,
                               std::uint64_t expected_duration_ms, std::string priority,
                               std::string missed_start_policy);

// True for a model id that names a Station-local model ("station-local/…").
bool is_station_local_model(std::string_view model);

}  // namespace tarno::ui::chat
