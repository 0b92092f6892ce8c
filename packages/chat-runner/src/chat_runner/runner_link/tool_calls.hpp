#pragma once

// What a runner-tunnel session does with each down message: a policy replaces the mirrored
// policy at once, a tool call becomes a task of its own that checks the call against the
// owner's policy, asks the person at this computer where the policy wants an approval, runs the
// tool and queues one tool_result. The connection-time messages are ignored mid-session.
//
// A call counts as approved only when the person here confirms it: the service's approval_id
// is an unverified id, so it is never taken as the owner's approval.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "chat_runner/runner_link/shared_state.hpp"
#include "core/domain/identifiers.hpp"
#include "core/station_link/runner_link.hpp"
#include "json/value.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/task_set.hpp"

namespace tarno::chat_runner::runner_link {

// Returns at once; a tool call adds one task to `tasks`, under a child of `session_token`.
void handle_down(const SharedState& state, core::RunnerDownMsg message, const UpSender& up,
                 runtime::TaskSet& tasks, const runtime::CancellationToken& session_token);

// The tool's JSON value, or the failure text: the policy's refusal when the person here does
// not confirm, or the provider's error.
boost::asio::awaitable<std::expected<json::Value, std::string>> execute_tool(
    std::string tool, json::Value arguments, std::optional<core::Uuid> approval_id,
    SharedState state, runtime::CancellationToken token);

// "{tool}: {detail}", where the detail is the first of the members "command", "path" and
// "pattern" that the arguments hold, when it is a string; empty otherwise.
std::string confirmation_prompt(std::string_view tool, const json::Value& arguments);

}  // namespace tarno::chat_runner::runner_link
