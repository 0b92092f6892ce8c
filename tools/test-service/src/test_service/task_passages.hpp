#pragma once

// Passages that members prepare from a Task: made once per creation key, with their drafted
// contracts, the last policy simulation, the plan, the action keys already answered and their
// schedules; and what happened once they ran: events, file changes with their recovery reviews,
// the Seal and the Skill proposals made from it.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/schedule.hpp"
#include "api/records/seal.hpp"
#include "api/records/skill_proposal.hpp"
#include "json/fwd.hpp"

namespace tarno::test_service {

struct TaskSchedule {
  std::string idempotency_key;
  api::PassageScheduleRevisionView view;
  bool operator==(const TaskSchedule&) const = default;
};
TARNO_JSON_DECLARE(TaskSchedule);

// The answer a changing request gave, kept so that its key answers the same again.
struct KeyedPassage {
  std::string key;
  api::PassageView view;
  bool operator==(const KeyedPassage&) const = default;
};
TARNO_JSON_DECLARE(KeyedPassage);

struct TaskRecovery {
  std::string idempotency_key;
  api::PassageRecoveryView view;
  bool operator==(const TaskRecovery&) const = default;
};
TARNO_JSON_DECLARE(TaskRecovery);

struct TaskProposal {
  std::string idempotency_key;
  api::PassageSkillProposalView view;
  bool operator==(const TaskProposal&) const = default;
};
TARNO_JSON_DECLARE(TaskProposal);

// The actions a Task started in a Chamber runs there (station_plan.cpp), in their order; its
// plan lists each as one step. When the folder holds no file to read, the run leaves out the
// second and the fourth, which change that file.
struct StationPlanStep {
  std::string_view tool;
  std::string_view capability;
  std::string_view summary;
};
inline constexpr std::array<StationPlanStep, 4> kStationPlanSteps{{
    {"fs.list", "filesystem.read", "List the Chamber's folder"},
    {"fs.read", "filesystem.read", "Read the first file there"},
    {"fs.write", "filesystem.write", "Write tarno-notes.md about the folder"},
    {"fs.write", "filesystem.write", "Add a review line to the file it read"},
}};

struct TaskPassage {
  std::string owner;         // user id
  std::string creation_key;  // the key it was created with
  api::PassageView view;
  std::vector<api::PassageContractView> contracts;  // oldest first; revision = position + 1
  std::optional<api::PassagePolicySimulationView> simulation;
  std::optional<api::PassagePlanView> plan;
  std::vector<std::string> answered_keys;  // "{key}#{revision}" of actions already carried out
  std::vector<TaskSchedule> schedules;
  // Events after preparation (steps, lifecycle, verification), numbered after the ones told
  // from the preparation itself.
  std::vector<api::PassageEventView> events;
  std::vector<api::ChangeJournalEntryView> changes;  // oldest first
  std::vector<TaskRecovery> recoveries;
  std::optional<api::SealView> seal;
  std::vector<TaskProposal> proposals;
  std::vector<KeyedPassage> answers;  // of lifecycle actions and verifications, by key
  bool operator==(const TaskPassage&) const = default;
};
TARNO_JSON_DECLARE(TaskPassage);

}  // namespace tarno::test_service
