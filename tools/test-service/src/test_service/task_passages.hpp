#pragma once

// Passages that members prepare from a Task: made once per creation key, with their drafted
// contracts, the last policy simulation, the plan, the action keys already answered and their
// schedules.

#include <optional>
#include <string>
#include <vector>

#include "api/records/passage.hpp"
#include "api/records/schedule.hpp"
#include "json/fwd.hpp"

namespace tarno::test_service {

struct TaskSchedule {
  std::string idempotency_key;
  api::PassageScheduleRevisionView view;
  bool operator==(const TaskSchedule&) const = default;
};
TARNO_JSON_DECLARE(TaskSchedule);

struct TaskPassage {
  std::string owner;         // user id
  std::string creation_key;  // the key it was created with
  api::PassageView view;
  std::vector<api::PassageContractView> contracts;  // oldest first; revision = position + 1
  std::optional<api::PassagePolicySimulationView> simulation;
  std::optional<api::PassagePlanView> plan;
  std::vector<std::string> answered_keys;  // "{key}#{revision}" of actions already carried out
  std::vector<TaskSchedule> schedules;
  bool operator==(const TaskPassage&) const = default;
};
TARNO_JSON_DECLARE(TaskPassage);

}  // namespace tarno::test_service
