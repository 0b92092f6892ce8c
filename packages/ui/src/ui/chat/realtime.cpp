#include "ui/chat/realtime.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/hooks.hpp"
#include "reactive/timers.hpp"
#include "ui/chat/chat_socket.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/console/auth.hpp"

namespace tarno::ui::chat::realtime {

// Posts onto the UI thread from any thread until closed; closing makes later posts no-ops, so
// nothing reaches a chat link that is gone (the dispatcher's own link covers a gone dispatcher).
// Not file-local: the chat link, a class the header names, holds one.
class UiGate {
 public:
  explicit UiGate(reactive::DispatcherLink ui) : ui_(std::move(ui)) {}
  void post(reactive::Task task) {
    std::lock_guard lock(mutex_);
    if (!closed_) ui_.post(std::move(task));
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  reactive::DispatcherLink ui_;
  bool closed_ = false;
};

namespace {

constexpr std::string_view kEndedReason = "the chat connection has ended";
constexpr std::string_view kWriteFailedReason = "the message could not be written";
constexpr std::string_view kNotConnectedReason = "the chat connection could not be made";
constexpr std::string_view kNoReplyReason = "no reply arrived";

}  // namespace

std::string chat_socket_url(std::string_view base, std::string_view conversation_id) {
  std::string url(base);
  url += "/chat/conversations/";
  url += conversation_id;
  url += "/ws";
  return url;
}

struct LinkConfig {
  std::string conversation_id;
  TurnsSignal turns;
  reactive::Signal<bool> runner_online;
  reactive::Signal<bool> streaming;
  reactive::Signal<std::string> title;
  reactive::Callback<std::string> on_title;
  ChatLinkServices services;
  std::function<api::SecretText()> token;
};

// The link task, as a state machine on the UI thread: the runtime does the socket's input and
// output and the timers, and every result comes back here through the gate.
class ChatLink : public std::enable_shared_from_this<ChatLink> {
 public:
  ChatLink(LinkConfig config, reactive::Dispatcher& dispatcher, reactive::Timers& timers)
      : config_(std::move(config)),
        gate_(std::make_shared<UiGate>(dispatcher.link())),
        timers_(timers) {}

  void start() {
    state_ = State::fetching_base;
    auto base = config_.services.realtime_ws_url();
    base.then([gate = gate_, self = weak_from_this()](api::CallResult<std::string> result) {
      gate->post([self, result = std::move(result)]() mutable {
        if (auto link = self.lock()) link->base_fetched(std::move(result));
      });
    });
  }

  // The bridge went away: everything stops where it stands.
  void stop() {
    state_ = State::stopped;
    ++generation_;
    if (timer_) timers_.cancel(*timer_);
    timer_.reset();
    for (const auto& [id, timer] : waits_) timers_.cancel(timer);
    waits_.clear();
    if (socket_) socket_->drop();
    socket_.reset();
    gate_->close();
  }

  void send(ChatClientMsg message, TurnCell turn) {
    Outgoing out{next_id_++, std::move(message), std::move(turn), connect_failures_};
    if (state_ == State::ended || state_ == State::stopped) {
      fail(std::move(out), kEndedReason);
      return;
    }
    watch(out.id);
    queue_.push_back(std::move(out));
    pump();
  }

  void retry(const TurnCell& turn) {
    if (!turn || !turn.peek() || !turn.peek()->unsent) return;
    std::erase(unanswered_, turn);
    ChatTurn value = *turn.peek();
    ChatClientMsg message = std::move(value.unsent->message);
    value.unsent.reset();
    set_turn(turn, std::move(value));
    config_.streaming.set(true);
    send(std::move(message), turn);
  }

 private:
  enum class State {
    fetching_base,
    waiting_for_token,
    connecting,
    open,
    waiting_to_retry,
    ended,
    stopped
  };

  struct Outgoing {
    std::uint64_t id;
    ChatClientMsg message;
    TurnCell turn;
    int failures_before = 0;  // failed connect attempts when it was handed over
    bool expired = false;     // its wait ran out while it was being written
  };

  void base_fetched(api::CallResult<std::string> result) {
    if (state_ != State::fetching_base) return;
    if (!result || result->empty()) return end();
    base_ = std::move(*result);
    read_token();
  }

  void read_token() {
    if (state_ == State::ended || state_ == State::stopped) return;
    api::SecretText token = config_.token ? config_.token() : api::SecretText();
    if (token.empty()) {
      state_ = State::waiting_for_token;
      wait(std::chrono::milliseconds(kTokenWaitMs));
      return;
    }
    connect(token);
  }

  void wait(std::chrono::milliseconds delay) {
    timer_ = timers_.start(delay, [self = weak_from_this()] {
      if (auto link = self.lock()) {
        link->timer_.reset();
        link->read_token();
      }
    });
  }

