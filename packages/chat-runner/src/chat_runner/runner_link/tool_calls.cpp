#include "chat_runner/runner_link/tool_calls.hpp"

#include <spdlog/spdlog.h>

#include <utility>

#include "chat_runner/overloaded.hpp"
#include "chat_runner/runner_link/runner_frames.hpp"
#include "chat_runner/runner_link/tunnel_log.hpp"
#include "json/value_tree.hpp"
#include "runtime/unless_cancelled.hpp"

namespace tarno::chat_runner::runner_link {
namespace {
namespace asio = boost::asio;

json::Value error_output(std::string text) {
  nlohmann::json tree = nlohmann::json::object();
  tree["error"] = std::move(text);
  return json::Value(std::move(tree));
}

// The mirror's answer for the call, under the session's approval lock; none when the set is
// poisoned. A failure inside the check poisons it.
std::optional<std::expected<void, std::string>> check_policy(const SharedState& state,
                                                             std::string_view tool,
                                                             const json::Value& arguments,
                                                             bool approved) {
  auto& roots = *state.approved_roots;
  const std::lock_guard lock(roots.mutex);
  if (roots.poisoned) return std::nullopt;
  try {
    auto verdict = state.policy->permits(tool, arguments, approved, roots.roots);
    if (!verdict) return std::expected<void, std::string>(std::unexpect, verdict.error().message);
    return std::expected<void, std::string>();
  } catch (...) {
    roots.poisoned = true;
    throw;
  }
}

asio::awaitable<void> run_tool_call(SharedState state, core::RunnerToolCall call, UpSender up,
                                    runtime::CancellationToken token) {
  if (token.is_cancelled()) co_return;
  auto executed = co_await runtime::unless_cancelled(
      token,
      execute_tool(std::move(call.tool), std::move(call.args), call.approval_id, state, token));
  if (!executed || token.is_cancelled()) co_return;
  auto& outcome = *executed;

  core::RunnerToolResult result;
  result.id = call.id;
  result.ok = outcome.has_value();
  result.output = outcome ? std::move(*outcome) : error_output(std::move(outcome.error()));
  core::RunnerUpMsg message = std::move(result);
  auto queued = co_await runtime::unless_cancelled(token, up.send(std::move(message)));
  if (!queued || token.is_cancelled()) co_return;
  if (!*queued)
    tunnel_log().debug("session ended before the tool result could be sent; id={}",
                       call.id.to_string());
}

}  // namespace

std::string confirmation_prompt(std::string_view tool, const json::Value& arguments) {
  std::string prompt = std::string(tool) + ": ";
  const auto& tree = arguments.tree();
  if (!tree.is_object()) return prompt;
  for (const char* key : {"command", "path", "pattern"}) {
    const auto found = tree.find(key);
    if (found == tree.end()) continue;
    if (found->is_string()) prompt += found->get<std::string>();
    break;
  }
  return prompt;
}

asio::awaitable<std::expected<json::Value, std::string>> execute_tool(
    std::string tool, json::Value arguments, std::optional<core::Uuid> approval_id,
    SharedState state, runtime::CancellationToken token) {
  // The service's approval id is not checked against anything here, so it approves nothing:
  // the mirror is asked as for a call without one, and only the person here can approve.
  (void)approval_id;
  auto verdict = check_policy(state, tool, arguments, /*approved=*/false);
  if (!verdict) co_return std::unexpected(std::string("approval set poisoned"));
  if (!*verdict) {
    const auto prompt = confirmation_prompt(tool, arguments);
    if (!state.approvals->locally_confirm(tool, prompt))
      co_return std::unexpected(std::move(verdict->error()));
    // Confirmed: the mirror now sees an approved call, so an "ask_once" root stays approved for
    // the rest of the session. Whatever else it says, the registry makes its own checks.
    (void)check_policy(state, tool, arguments, /*approved=*/true);
  }
  providers::ToolExecutionContext context;
  auto output = co_await state.registry->dispatch_with_context(std::move(tool), std::move(arguments),
                                                               token, std::move(context));
  if (!output) co_return std::unexpected(output.error().message());
  co_return std::move(output->output);
}

void handle_down(const SharedState& state, core::RunnerDownMsg message, const UpSender& up,
                 runtime::TaskSet& tasks, const runtime::CancellationToken& session_token) {
  const auto kind = kind_name(message);
  std::visit(Overloaded{
                 [&](core::RunnerToolCall& call) {
                   auto token = session_token.child();
                   tasks.spawn(run_tool_call(state, std::move(call), up, std::move(token)));
                 },
                 [&](core::RunnerPolicy& policy) {
                   // A refused update is dropped; the session goes on under the old policy.
                   if (state.policy->try_set(std::move(policy)))
                     tunnel_log().debug("policy mirror updated");
                 },
                 [&](auto&) {
                   tunnel_log().debug("ignoring mid-session control frame; kind={}", kind);
                 },
             },
             message);
}

}  // namespace tarno::chat_runner::runner_link
