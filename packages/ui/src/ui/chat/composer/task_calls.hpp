#pragma once

// The service calls of the Task steps, as futures: create a Passage, draft and
// accept its contract, simulate and plan, then start or schedule it. Each reads
// the session token when it starts. The signed-in frame's session provides
// them; tests provide their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api/records/passage.hpp"
#include "api/records/schedule.hpp"
#include "json/value.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct TaskCalls {
  std::function<CallFuture<api::PassageView>(api::NewPassageView input)> create_passage;
  std::function<CallFuture<api::PassageContractView>(std::string id, json::Value draft)>
      draft_contract;
  std::function<CallFuture<api::PassageView>(
      std::string id, std::string action, std::optional<std::string> expected_state,
      std::optional<std::uint32_t> revision, std::string idempotency_key)>
      passage_action;
  std::function<CallFuture<api::PassagePolicySimulationView>(std::string id,
                                                             std::string contract_hash)>
      simulate_plan;
  std::function<CallFuture<api::PassagePlanView>(std::string id, std::string contract_hash,
                                                 std::string idempotency_key)>
      generate_plan;
  std::function<CallFuture<api::PassageScheduleRevisionView>(std::string id,
                                                             api::CreatePassageScheduleInput input)>
      create_schedule;
};

TaskCalls task_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
TaskCalls use_task_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
