#include "ui/chat/realtime.hpp"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "reactive/dispatcher.hpp"
#include "reactive/hooks.hpp"
#include "reactive/timers.hpp"
#include "ui/chat/chat_socket.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/console/auth.hpp"

namespace tarno::ui::chat::realtime {

namespace {

// Posts onto the UI thread from any thread until closed; closing makes later posts no-ops, so
// nothing reaches a chat link that is gone (the dispatcher's own link covers a gone dispatcher).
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

constexpr std::string_view kEndedReason = "the chat connection has ended";
constexpr std::string_view kWriteFailedReason = "the message could not be written";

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
    if (socket_) socket_->drop();
    socket_.reset();
    gate_->close();
  }

  void send(ChatClientMsg message, TurnCell turn) {
    Outgoing out{next_id_++, std::move(message), std::move(turn)};
    if (state_ == State::ended || state_ == State::stopped) {
      fail(std::move(out), kEndedReason);
      return;
    }
    queue_.push_back(std::move(out));
    pump();
  }

  void retry(const TurnCell& turn) {
    if (!turn || !turn.peek() || !turn.peek()->unsent) return;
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
    if (!ok) fail(std::move(done), kWriteFailedReason);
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
    apply_incoming(config_.turns, config_.runner_online, config_.streaming, *event);
  }

  void lost() {
    end_live_turn(config_.turns);
    config_.streaming.set(false);
    socket_.reset();
    ++generation_;
    // A message taken for writing but not written yet goes out first on the next connection.
    if (in_flight_) queue_.push_front(std::move(*in_flight_));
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
  }

  void fail(Outgoing out, std::string_view reason) {
    if (out.turn && out.turn.peek()) {
      ChatTurn value = *out.turn.peek();
      value.unsent = UnsentMessage{std::move(out.message), std::string(reason)};
      set_turn(out.turn, std::move(value));
    }
    config_.streaming.set(false);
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
