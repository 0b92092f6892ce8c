#pragma once

// Turning reviewed Task inputs into a prepared Passage: create it, draft and
// accept its contract, run the policy simulation and, when eligible, plan it.
// The creation key is kept per review key and a checkpoint is written once the
// contract is accepted, so a retry of the same inputs makes no duplicate on
// the service and resumes where the last attempt stopped.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_call_error.hpp"
#include "json/value.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/composer/composer_state.hpp"
#include "ui/chat/composer/task_calls.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/composer/task_contract.hpp"

namespace tarno::ui::chat {

// The two local failures of a drafted contract the client cannot accept.
inline constexpr std::string_view kRevisionMissing = "Task Contract revision is missing";
inline constexpr std::string_view kHashMissing = "Task Contract hash is missing";

struct ContractAssembly {
  TaskContractDraft draft;
  std::string review_key;
};

// The draft and review key of the view's inputs, or why the Task cannot be
// prepared: a refusal to show, or none for a stop that shows nothing (an
// empty outcome).
std::expected<ContractAssembly, std::optional<TaskRefusal>> assemble_task_contract(
    const ComposerView& view);

// "task:{conversation}:{ms}:{bytes of the trimmed outcome}".
std::string make_passage_key(std::string_view conversation_id, std::int64_t now_ms,
                             std::string_view intended_outcome);

struct PreparationRequest {
  std::string conversation_id;
  std::string passage_key;
  std::string review_key;
  std::optional<PassagePreparationCheckpoint> checkpoint;
  json::Value draft;
};

using PreparationResult = std::expected<PreparedPassage, api::ServiceCallError>;

// The service sequence, each step awaited in `cx` (nothing more happens once
// it unmounts); writes `checkpoint` after the acceptance and ends with `done`.
void run_passage_preparation(
    reactive::Scope& cx, const TaskCalls& calls, PreparationRequest request,
    reactive::Signal<std::optional<PassagePreparationCheckpoint>> checkpoint,
    std::function<void(PreparationResult)> done);

// Runs the sequence, then stores the prepared Passage or the error text, and
// clears `task_busy`.
void finish_passage_preparation(reactive::Scope& cx, const TaskCalls& calls,
                                PreparationRequest request, const ComposerView& view);

// The dialog's "Accept Contract & Prepare Plan": checks the inputs, keeps or
// makes the creation key, picks the checkpoint and starts one preparation.
void prepare_passage(reactive::Scope& cx, const ComposerView& view, const TaskCalls& calls);

}  // namespace tarno::ui::chat
