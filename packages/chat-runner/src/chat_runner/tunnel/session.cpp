/*
 * Runs one established runner tunnel connection until the socket ends, a send fails or the caller
 * cancels. A single loop races cancellation, incoming frames, the outgoing queue, the heartbeat
 * and finished tool tasks, and handles one winner per turn. Down messages go to handle_down, which
 * gets the queue's sender and the task set; what is queued there is written to the socket by this
 * loop alone, as are the heartbeats. On the way out the tasks are stopped before the queue is
 * closed.
 */
#include "chat_runner/tunnel/session.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <string>
#include <utility>

#include "chat_runner/tunnel/runner_frames.hpp"
#include "chat_runner/tunnel/tool_calls.hpp"
#include "chat_runner/tunnel/tunnel_log.hpp"
#include "runtime/channel.hpp"
#include "runtime/task_set.hpp"
#include "runtime/time.hpp"

namespace tarno::chat_runner::tunnel {
namespace {
namespace asio = boost::asio;

// An exception_ptr gives no direct access to its exception, so it is rethrown here to reach the
// text; nothing escapes to the caller.
std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The next finished task; while the set is empty, a wait that only the race ends.
asio::awaitable<std::optional<runtime::TaskSet::Exit>> finished_task(
    runtime::TaskSet& tasks, const runtime::CancellationToken& never) {
  if (tasks.empty()) {
    co_await never.cancelled();
    co_return std::nullopt;
  }
  co_return co_await tasks.join_next();
}

enum class Turn { go_on, ended, cancelled };

// A failed send counts as the end of a session that did run, so the outcome is SessionEnded and
// next_attempt restarts the back-off at 1.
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

Turn incoming(std::expected<runtime::WebSocketMessage, runtime::WebSocketError>& next,
              const SharedState& state, const UpSender& up, runtime::TaskSet& tasks,
              const runtime::CancellationToken& session_token) {
  if (!next) {
    tunnel_log().info("chat runner socket closed");
    return Turn::ended;
  }
  switch (next->kind) {
    case runtime::WebSocketMessage::Kind::text: {
      auto message = parse_down(next->data);
      // A malformed frame costs only itself: it is logged and the session carries on.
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
  const auto session_token = cancel.child();
  // Held by pointer so that the set can be destroyed during the shutdown below, before the queue
  // is closed.
  auto tasks = std::make_unique<runtime::TaskSet>(co_await asio::this_coro::executor,
                                                  session_token);
  // Each session starts with a fresh set of approved roots. The state is this coroutine's own
  // copy, so the caller's pointer stays as it was.
  state.approved_roots = std::make_shared<ApprovedRoots>();
  // Nothing cancels this token; it keeps finished_task pending while there are no tasks. Otherwise
  // an empty set could win the race turn after turn and make the loop spin.
  const runtime::CancellationToken never;

  auto turn = Turn::go_on;
  while (turn == Turn::go_on) {
    if (cancel.is_cancelled()) {
      turn = Turn::cancelled;
      break;
    }
    // The operand order fixes the case numbers below: cancellation is 0, the socket 1, the queue
    // 2, the heartbeat 3 and tasks 4. The first to finish cancels the other waits, which are
    // started anew on the next turn.
    auto next = co_await (cancel.cancelled() || socket.receive() || outgoing.receive() ||
                          heartbeat.tick() || finished_task(*tasks, never));
    switch (next.index()) {
      case 0:
        break;  // the check at the top of the turn ends the session
      case 1:
        turn = incoming(std::get<1>(next), state, up, *tasks, session_token);
        break;
      case 2: {
        // The session holds a sender itself, so the queue never runs dry of senders.
        auto& message = std::get<2>(next);
        if (message)
          turn = after_send(co_await send_up_or_cancel(socket, std::move(*message), cancel));
        break;
      }
      case 3: {
        core::RunnerUpMsg beat = core::RunnerHeartbeat{version()};
        turn = after_send(co_await send_up_or_cancel(socket, std::move(beat), cancel));
        break;
      }
      case 4: {
        const auto& exit = std::get<4>(next);
        // A tool task that throws is only logged and does not end the session; aborted tasks are
        // not reported as failures.
        if (exit && exit->error && !exit->aborted)
          tunnel_log().warn("chat runner tool task failed; error={}", exception_text(exit->error));
        break;
      }
    }
  }

  // Tool calls still running are stopped where they wait; nothing waits for them, and a
  // result that comes too late finds the queue closed.
  session_token.cancel();
  tasks->abort_all();
  tasks.reset();
  outgoing.close();
  // Fatal and Failed cannot come from here, since a session was already running.
  co_return turn == Turn::cancelled ? ConnectionOutcome::Cancelled
                                    : ConnectionOutcome::SessionEnded;
}

}  // namespace tarno::chat_runner::tunnel
