/*
 * Routes each protocol 2 message that arrives during a session to its handler. Configuration,
 * cancellation, pause and drain are handled here; actions, custody and reviews are passed on with
 * the sender, and with the task set and token where they may start work. Config handling and
 * admission meet in the shared pause flag: a rejected config sets it, an accepted snapshot clears
 * it, and handle_action reads it. Replies are offered to the sender, not written to the socket
 * here.
 */
#include "chat_runner/tunnel_v2/down_dispatch.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "chat_runner/lib/unix_time.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/station_v2/runtime_state.hpp"
#include "chat_runner/tunnel_v2/action_admission.hpp"
#include "chat_runner/tunnel_v2/custody_messages.hpp"
#include "chat_runner/tunnel_v2/heartbeat.hpp"
#include "chat_runner/tunnel_v2/review_tasks.hpp"
#include "json/read.hpp"

namespace tarno::chat_runner::tunnel_v2 {
namespace {

// The dispatch switches on the wire order of the down messages.
template <std::size_t I, class T>
constexpr bool kAt = std::is_same_v<std::variant_alternative_t<I, core::StationDownMsgV2>, T>;
// Ties the bare numbers in handle_down to their types: if ActionEnvelope moved away from index 5,
// the build would stop here. The size check does the same for an added message. Indices 0 and 1
// are not pinned, and pause and drain use named constants instead.
static_assert(kAt<2, core::StationDenied> && kAt<3, core::Box<core::ConfigSnapshot>> &&
              kAt<4, core::Box<core::ConfigDelta>> && kAt<5, core::Box<core::ActionEnvelope>> &&
              kAt<6, core::CancelAction> && kAt<9, core::StationPing> &&
              kAt<10, core::RotateCredential> &&
              kAt<11, core::Box<core::RecoveryReviewEnvelope>> &&
              kAt<12, core::Box<core::LocalReleaseReviewEnvelope>> &&
              kAt<13, core::Box<core::SignedHandoffOffer>> &&
              kAt<14, core::Box<core::CustodyCommitProof>> &&
              kAt<15, core::Box<core::SignedCustodyActionEnvelope>> &&
              std::variant_size_v<core::StationDownMsgV2> == 16);

constexpr const char* kIgnoredControl = "ignoring unsupported mid-session Station control frame";

// Release order matches the acquire load in handle_action, so an action that sees the flag cleared
// also sees the configuration applied before it.
void set_paused(const SharedState& state, bool paused) {
  state.paused->store(paused, std::memory_order_release);
}

std::expected<core::RunnerPolicy, RunnerError> read_policy(const json::Value& value) {
  auto policy = json::from_value<core::RunnerPolicy>(value);
  if (!policy) return std::unexpected(RunnerError{"invalid runner policy: " + policy.error().text()});
  return std::move(*policy);
}

std::expected<void, RunnerError> apply_snapshot(const SharedState& state,
                                                const core::ConfigSnapshot& snapshot) {
  // Parsed before anything is applied, so a malformed policy leaves both the runtime state and the
  // mirror as they were.
  auto policy = read_policy(snapshot.policy);
  if (!policy) return std::unexpected(std::move(policy.error()));
  if (auto applied = state.runtime->apply_config_snapshot(snapshot); !applied)
    return std::unexpected(std::move(applied.error()));
  // The mirror follows only after the runtime state has accepted the snapshot. An error here
  // reaches on_snapshot like the earlier ones and pauses the Station.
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
  // As with a snapshot, a policy that cannot be read has already returned before this point, with
  // the runtime state untouched.
  if (auto applied = state.runtime->apply_config_delta(delta); !applied)
    return std::unexpected(std::move(applied.error()));
  if (policy) return state.policy->try_set(std::move(*policy));
  // A delta without a policy operation leaves the mirror alone and still counts as applied.
  return {};
}

// The acknowledgement carries the snapshot's revision and is offered only after everything was
// applied; a rejected snapshot gets no reply, just the pause and a log line.
void on_snapshot(const SharedState& state, const core::ConfigSnapshot& snapshot,
                 const UpSender& up) {
  if (auto applied = apply_snapshot(state, snapshot); !applied) {
    set_paused(state, true);
    spdlog::error("Station rejected config snapshot without acknowledging it error={}",
                  applied.error().message);
    return;
  }
  // The only place in this dispatch that lifts a pause, whether it came from a control message, a
  // rejected config or a failed admission.
  set_paused(state, false);
  offer(up, core::ConfigApplied{state.runtime->station_id(), snapshot.config_revision});
}

// Unlike a snapshot, an accepted delta does not lift a pause: a Station paused at that moment
// acknowledges the new revision and goes on refusing actions.
void on_delta(const SharedState& state, const core::ConfigDelta& delta, const UpSender& up) {
  if (auto applied = apply_delta(state, delta); !applied) {
    set_paused(state, true);
    spdlog::error("Station rejected config delta without acknowledging it error={}",
                  applied.error().message);
    return;
  }
  offer(up, core::ConfigApplied{state.runtime->station_id(), delta.new_revision});
}

void on_cancel(const SharedState& state, const core::CancelAction& cancel) {
  if (cancel.action.station_id != state.runtime->station_id()) return;
  // The token is copied out under the lock and cancelled after it is released, so whatever the
  // cancellation sets off does not run while the mutex is held.
  std::optional<runtime::CancellationToken> token;
  {
    std::lock_guard lock(state.action_cancellations->mutex);
    const auto found = state.action_cancellations->map.find(cancel.action.action_id);
    if (found != state.action_cancellations->map.end()) token = found->second;
  }
  // An action id without a registered token is ignored, and no reply is sent.
  if (token) token->cancel();
}

void on_control(const SharedState& state, const core::StationControl& control) {
  // A control message naming another Station has no effect.
  if (control.station_id == state.runtime->station_id()) set_paused(state, true);
}

}  // namespace

void handle_down(const SharedState& state, core::StationDownMsgV2 message, const UpSender& up,
                 runtime::TaskSet& tasks, const runtime::CancellationToken& cancel) {
  switch (message.index()) {
    case 0:  // challenge
    case 1:  // hello_accepted
      spdlog::debug(kIgnoredControl);
      return;
    case 2:
      spdlog::warn("control plane denied Station operation reason_code={}",
                   std::get<2>(message).reason_code);
      return;
    case 3:
      on_snapshot(state, *std::get<3>(message), up);
      return;
    case 4:
      on_delta(state, *std::get<4>(message), up);
      return;
    case 5:
      // The empty binding marks a plain action; one under custody arrives as index 15 and goes
      // through handle_custody_action.
      handle_action(state, std::move(*std::get<5>(message)), std::nullopt, up, tasks, cancel);
      return;
    case 6:
      on_cancel(state, std::get<6>(message));
      return;
    case core::kPauseIndex:
    case core::kDrainIndex:
      // Both only stop new admissions; running actions finish.
      on_control(state, message.index() == core::kPauseIndex ? std::get<core::kPauseIndex>(message)
                                                             : std::get<core::kDrainIndex>(message));
      return;
    case 9:
      // A ping is answered with a heartbeat stamped with the current time.
      offer(up, heartbeat_at(state, unix_time_ms()));
      return;
    case 10:  // rotate_credential
      spdlog::debug(kIgnoredControl);
      return;
    case 11:
      start_recovery_review(state, std::move(*std::get<11>(message)), up, tasks, cancel);
      return;
    case 12:
      start_local_release_review(state, std::move(*std::get<12>(message)), up, tasks, cancel);
      return;
    case 13:
      handle_custody_offer(state, *std::get<13>(message), up);
      return;
    case 14:
      handle_custody_commit(state, *std::get<14>(message));
      return;
    case 15:
      handle_custody_action(state, std::move(*std::get<15>(message)), up, tasks, cancel);
      return;
    // The cases cover all 16 alternatives, so only a variant left without a value by an exception
    // gets here.
    default:
      return;
  }
}

}  // namespace tarno::chat_runner::tunnel_v2