  void connect(const api::SecretText& token) {
    state_ = State::connecting;
    const std::uint64_t generation = ++generation_;
    ChatConnectRequest request;
    request.url = chat_socket_url(base_, config_.conversation_id);
    request.subprotocols = {std::string(kSessionProtocol), std::string(token.view())};
    request.post = [gate = gate_](reactive::Task task) { gate->post(std::move(task)); };
    auto self = weak_from_this();
    request.opened = [self,
                      generation](std::expected<std::shared_ptr<ChatSocket>, ConnectFailure> r) {
      auto link = self.lock();
      if (link && link->generation_ == generation) return link->opened(std::move(r));
      if (r && *r) (*r)->drop();
    };
    request.text = [self, generation](std::string frame) {
      if (auto link = self.lock(); link && link->generation_ == generation) link->received(frame);
    };
    request.written = [self, generation](std::uint64_t id, bool ok) {
      if (auto link = self.lock(); link && link->generation_ == generation) link->written(id, ok);
    };
    request.ended = [self, generation] {
      if (auto link = self.lock(); link && link->generation_ == generation) link->lost();
    };
    config_.services.connect(std::move(request));
  }

  void opened(std::expected<std::shared_ptr<ChatSocket>, ConnectFailure> result) {
    if (!result) {
      if (result.error() == ConnectFailure::invalid_address) return end();
      ++connect_failures_;
      give_up_waiting_for_connection();
      state_ = State::waiting_to_retry;
      wait(std::chrono::milliseconds(kRetryWaitMs));
      return;
    }
    socket_ = std::move(*result);
    state_ = State::open;
    pump();
  }

  // Writes the next message, one at a time, so they go out in the order handed over.
  void pump() {
    if (state_ != State::open || in_flight_ || queue_.empty()) return;
    in_flight_ = std::move(queue_.front());
    queue_.pop_front();
    socket_->write(in_flight_->id, write_chat_client_msg(in_flight_->message));
  }

  void written(std::uint64_t id, bool ok) {
    if (!in_flight_ || in_flight_->id != id) return;
    auto done = std::move(*in_flight_);
    in_flight_.reset();
    if (!ok) {
      fail(std::move(done), kWriteFailedReason);
    } else if (!done.expired) {
      // Written: its wait starts again, now for the reply's first event.
      unwatch(done.id);
      watch(done.id);
      awaiting_.push_back(std::move(done));
    }
    pump();
  }

  void received(const std::string& frame) {
    auto event = read_chat_event(frame);
    if (!event) return;  // unreadable frames are dropped
    if (const auto* title = std::get_if<TitleUpdated>(&*event)) {
      const auto shown = title_util::display_conversation_title(title->title);
      config_.title.set(shown);
      config_.on_title(shown);
      return;
    }
    if (!std::holds_alternative<RunnerStatus>(*event)) answered();
    apply_incoming(config_.turns, config_.runner_online, config_.streaming, *event);
  }

  // A reply's event arrived: what was written has its answer, and a message marked not sent for
  // want of one was answered after all.
  void answered() {
    for (auto& out : awaiting_) unwatch(out.id);
    awaiting_.clear();
    bool cleared = false;
    for (const auto& turn : unanswered_) {
      if (!turn.peek() || !turn.peek()->unsent || turn.peek()->unsent->reason != kNoReplyReason)
        continue;
      ChatTurn value = *turn.peek();
      value.unsent.reset();
      set_turn(turn, std::move(value));
      cleared = true;
    }
    unanswered_.clear();
    if (cleared) config_.streaming.set(true);  // the reply streams; its end clears the flag
  }

  void lost() {
    end_live_turn(config_.turns);
    // Written, but the connection went before the reply's first event.
    auto unanswered = std::move(awaiting_);
    awaiting_.clear();
    for (auto& out : unanswered) no_reply(std::move(out));
    config_.streaming.set(false);
    socket_.reset();
    ++generation_;
    // A message taken for writing but not written yet goes out first on the next connection,
    // unless its wait ran out meanwhile: it is marked not sent and waits for the user.
    if (in_flight_ && !in_flight_->expired) queue_.push_front(std::move(*in_flight_));
    in_flight_.reset();
    state_ = State::waiting_to_retry;
    wait(std::chrono::milliseconds(kRetryWaitMs));
  }

  void end() {
    state_ = State::ended;
    if (socket_) socket_->drop();
    socket_.reset();
    if (in_flight_) queue_.push_front(std::move(*in_flight_));
    in_flight_.reset();
    auto waiting = std::move(queue_);
    queue_.clear();
    for (auto& out : waiting) fail(std::move(out), kEndedReason);
    auto unanswered = std::move(awaiting_);
    awaiting_.clear();
    for (auto& out : unanswered) no_reply(std::move(out));
  }

