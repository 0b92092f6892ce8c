#pragma once

// Starting or scheduling a prepared Passage: the dialog's second confirmation
// checks that the prepared Passage still matches the inputs, re-runs the policy
// simulation on the service and then starts the Passage at once or schedules
// it. Keys are derived from the preparation's creation key, so a repeated
// confirmation of one preparation is a repeat on the service.

#include <cstdint>
#include <string>

#include "reactive/scope.hpp"
#include "ui/chat/composer/composer_state.hpp"
#include "ui/chat/composer/task_calls.hpp"

namespace tarno::ui::chat {

struct StartRequest {
  std::string passage_id;
  std::string contract_hash;
  std::string passage_key;
  std::uint32_t contract_revision = 0;
  std::string intended_outcome;  // trimmed, as confirmed
  bool schedule = false;         // `schedule_later` at the confirmation
};

// The start action: the checks, then one start task.
void start_prepared_passage(reactive::Scope& cx, const ComposerView& view, const TaskCalls& calls);

// The start task: simulate again, then schedule or start; on success the
// Task joins the transcript and the form is reset. Clears `task_busy`.
void run_passage_start(reactive::Scope& cx, const TaskCalls& calls, StartRequest request,
                       const ComposerView& view);

}  // namespace tarno::ui::chat
