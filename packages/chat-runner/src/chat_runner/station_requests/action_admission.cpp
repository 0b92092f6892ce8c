#include "chat_runner/station_requests/action_admission.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "chat_runner/station_requests/action_pipeline.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "chat_runner/unix_time.hpp"
#include "runtime/blocking.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

// Actions that run at once; as many more may wait for the cache's answer.
constexpr std::size_t kMaxInFlight = 16;
// Repeats of one delivery that wait for its answer: with the delivery's own, their answers go
// up all at once and fill the up queue at most. More are dropped here, as a full queue would
// drop their answers.
constexpr std::size_t kMaxWaitingRepeats = kUpQueueCapacity - 1;

using Repeats = std::vector<std::optional<core::CustodyActionBinding>>;

struct InFlightCounts {
  std::size_t running = 0, deciding = 0;
};

InFlightCounts counts(const InFlightActions& in_flight) {
  InFlightCounts out;
  for (const auto& [key, action] : in_flight.map)
    ++(action.deciding && !action.placed ? out.deciding : out.running);
  return out;
}

// Asked by the cache for a delivery it would reserve: takes one of the places of running
// actions, or none is left.
bool take_a_place(InFlightActions& in_flight, const std::string& key) {
  std::lock_guard lock(in_flight.mutex);
  const auto found = in_flight.map.find(key);
  if (found == in_flight.map.end() || counts(in_flight).running >= kMaxInFlight) return false;
  found->second.placed = true;
  return true;
}

void pause(const SharedState& state) {
  state.paused->store(true, std::memory_order_release);
}

// Takes an action that will not run out of the in-flight and active-action maps; gives the
// repeats that waited for its answer.
Repeats leave(const ActionTask& task) {
  {
    std::lock_guard lock(task.state.action_cancellations->mutex);
    task.state.action_cancellations->map.erase(task.action.action_id);
  }
  std::lock_guard lock(task.state.in_flight->mutex);
  auto& map = task.state.in_flight->map;
  const auto found = map.find(task.idempotency_key);
  if (found == map.end()) return {};
  auto repeats = std::move(found->second.repeats);
  map.erase(found);
  return repeats;
}

// The action runs: a repeat from now on is a repeat of a running action. Gives the repeats that
// waited for the cache's answer.
Repeats run_from_now(const ActionTask& task) {
  std::lock_guard lock(task.state.in_flight->mutex);
  const auto found = task.state.in_flight->map.find(task.idempotency_key);
  if (found == task.state.in_flight->map.end()) return {};
  found->second.deciding = false;
  return std::move(found->second.repeats);
}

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

// The same refusal for the delivery and each repeat that waited for it.
void deny_all(const ActionTask& task, const Repeats& repeats, std::string_view reason_code,
              std::string_view safe_message) {
  for (std::size_t i = 0; i <= repeats.size(); ++i)
    send_denied(task.up, task.action, reason_code, safe_message);
}

// The same result for the delivery and each repeat that waited for it, each under its own
// custody binding.
void offer_result_to_all(const ActionTask& task, const Repeats& repeats,
                         const core::ActionResult& result, std::string_view action_id) {
  offer_result(task.state, result, task.custody, task.up, action_id);
  for (const auto& custody : repeats) offer_result(task.state, result, custody, task.up, action_id);
}

// The cache's answer for an admitted action, then the action itself when it was newly reserved.
// The reservation is written on the blocking pool, so the session goes on reading, sending and
// beating meanwhile; the key stays in flight until the answer is out, and a repeat meanwhile
// gets the same answer as this delivery. Only a delivery the cache would reserve takes a place
// among the running actions, before its reservation is written.
boost::asio::awaitable<void> reserve_and_run(ActionTask task, std::int64_t now_ms) {
  const auto action_id = task.action.action_id.to_string();
  auto begun = co_await runtime::spawn_blocking([&] {
    return task.state.terminal_results->begin(task.idempotency_key, task.envelope, now_ms, [&] {
      return take_a_place(*task.state.in_flight, task.idempotency_key);
    });
  });
  if (!begun) {
    tunnel_log().error("Station write-ahead action marker failed action_id={} error={}", action_id,
                       begun.error().message);
    pause(task.state);
    co_return deny_all(task, leave(task), "local_durability_error",
                       "The Station paused because it could not safely reserve this action.");
  }
  if (std::holds_alternative<station_state::Reserved>(*begun)) {
    offer(task.up, task.action);
    for (std::size_t i = 0, n = run_from_now(task).size(); i < n; ++i) offer(task.up, task.action);
    co_return co_await run_action(std::move(task));
  }
  if (std::holds_alternative<station_state::Busy>(*begun))
    co_return deny_all(task, leave(task), "station_busy", "The Station action queue is full.");
  if (const auto* replay = std::get_if<station_state::Replay>(&*begun))
    co_return offer_result_to_all(task, leave(task), replay->result, action_id);
  const auto reserved_at_ms = std::get<station_state::UnknownEffect>(*begun).stored_at_ms;
  auto result = co_await runtime::spawn_blocking(
      [&] { return effect_unknown_result(task.state, task.envelope, reserved_at_ms); });
  const auto repeats = leave(task);
  if (!result) {
    tunnel_log().error("Station effect-unknown recovery failed action_id={} error={}", action_id,
                       result.error().message);
    pause(task.state);
    co_return deny_all(
        task, repeats, "local_durability_error",
        "The Station paused because prior action evidence could not be recovered safely.");
  }
  offer_result_to_all(task, repeats, *result, action_id);
}

}  // namespace

void handle_action(const SharedState& state, core::ActionEnvelope envelope,
                   std::optional<core::CustodyActionBinding> custody, const UpSender& up,
                   runtime::TaskSet& tasks, const runtime::CancellationToken& cancel) {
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

  std::string key = envelope.action.intent.idempotency_key;
  {
    std::lock_guard in_flight(state.in_flight->mutex);
    auto& actions = state.in_flight->map;
    if (const auto found = actions.find(key); found != actions.end()) {
      auto& first = found->second;
      if (first.action_hash != envelope.action_hash)
        return send_denied(up, action, "idempotency_conflict",
                           "The action idempotency key conflicts with in-progress work.");
      if (!first.deciding) return offer(up, first.action);
      // Answered with the first delivery, once the cache has answered it: "accepted" only if it
      // runs, else its stored result or its refusal.
      if (first.repeats.size() < kMaxWaitingRepeats) first.repeats.push_back(std::move(custody));
      return;
    }
    // A repeat answered from the cache never runs: only running actions fill the places. Those
    // still waiting for the cache's answer are bounded alike.
    const auto [running, deciding] = counts(*state.in_flight);
    if (running >= kMaxInFlight || deciding >= kMaxInFlight)
      return send_denied(up, action, "station_busy", "The Station action queue is full.");
    // In flight from here on, while the cache decides: a repeat meanwhile waits for its answer.
    actions.emplace(key, InFlightAction{envelope.action_hash, action, true});
  }
  // Registered before the reservation, so a cancel that arrives while it is written still
  // reaches the action.
  auto token = cancel.child();
  {
    std::lock_guard lock(state.action_cancellations->mutex);
    state.action_cancellations->map.insert_or_assign(action.action_id, token);
  }
  tasks.spawn(reserve_and_run(ActionTask{state.clone(), up, std::move(envelope), std::move(custody),
                                         action, std::move(key), std::move(token)},
                              now_ms));
}

}  // namespace tarno::chat_runner::station_requests
