#pragma once

// The task that runs one admitted action: checked again, its local data tokens resolved, asked
// of the owner's policy, run by the Chamber's provider under its deadline and cancellation, and
// answered with exactly one message: a signed result (stored before it is sent) or a denial.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat_runner/providers/provider_error.hpp"
#include "chat_runner/runner_error.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "core/action/action_envelope.hpp"
#include "core/action_result/action_result.hpp"
#include "core/custody/custody_action.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::station_requests {

struct ActionTask {
  SharedState state;
  UpSender up;
  core::ActionEnvelope envelope;
  std::optional<core::CustodyActionBinding> custody;
  core::ActionReference action;
  std::string idempotency_key;
  // A child of the session's token; its copy is in the active-action map.
  runtime::CancellationToken cancel;
};

boost::asio::awaitable<void> run_action(ActionTask task);

// The reason code and the sentence that leave the Station for a provider failure; the
// provider's own text never does.
std::string_view provider_error_code(const providers::ProviderError& error);
std::string_view safe_provider_message(const providers::ProviderError& error);

// What the result reports of the action's side effects, from the signed expectation, the change
// records and the outcome; an effect the Station cannot account for turns the outcome into
// "effect_unknown". `error` is the provider's failure, if it failed.
struct EffectDescription {
  core::ActionOutcome outcome;
  core::EffectReport effect;
};
EffectDescription describe_effect(const core::BoundedActionIntent& intent,
                                  std::size_t change_count,
                                  const providers::ProviderError* error,
                                  core::ActionOutcome outcome);

// The signed, stored "effect_unknown" answer to a key that was reserved and never finished
// (a restart, a lost session, or an earlier task that ended in a denial).
std::expected<core::ActionResult, RunnerError> effect_unknown_result(
    const SharedState& state, const core::ActionEnvelope& envelope, std::int64_t reserved_at_ms);

// "action_result" for `result`, or under custody its custody-signed form.
std::expected<core::StationUpMsgV2, RunnerError> result_message(
    const SharedState& state, const core::ActionResult& result,
    const std::optional<core::CustodyActionBinding>& custody);

}  // namespace tarno::chat_runner::station_requests
