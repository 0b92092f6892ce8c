/*
 * Routes each down message by its type, and itself carries out configuration changes,
 * cancellations and control messages. These share the paused flag: a failed snapshot or delta and
 * a control message set it, and an applied snapshot clears it. An applied delta leaves it as it
 * stands, so a Station paused by a failed delta is not resumed by a later good one. ConfigApplied
 * is offered only after the runtime, and the policy mirror where a policy is involved, have taken
 * the change.
 */
#include "chat_runner/station_requests/down_dispatch.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "chat_runner/overloaded.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/station_requests/action_admission.hpp"
#include "chat_runner/station_requests/custody_messages.hpp"
#include "chat_runner/station_requests/heartbeat.hpp"
#include "chat_runner/station_requests/review_tasks.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/unix_time.hpp"
#include "json/read.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

constexpr const char* kIgnoredControl = "ignoring unsupported mid-session Station control frame";

void set_paused(const SharedState& state, bool paused) {
  // The release store pairs with acquire loads such as the one in accept_as_target: a thread that
  // sees the new flag also sees what was written before it.
  state.paused->store(paused, std::memory_order_release);
}

std::expected<core::RunnerPolicy, RunnerError> read_policy(const json::Value& value) {
  auto policy = json::from_value<core::RunnerPolicy>(value);
  if (!policy) return std::unexpected(RunnerError{"invalid runner policy: " + policy.error().text()});
  return std::move(*policy);
}

std::expected<void, RunnerError> apply_snapshot(const SharedState& state,
                                                const core::ConfigSnapshot& snapshot) {
  // The policy is parsed before the runtime is touched, so an unreadable one leaves both the
  // runtime and the mirror unchanged.
  auto policy = read_policy(snapshot.policy);
  if (!policy) return std::unexpected(std::move(policy.error()));
  // The runtime goes first and the mirror second. A refusal by either is returned as a failure of
  // the whole snapshot, which the caller answers by pausing and not acknowledging.
  if (auto applied = state.runtime->apply_config_snapshot(snapshot); !applied)
    return std::unexpected(std::move(applied.error()));
  return state.policy->try_set(std::move(*policy));
}

std::expected<void, RunnerError> apply_delta(const SharedState& state,
                                             const core::ConfigDelta& delta) {
  // Only the first policy of a delta reaches the mirror.
  std::optional<core::RunnerPolicy> policy;
  for (const auto& operation : delta.operations) {
    if (const auto* set = std::get_if<core::SetPolicy>(&operation)) {
      auto read = read_policy(set->policy);
      if (!read) return std::unexpected(std::move(read.error()));
      policy = std::move(*read);
      break;
    }
  }
  if (auto applied = state.runtime->apply_config_delta(delta); !applied)
    return std::unexpected(std::move(applied.error()));
  // A delta that sets no policy leaves the mirror alone and succeeds once the runtime has taken
  // it.
  if (policy) return state.policy->try_set(std::move(*policy));
  return {};
}

void on_snapshot(const SharedState& state, const core::ConfigSnapshot& snapshot,
                 const UpSender& up) {
  if (auto applied = apply_snapshot(state, snapshot); !applied) {
    set_paused(state, true);
    tunnel_log().error("Station rejected config snapshot without acknowledging it error={}",
                  applied.error().message);
    return;
  }
  // Clears the flag whatever set it, an earlier control message included, and does so before the
  // acknowledgement is offered.
  set_paused(state, false);
  offer(up, core::ConfigApplied{state.runtime->station_id(), snapshot.config_revision});
}

void on_delta(const SharedState& state, const core::ConfigDelta& delta, const UpSender& up) {
  if (auto applied = apply_delta(state, delta); !applied) {
    set_paused(state, true);
    tunnel_log().error("Station rejected config delta without acknowledging it error={}",
                  applied.error().message);
    return;
  }
  offer(up, core::ConfigApplied{state.runtime->station_id(), delta.new_revision});
}

void on_cancel(const SharedState& state, const core::CancelAction& cancel) {
  // A cancellation meant for another Station is dropped without a log line or an answer.
  if (cancel.action.station_id != state.runtime->station_id()) return;
  // The token is copied out so that cancel() runs after the mutex is released; whatever the
  // cancellation sets off can then take the same mutex without deadlock. An action that is not in
  // the map leaves this empty, and nothing happens. The map entry itself is not removed here.
  std::optional<runtime::CancellationToken> token;
  {
    std::lock_guard lock(state.action_cancellations->mutex);
    const auto found = state.action_cancellations->map.find(cancel.action.action_id);
    if (found != state.action_cancellations->map.end()) token = found->second;
  }
  if (token) token->cancel();
}

void on_control(const SharedState& state, const core::StationControl& control) {
  if (control.station_id == state.runtime->station_id()) set_paused(state, true);
}

}  // namespace

void handle_down(const SharedState& state, core::StationDownMsgV2 message, const UpSender& up,
                 runtime::TaskSet& tasks, const runtime::CancellationToken& cancel) {
  // The message is visited as an lvalue of this function's own copy, so handlers that take a
  // non-const box can move the payload out without affecting the caller. There is no catch-all
  // handler, so a new message type that none of these accepts stops the build until it is given
  // one.
  std::visit(
      Overloaded{
          [](const core::ServerChallenge&) { tunnel_log().debug(kIgnoredControl); },
          [](const core::Box<core::HelloAccepted>&) { tunnel_log().debug(kIgnoredControl); },
          [](const core::RotateCredential&) { tunnel_log().debug(kIgnoredControl); },
          [](const core::StationDenied& denied) {
            // A denial is only logged: it neither pauses the Station nor cancels running actions.
            tunnel_log().warn("control plane denied Station operation reason_code={}",
                         denied.reason_code);
          },
          [&](const core::Box<core::ConfigSnapshot>& snapshot) {
            on_snapshot(state, *snapshot, up);
          },
          [&](const core::Box<core::ConfigDelta>& delta) { on_delta(state, *delta, up); },
          [&](core::Box<core::ActionEnvelope>& action) {
            handle_action(state, std::move(*action), std::nullopt, up, tasks, cancel);
          },
          [&](const core::CancelAction& cancel_action) { on_cancel(state, cancel_action); },
          // "pause" and "drain" alike: both only stop new admissions; running actions finish.
          [&](const core::StationControl& control) { on_control(state, control); },
          [&](const core::StationPing&) { offer(up, heartbeat_at(state, unix_time_ms())); },
          [&](core::Box<core::RecoveryReviewEnvelope>& review) {
            // The review is moved in because it is processed as a task that can outlive this call
            // and the message it came in.
            start_recovery_review(state, std::move(*review), up, tasks, cancel);
          },
          [&](core::Box<core::LocalReleaseReviewEnvelope>& review) {
            start_local_release_review(state, std::move(*review), up, tasks, cancel);
          },
          [&](const core::Box<core::SignedHandoffOffer>& offer_message) {
            handle_custody_offer(state, *offer_message, up);
          },
          [&](const core::Box<core::CustodyCommitProof>& proof) {
            handle_custody_commit(state, *proof);
          },
          [&](core::Box<core::SignedCustodyActionEnvelope>& envelope) {
            handle_custody_action(state, std::move(*envelope), up, tasks, cancel);
          },
      },
      message);
}

}  // namespace tarno::chat_runner::station_requests
