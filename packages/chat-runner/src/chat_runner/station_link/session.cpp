/*
 * Runs one connection as a single loop over four kinds of event: incoming messages, queued up
 * messages, heartbeat ticks and task exits. A down message that passes the checks goes to the
 * handler, whose answers return through the up queue and are written by the same loop. Slow probes
 * run as a spawned task that shares the last announced digest and a busy flag with later rounds.
 * After the loop, the tokens are cancelled before the tasks are awaited, and the queue is closed
 * last.
 */
#include "chat_runner/station_link/session.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "chat_runner/link/session_events.hpp"
#include "chat_runner/station_link/framing.hpp"
#include "chat_runner/station_link/replay_window.hpp"
#include "chat_runner/station_requests/down_dispatch.hpp"
#include "chat_runner/station_requests/heartbeat.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/unix_time.hpp"
#include "runtime/channel.hpp"
#include "runtime/task_set.hpp"
#include "runtime/time.hpp"

namespace tarno::chat_runner::station_link {

using station_requests::handle_down;
using station_requests::heartbeat_at;
using station_requests::kUpQueueCapacity;
using station_requests::SharedState;
using station_requests::tunnel_log;
using station_requests::UpSender;
namespace {
namespace asio = boost::asio;

// What one event means for the loop: carry on, or leave it and tear the session down.
enum class Turn { go_on, ended };

// The capability digest last announced, shared with the task that probes.
class Announced {
 public:
  explicit Announced(core::ContentHash digest) : digest_(std::move(digest)) {}
  // Returns a copy, so the caller can compare it after the lock is released.
  core::ContentHash digest() const {
    std::lock_guard lock(mutex_);
    return digest_;
  }
  void set(core::ContentHash digest) {
    std::lock_guard lock(mutex_);
    digest_ = std::move(digest);
  }

 private:
  mutable std::mutex mutex_;
  core::ContentHash digest_;
};

// Holds references to the socket, settings and task set, so it must not outlive the session
// coroutine. Spawned work gets copies or shared pointers instead of a pointer to this struct.
struct Session {
  runtime::WebSocket& socket;
  SharedState state;
  std::uint64_t generation;
  std::shared_ptr<Announced> announced;
  const TunnelSettings& settings;
  runtime::CancellationToken token;  // the session's own: a child of the runtime's
  runtime::TaskSet& tasks;
  UpSender up;
  ReplayWindow replay = {};
  std::shared_ptr<std::atomic<bool>> probing = std::make_shared<std::atomic<bool>>(false);

  // Not a coroutine: g++ 12 destroys a class prvalue passed straight to a coroutine twice.
  asio::awaitable<bool> send(core::StationUpMsgV2 message) {
    auto frame = up_frame(std::move(message), generation);
    return send_frame(socket, std::move(frame), settings.send_limit);
  }
  // Takes the frame by value: send_up holds only a reference, so the frame has to live in this
  // coroutine until the write finishes.
  static asio::awaitable<bool> send_frame(runtime::WebSocket& socket, UpFrame frame,
                                          std::chrono::milliseconds limit) {
    co_return co_await send_up(socket, frame, limit);
  }

  Turn incoming(runtime::WebSocketMessage& message) {
    if (message.kind == runtime::WebSocketMessage::Kind::close) return Turn::ended;
    if (message.kind != runtime::WebSocketMessage::Kind::text) return Turn::go_on;
    auto frame = core::read_down_frame(message.data);
    if (!frame) {
      tunnel_log().warn("unparseable Station v2 control frame");
      return Turn::go_on;
    }
    // A wrong envelope ends the connection, whereas unparseable text or a repeated id only drops
    // that one frame.
    if (frame->protocol != 2 || frame->message_id.is_nil() || frame->connection_generation == 0 ||
        frame->connection_generation != generation) {
      tunnel_log().warn("stale or invalid Station connection generation");
      return Turn::ended;
    }
    // Recorded only after the envelope checks, so a frame refused there takes no place in the
    // window.
    if (!replay.insert(frame->message_id)) {
      tunnel_log().warn("replayed Station frame rejected; message_id={}",
                        frame->message_id.to_string());
      return Turn::go_on;
    }
    // A handler in the settings replaces handle_down entirely; both get the same screened message
    // and the session's own token.
    if (settings.down_handler)
      settings.down_handler(state, std::move(frame->message), up, tasks, token);
    else
      handle_down(state, std::move(frame->message), up, tasks, token);
    return Turn::go_on;
  }

  // The heartbeat goes out at once; the probes of the tool inventory and the permissions run
  // in a task of their own (they can take seconds), whose announcements join the up queue, so
  // that the session goes on reading and sending meanwhile. One probe round at a time.
  asio::awaitable<Turn> heartbeat() {
    auto beat = heartbeat_at(state, unix_time_ms());
    if (!co_await send(std::move(beat))) co_return Turn::ended;
    // exchange returns the previous value: false starts a round and marks it running, true means
    // the last round is still busy and this beat starts none.
    if (!probing->exchange(true)) tasks.spawn(announce(state, up, announced, probing, token));
    co_return Turn::go_on;
  }

