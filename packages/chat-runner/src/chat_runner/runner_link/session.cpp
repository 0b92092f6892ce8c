/*
 * Runs a greeted connection as one loop that takes a single event at a time and lets a Turn decide
 * whether to go on. Incoming text goes through parse_down to handle_down, which may start tool
 * tasks; their results enter the bounded outgoing queue and come back to the loop as events to be
 * written. Tasks therefore never touch the socket, and writes cannot interleave. When the loop
 * stops for whatever reason, the same teardown runs before the outcome is returned.
 */
#include "chat_runner/runner_link/session.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <optional>
#include <utility>
#include <variant>

#include "chat_runner/link/session_events.hpp"
#include "chat_runner/runner_link/runner_frames.hpp"
#include "chat_runner/runner_link/tool_calls.hpp"
#include "chat_runner/runner_link/tunnel_log.hpp"
#include "runtime/channel.hpp"
#include "runtime/task_set.hpp"
#include "runtime/time.hpp"

namespace tarno::chat_runner::runner_link {
namespace {
namespace asio = boost::asio;

// What the loop does after an event. Only `cancelled` becomes ConnectionOutcome::Cancelled; the
// other two end up as SessionEnded.
enum class Turn { go_on, ended, cancelled };

Turn after_send(SendOutcome sent) {
  switch (sent) {
    case SendOutcome::sent:
      return Turn::go_on;
    case SendOutcome::failed:
      return Turn::ended;
    default:
      return Turn::cancelled;
  }
}

// Maps one read to a Turn. A read error or a close frame ends the session, but a text that does
// not parse costs only that frame, unlike in recv_down, where it ends the wait.
Turn incoming(runtime::WebSocket::Incoming& next, const SharedState& state, const UpSender& up,
              runtime::TaskSet& tasks, const runtime::CancellationToken& session_token) {
  if (!next) {
    tunnel_log().info("chat runner socket closed");
    return Turn::ended;
  }
  switch (next->kind) {
    case runtime::WebSocketMessage::Kind::text: {
      auto message = parse_down(next->data);
      if (!message) {
        tunnel_log().warn("unparseable control frame; error={}", message.error());
        return Turn::go_on;
      }
      handle_down(state, std::move(*message), up, tasks, session_token);
      return Turn::go_on;
    }
    case runtime::WebSocketMessage::Kind::close:
      tunnel_log().info("control plane closed the tunnel");
      return Turn::ended;
    default:
      return Turn::go_on;  // binary, ping, pong
  }
}

}  // namespace

asio::awaitable<ConnectionOutcome> session(runtime::WebSocket& socket, SharedState state,
                                           runtime::CancellationToken cancel,
                                           const TunnelSettings& settings) {
  using namespace asio::experimental::awaitable_operators;
  runtime::Interval heartbeat(settings.heartbeat_period);
  co_await heartbeat.tick();  // due at once: the first heartbeat goes out one period later
  auto [up, outgoing] = runtime::make_channel<core::RunnerUpMsg>(kOutgoingCapacity);
  // A child token lets the teardown cancel this session's tool calls without cancelling the run,
  // while a cancellation of the run still reaches them.
  const auto session_token = cancel.child();
  runtime::TaskSet tasks(co_await asio::this_coro::executor, session_token);
  // Replaces the set that came with `state`, so neither approved roots nor a poisoned flag carry
  // over from an earlier session. `state` is this coroutine's own copy, so the caller's pointer is
  // unchanged.
  state.approved_roots = std::make_shared<ApprovedRoots>();
  using Events = SessionEvents<core::RunnerUpMsg>;
  Events events(co_await asio::this_coro::executor, session_token, socket, outgoing, heartbeat,
                tasks, kOutgoingCapacity);

  auto turn = Turn::go_on;
  while (turn == Turn::go_on) {
    if (cancel.is_cancelled()) {
      turn = Turn::cancelled;
      break;
    }
    // The `||` finishes with whichever side completes first and cancels the other. cancelled()
    // yields no value, so its win shows up as std::monostate.
    auto next = co_await (cancel.cancelled() || events.receive());
    // Cancelled: the check at the top of the turn ends the session.
    if (std::holds_alternative<std::monostate>(next)) continue;
    auto& event = std::get<std::optional<Events::Event>>(next);
    // No further event: `turn` is still go_on here, which the return below reports as
    // SessionEnded.
    if (!event) break;
    if (auto* message = std::get_if<runtime::WebSocket::Incoming>(&*event)) {
      turn = incoming(*message, state, up, tasks, session_token);
      // handle_down may just have spawned a task, so the event source is told to look at the set
      // again.
      events.tasks_may_have_grown();
    } else if (auto* queued = std::get_if<core::RunnerUpMsg>(&*event)) {
      // The loop waits for the write, so no other event is handled meanwhile. send_limit (60 s by
      // default) bounds that pause.
      turn = after_send(
          co_await send_up_or_cancel(socket, std::move(*queued), cancel, settings.send_limit));
    } else if (std::holds_alternative<HeartbeatTick>(*event)) {
      core::RunnerUpMsg beat = core::RunnerHeartbeat{version()};
      turn = after_send(
          co_await send_up_or_cancel(socket, std::move(beat), cancel, settings.send_limit));
    } else if (const auto* exit = std::get_if<runtime::TaskSet::Exit>(&*event)) {
      // Aborted tasks are left out of the warning because an abort is a deliberate stop, not a
      // failure of the tool.
      if (exit->error && !exit->aborted)
        tunnel_log().warn("chat runner tool task failed; error={}", exception_text(exit->error));
    }
  }

  // Tool calls still running are cancelled and stopped where they wait; a result that comes
  // too late finds the queue closed. The pumps and the tasks use the socket, the queue and the
  // set, so all of them end before those go.
  session_token.cancel();
  tasks.abort_all();
  outgoing.close();
  co_await events.shutdown();
  co_await tasks.shutdown();
  co_return turn == Turn::cancelled ? ConnectionOutcome::Cancelled
                                    : ConnectionOutcome::SessionEnded;
}

}  // namespace tarno::chat_runner::runner_link
