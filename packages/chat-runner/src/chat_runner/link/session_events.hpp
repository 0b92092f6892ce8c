#pragma once

// What wakes a tunnel session: an incoming message, a queued up message, a heartbeat tick or a
// finished task. Each source has one pump that waits on it alone and passes what it got on, so
// nothing that arrived is lost to a race between sources: a receive raced against another
// wait can take its value just before the other wins, and the race then drops it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "runtime/cancellation.hpp"
#include "runtime/channel.hpp"
#include "runtime/notify.hpp"
#include "runtime/task_set.hpp"
#include "runtime/time.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner {

struct HeartbeatTick {};

template <class Up>
using SessionEvent =
    std::variant<runtime::WebSocket::Incoming, Up, HeartbeatTick, runtime::TaskSet::Exit>;

// The text of what a task threw.
std::string exception_text(const std::exception_ptr& error);

template <class Up>
class SessionEvents {
 public:
  using Event = SessionEvent<Up>;

  // Starts the pumps under `token`. The socket, queue, heartbeat and task set must outlive
  // shutdown().
  SessionEvents(boost::asio::any_io_executor executor, const runtime::CancellationToken& token,
                runtime::WebSocket& socket, runtime::Receiver<Up>& queue,
                runtime::Interval& heartbeat, runtime::TaskSet& tasks, std::size_t capacity)
      : pumps_(std::move(executor), token) {
    auto [sender, events] = runtime::make_channel<Event>(capacity);
    events_.emplace(std::move(events));
    pumps_.spawn(pump_socket(socket, sender));
    pumps_.spawn(pump_queue(queue, sender));
    pumps_.spawn(pump_heartbeat(heartbeat, sender));
    pumps_.spawn(pump_tasks(tasks, spawned_, sender));
  }

  // The next event; none once every pump has ended. Can be raced.
  boost::asio::awaitable<std::optional<Event>> receive() { return events_->receive(); }

  // After a down message was handled: it may have added a task to a set that was empty.
  void tasks_may_have_grown() { spawned_.notify_one(); }

  // Stops every pump and waits until they have ended.
  boost::asio::awaitable<void> shutdown() { return pumps_.shutdown(); }

 private:
  using EventSender = runtime::Sender<Event>;

  static boost::asio::awaitable<void> pump_socket(runtime::WebSocket& socket,
                                                  EventSender events) {
    while (true) {
      runtime::WebSocket::Incoming message = co_await socket.receive();
      const bool last = !message || message->kind == runtime::WebSocketMessage::Kind::close;
      Event event(std::in_place_type<runtime::WebSocket::Incoming>, std::move(message));
      const bool sent = co_await events.send(std::move(event));
      if (!sent || last) co_return;
    }
  }

  static boost::asio::awaitable<void> pump_queue(runtime::Receiver<Up>& queue,
                                                 EventSender events) {
    while (true) {
      auto message = co_await queue.receive();
      if (!message) co_return;
      Event event(std::in_place_type<Up>, std::move(*message));
      const bool sent = co_await events.send(std::move(event));
      if (!sent) co_return;
    }
  }

  static boost::asio::awaitable<void> pump_heartbeat(runtime::Interval& heartbeat,
                                                     EventSender events) {
    while (true) {
      co_await heartbeat.tick();
      Event event(HeartbeatTick{});
      const bool sent = co_await events.send(std::move(event));
      if (!sent) co_return;
    }
  }

  static boost::asio::awaitable<void> pump_tasks(runtime::TaskSet& tasks, runtime::Notify& spawned,
                                                 EventSender events) {
    while (true) {
      if (tasks.empty()) {
        co_await spawned.notified();
        continue;
      }
      auto exit = co_await tasks.join_next();
      if (!exit) continue;
      Event event(std::move(*exit));
      const bool sent = co_await events.send(std::move(event));
      if (!sent) co_return;
    }
  }

  runtime::Notify spawned_;
  std::optional<runtime::Receiver<Event>> events_;
  runtime::TaskSet pumps_;  // last: its tasks use the members above
};

}  // namespace tarno::chat_runner