  // Messages still waiting for a connection after the attempts each may sit through.
  void give_up_waiting_for_connection() {
    std::deque<Outgoing> keep;
    for (auto& out : queue_) {
      if (connect_failures_ - out.failures_before >= kConnectAttemptsPerMessage)
        fail(std::move(out), kNotConnectedReason);
      else
        keep.push_back(std::move(out));
    }
    queue_ = std::move(keep);
  }

  // Starts the wait of a message for its reply's first event.
  void watch(std::uint64_t id) {
    waits_[id] = timers_.start(std::chrono::milliseconds(kReplyWaitMs), [self = weak_from_this(), id] {
      if (auto link = self.lock()) link->expired(id);
    });
  }
  void unwatch(std::uint64_t id) {
    if (auto it = waits_.find(id); it != waits_.end()) {
      timers_.cancel(it->second);
      waits_.erase(it);
    }
  }

  // A message's wait ran out with no event of its reply.
  void expired(std::uint64_t id) {
    waits_.erase(id);
    if (state_ == State::stopped) return;
    if (auto it = std::ranges::find(queue_, id, &Outgoing::id); it != queue_.end()) {
      auto out = std::move(*it);
      queue_.erase(it);
      return fail(std::move(out), kNotConnectedReason);
    }
    if (in_flight_ && in_flight_->id == id) {
      in_flight_->expired = true;
      mark_unsent(in_flight_->turn, in_flight_->message, kNoReplyReason);
      if (in_flight_->turn) unanswered_.push_back(in_flight_->turn);
      config_.streaming.set(false);
      return;
    }
    if (auto it = std::ranges::find(awaiting_, id, &Outgoing::id); it != awaiting_.end()) {
      auto out = std::move(*it);
      awaiting_.erase(it);
      no_reply(std::move(out));
    }
  }

  // Written, and no reply came: marked not sent, until a late reply clears the mark.
  void no_reply(Outgoing out) {
    unwatch(out.id);
    mark_unsent(out.turn, out.message, kNoReplyReason);
    if (out.turn) unanswered_.push_back(out.turn);
    config_.streaming.set(false);
  }

  void fail(Outgoing out, std::string_view reason) {
    unwatch(out.id);
    mark_unsent(out.turn, std::move(out.message), reason);
    config_.streaming.set(false);
  }

  static void mark_unsent(const TurnCell& turn, ChatClientMsg message, std::string_view reason) {
    if (!turn || !turn.peek()) return;
    ChatTurn value = *turn.peek();
    value.unsent = UnsentMessage{std::move(message), std::string(reason)};
    set_turn(turn, std::move(value));
  }

  LinkConfig config_;
  std::shared_ptr<UiGate> gate_;
  reactive::Timers& timers_;
  State state_ = State::fetching_base;
  std::string base_;
  std::uint64_t generation_ = 0;
  std::uint64_t next_id_ = 1;
  std::optional<reactive::TimerId> timer_;
  std::shared_ptr<ChatSocket> socket_;
  std::deque<Outgoing> queue_;
  std::optional<Outgoing> in_flight_;
  std::deque<Outgoing> awaiting_;     // written, waiting for the reply's first event
  std::vector<TurnCell> unanswered_;  // marked not sent for want of a reply
  std::unordered_map<std::uint64_t, reactive::TimerId> waits_;  // by message id
  int connect_failures_ = 0;
};

void ChatSender::send(ChatClientMsg message, TurnCell turn) const {
  if (link_) link_->send(std::move(message), std::move(turn));
}

void ChatSender::retry(const TurnCell& turn) const {
  if (link_) link_->retry(turn);
}

reactive::Node chat_realtime_bridge(reactive::Scope& cx, const ChatRealtimeBridgeProps& p) {
  auto* session = reactive::use_context<console::ConsoleSession>(cx);
  const auto* services = reactive::use_context<ChatLinkServices>(cx);
  struct LinkHook {
    std::shared_ptr<ChatLink> link;
    void dispose() {
      if (link) link->stop();
    }
  };
  auto& hook = cx.hook<LinkHook>([&] {
    LinkConfig config{p.conversation_id,
                      p.turns,
                      p.runner_online,
                      p.streaming,
                      p.title,
                      p.on_title,
                      services ? *services : ChatLinkServices::live(),
                      {}};
    config.token = config.services.token;
    if (!config.token && session) config.token = [api = session->api()] { return api.token(); };
    return LinkHook{std::make_shared<ChatLink>(std::move(config), cx.runtime().dispatcher(),
                                               cx.runtime().timers())};
  });
  if (cx.first_render()) hook.link->start();
  reactive::provide_context(cx, ChatSender(hook.link));
  return p.children;
}

}  // namespace tarno::ui::chat::realtime
