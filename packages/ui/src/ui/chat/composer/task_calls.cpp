/*
 * Binds the Task service calls to a session's token by wrapping fetch in closures, and picks which
 * set of calls a caller gets. use_task_calls looks for provided calls first and builds the
 * session's own through task_calls when there are none, so the caller handles one TaskCalls struct
 * either way.
 */
#include "ui/chat/composer/task_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

// Captures the session by value, so a closure holds its own copy and may outlive the reference
// passed in. The token is read in the lambda's body, when a call is made, not when the struct is
// built.
TaskCalls task_calls(const api::Session& s) {
  return TaskCalls{
      .create_passage =
          [s](api::NewPassageView input) {
            return fetch(api::chat_create_passage, s.token(), input);
          },
      .draft_contract =
          [s](std::string id, json::Value draft) {
            return fetch(api::chat_draft_passage_contract, s.token(), id, draft);
          },
      .passage_action =
          [s](std::string id, std::string action, std::optional<std::string> expected_state,
              std::optional<std::uint32_t> revision, std::string key) {
            return fetch(api::chat_passage_action, s.token(), id, action, expected_state, revision,
                         key);
          },
      .simulate_plan =
          [s](std::string id, std::string contract_hash) {
            return fetch(api::chat_simulate_passage_plan, s.token(), id, contract_hash);
          },
      .generate_plan =
          [s](std::string id, std::string contract_hash, std::string key) {
            return fetch(api::chat_generate_passage_plan, s.token(), id, contract_hash, key);
          },
      .create_schedule =
          [s](std::string id, api::CreatePassageScheduleInput input) {
            return fetch(api::chat_create_passage_schedule, s.token(), id, input);
          },
  };
}

// Provided calls win even when a session is present.
TaskCalls use_task_calls(reactive::Scope& cx) {
  if (auto* calls = reactive::use_context<TaskCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return task_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