  static asio::awaitable<void> announce(SharedState state, UpSender up,
                                        std::shared_ptr<Announced> announced,
                                        std::shared_ptr<std::atomic<bool>> probing,
                                        runtime::CancellationToken token) {
    // Clears the flag on every way out, including an early return or an exception; otherwise no
    // later heartbeat could start a probe round.
    struct Done {
      std::atomic<bool>& probing;
      ~Done() { probing = false; }
    } done{*probing};
    // The probes end with the session; what they answer then is not sent.
    const auto tools = co_await state.runtime->station_tool_descriptors(token);
    if (token.is_cancelled()) co_return;
    // A failed inventory probe skips only the tool announcement; the permissions are still probed
    // and sent.
    if (tools) {
      const auto digest = core::CapabilitySnapshot::descriptor_digest(*tools);
      if (digest && *digest != announced->digest()) {
        core::CapabilitySnapshot snapshot;
        snapshot.station_id = state.runtime->station_id();
        snapshot.config_revision = state.runtime->config_revision();
        snapshot.tools = *tools;
        core::StationUpMsgV2 message = core::Box<core::CapabilitySnapshot>(std::move(snapshot));
        if (!co_await up.send(std::move(message))) co_return;
        // Set only once the snapshot has been queued. If queueing fails, the old digest stays, so
        // the tools still count as unannounced.
        announced->set(*digest);
      }
    }
    auto permissions = co_await state.runtime->station_permission_states(token);
    if (token.is_cancelled()) co_return;
    // Sent every round, changed or not, unlike the tool snapshot.
    core::PermissionSnapshot status;
    status.station_id = state.runtime->station_id();
    status.permissions = std::move(permissions);
    status.observed_at_ms = unix_time_ms();
    core::StationUpMsgV2 message = std::move(status);
    co_await up.send(std::move(message));
  }

  // A failed task is logged and the session goes on; normal ends and aborted tasks pass silently.
  static void finished(const runtime::TaskSet::Exit& exit) {
    if (!exit.error || exit.aborted) return;
    tunnel_log().warn("Station v2 action task failed; error={}", exception_text(exit.error));
  }
};

}  // namespace

asio::awaitable<ConnectionOutcome> session(runtime::WebSocket& socket, SharedState state,
                                           std::uint64_t generation,
                                           core::ContentHash announced_digest,
                                           runtime::CancellationToken cancel,
                                           const TunnelSettings& settings) {
  using namespace asio::experimental::awaitable_operators;
  runtime::Interval heartbeat(settings.heartbeat_period);
  co_await heartbeat.tick();  // due at once: the first heartbeat goes out one period later
  auto [up, queue] = runtime::make_channel<core::StationUpMsgV2>(kUpQueueCapacity);
  // A child token lets the teardown stop this session's work without cancelling the runtime, which
  // may connect again.
  const auto token = cancel.child();
  runtime::TaskSet tasks(co_await asio::this_coro::executor, token);
  Session s{socket,   std::move(state), generation,
            std::make_shared<Announced>(std::move(announced_digest)),
            settings, token,           tasks,
            std::move(up)};

  using Events = SessionEvents<core::StationUpMsgV2>;
  Events events(co_await asio::this_coro::executor, token, socket, queue, heartbeat, tasks,
                kUpQueueCapacity);

  auto outcome = ConnectionOutcome::SessionEnded;
  while (true) {
    // Checked before each wait, so cancellation wins even when more events are ready.
    if (cancel.is_cancelled()) {
      outcome = ConnectionOutcome::Cancelled;
      break;
    }
    // Whichever side finishes first wins and the other is cancelled; the void side shows up as
    // monostate.
    auto next = co_await (cancel.cancelled() || events.receive());
    // Cancelled: the check at the top of the turn ends the session.
    if (std::holds_alternative<std::monostate>(next)) continue;
    auto& event = std::get<std::optional<Events::Event>>(next);
    // No event means the source has ended, and the outcome stays SessionEnded.
    if (!event) break;
    auto turn = Turn::go_on;
    if (auto* message = std::get_if<runtime::WebSocket::Incoming>(&*event)) {
      // A read error ends the session just as a close message does.
      turn = *message ? s.incoming(**message) : Turn::ended;
      events.tasks_may_have_grown();
    } else if (auto* queued = std::get_if<core::StationUpMsgV2>(&*event)) {
      // Awaited inside the loop, so queued messages and heartbeats never write to the socket at
      // the same time.
      if (!co_await s.send(std::move(*queued))) turn = Turn::ended;
    } else if (std::holds_alternative<HeartbeatTick>(*event)) {
      turn = co_await s.heartbeat();
      events.tasks_may_have_grown();
    } else if (const auto* exit = std::get_if<runtime::TaskSet::Exit>(&*event)) {
      Session::finished(*exit);
    }
    if (turn == Turn::ended) break;
  }
  // A send that failed because cancellation broke the connection off ends by cancellation.
  if (cancel.is_cancelled()) outcome = ConnectionOutcome::Cancelled;

  token.cancel();
  {
    // The same mutex guards the map when handle_action registers an action, so the loop never
    // walks it during an insert.
    std::lock_guard lock(s.state.action_cancellations->mutex);
    for (auto& [id, action] : s.state.action_cancellations->map) action.cancel();
  }
  co_await events.shutdown();
  co_await tasks.shutdown();
  // Closed only after the task set has shut down, because its tasks hold senders to this queue.
  queue.close();
  co_return outcome;
}

}  // namespace tarno::chat_runner::station_link
