/*
 * Decides whether a signed action may run on this Station, and starts it if so. An action passes
 * the pause flag, validation, the in-flight table and the stored results in that order; it leaves
 * with a denial, a repeated answer or a spawned run_action task. The in-flight mutex makes the
 * duplicate check and the reservation one step. A failure of the local records also pauses the
 * Station, so later actions are refused at the first check.
 */
#include "chat_runner/tunnel_v2/action_admission.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <variant>

#include "chat_runner/lib/unix_time.hpp"
#include "chat_runner/station_v2/runtime_state.hpp"
#include "chat_runner/station_v2/terminal_result_cache.hpp"
#include "chat_runner/tunnel_v2/action_pipeline.hpp"
#include "chat_runner/tunnel_v2/tunnel_log.hpp"

namespace tarno::chat_runner::tunnel_v2 {
namespace {

constexpr std::size_t kMaxInFlight = 16;

// The release store pairs with the acquire load at the start of handle_action.
void pause(const SharedState& state) { state.paused->store(true, std::memory_order_release); }

// A stored or recovered result, sent again; under custody a failure to wrap it pauses the
// Station and sends nothing.
void offer_result(const SharedState& state, const core::ActionResult& result,
                  const std::optional<core::CustodyActionBinding>& custody, const UpSender& up,
                  std::string_view action_id) {
  auto message = result_message(state, result, custody);
  if (!message) {
    tunnel_log().error("cached custody result signing failed action_id={} error={}", action_id,
                       message.error().message);
    pause(state);
    return;
  }
  offer(up, std::move(*message));
}

}  // namespace

void handle_action(const SharedState& state, core::ActionEnvelope envelope,
                   std::optional<core::CustodyActionBinding> custody, const UpSender& up,
                   runtime::TaskSet& tasks, const runtime::CancellationToken& cancel) {
  // Taken before the envelope is moved into the task, as replies and log lines still need it.
  const auto action = action_reference(envelope);
  const auto action_id = action.action_id.to_string();
  // A paused Station refuses even what it could answer from the cache.
  if (state.paused->load(std::memory_order_acquire))
    return send_denied(up, action, "station_paused", "The Station is paused.");

  const auto now_ms = unix_time_ms();
  if (auto valid = state.runtime->validate_action(envelope, state.cloud_signing_key, now_ms);
      !valid) {
    tunnel_log().warn("Station action validation failed action_id={} error={}", action_id,
                      valid.error().message);
    return send_denied(up, action, "action_validation_failed",
                       "The signed action did not match local Station policy.");
  }

  // A copy, because it must outlive the move of the envelope and is itself handed to the task at
  // the end.
  std::string key = envelope.action.intent.idempotency_key;
  // Held from the lookup until the entry is added, so two deliveries with the same key cannot both
  // find it absent and both start.
  std::unique_lock in_flight(state.in_flight->mutex);
  auto& actions = state.in_flight->map;
  if (const auto found = actions.find(key); found != actions.end()) {
    // The same key with the same hash is a redelivery: the stored reference is offered again and
    // nothing runs twice. The same key with another hash is a conflict.
    if (found->second.action_hash == envelope.action_hash)
      return offer(up, found->second.action);
    return send_denied(up, action, "idempotency_conflict",
                       "The action idempotency key conflicts with in-progress work.");
  }
  // With 16 entries a new key is refused, while a redelivery of a running action was already
  // answered above.
  if (actions.size() >= kMaxInFlight)
    return send_denied(up, action, "station_busy", "The Station action queue is full.");

  // Reserves the key before anything runs. The outcome is an error, a stored result to replay, an
  // earlier start whose effect is unknown, or leave to go on.
  auto begun = state.terminal_results->begin(key, envelope, now_ms);
  if (!begun) {
    tunnel_log().error("Station write-ahead action marker failed action_id={} error={}", action_id,
                       begun.error().message);
    pause(state);
    return send_denied(up, action, "local_durability_error",
                       "The Station paused because it could not safely reserve this action.");
  }
  if (const auto* replay = std::get_if<station_v2::Replay>(&*begun))
    return offer_result(state, replay->result, custody, up, action_id);
  if (const auto* unknown = std::get_if<station_v2::UnknownEffect>(&*begun)) {
    // This path adds no in-flight entry, so the lock is released before the result is built.
    in_flight.unlock();
    auto result = effect_unknown_result(state, envelope, unknown->stored_at_ms);
    if (!result) {
      tunnel_log().error("Station effect-unknown recovery failed action_id={} error={}", action_id,
                         result.error().message);
      pause(state);
      return send_denied(
          up, action, "local_durability_error",
          "The Station paused because prior action evidence could not be recovered safely.");
    }
    return offer_result(state, *result, custody, up, action_id);
  }

  actions.emplace(key, InFlightAction{envelope.action_hash, action});
  in_flight.unlock();
  auto token = cancel.child();
  {
    // Registered before the task is spawned, so a cancel message can find the token from the
    // start. The in-flight lock is already released, so the two mutexes are not held together
    // here.
    std::lock_guard lock(state.action_cancellations->mutex);
    state.action_cancellations->map.insert_or_assign(action.action_id, token);
  }
  // Offered before the task exists, so the acceptance goes ahead of anything the task itself
  // sends.
  offer(up, action);
  tasks.spawn(run_action(ActionTask{state.clone(), up, std::move(envelope), std::move(custody),
                                    action, std::move(key), std::move(token)}));
}

}  // namespace tarno::chat_runner::tunnel_v2
