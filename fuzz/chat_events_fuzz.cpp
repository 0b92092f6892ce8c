// Feeds a mounted chat realtime bridge a script of what the service and the user do, one step a
// line (the first character is the step, the rest after an optional space its argument):
//   ">frame"  a text frame on the open socket      "o" / "r" / "i"  the newest connection
//   "e"       the open socket ends                    attempt opens / fails / has a bad address
//   "w" / "f" the oldest unreported write is         "s text" / "S text"  the user sends a
//             reported written / failed               message with / without its own turn
//   "R"       the newest unsent turn is sent again   "h[...]"  a stored history is loaded
//   "tN"      N milliseconds pass                     "u"  the bridge is removed / mounted again
//   "k"       the session token goes / comes back    "b" / "x" / "n"  before the first mount:
//                                                      the base address call fails / is empty /
//                                                      never answers
// Beside the bridge the harness keeps a plain model of the turns (apply_event and
// mark_connection_lost on a vector, and its own statement of how a loaded history merges with
// the turns shown, merge_model). It traps when the turns shown differ
// from the model (unsent marks aside, which only the link sets), when a turn that is not the
// user's carries an unsent mark, when a frame that reads does not write back to the same event,
// when a socket is written after it was dropped, gets a second write before the first was
// reported, or gets messages out of the order they were handed over or never handed over, when
// the link connects without a token, when `streaming` stays set after a completion, an error or
// a lost connection, and when the title shown and the one reported differ.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/records/conversation.hpp"
#include "json/read.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/chat_socket.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/chat/realtime_messages.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::ui::chat::realtime {

// The live services need the runtime's WebSocket client, which this target leaves out; the
// bridge here always finds the harness's services in its context.
ChatLinkServices ChatLinkServices::live() { __builtin_trap(); }

}  // namespace tarno::ui::chat::realtime

namespace {

using namespace tarno::ui::chat::realtime;
namespace api = tarno::api;
namespace json = tarno::json;
namespace reactive = tarno::reactive;

constexpr std::string_view kBase = "wss://chat.example";
constexpr std::string_view kToken = "tok";
constexpr std::int64_t kMaxStepMs = 200000;

struct Written {
  std::set<std::string> handed_over;  // the texts of every message handed over
  std::uint64_t last_id = 0;          // across one link's sockets: ids never go back
};

struct Socket final : ChatSocket {
  explicit Socket(Written& written) : written(written) {}
  void write(std::uint64_t id, std::string text) override {
    if (dropped || !unreported.empty() || id <= last_id || id < written.last_id) __builtin_trap();
    if (!written.handed_over.contains(text)) __builtin_trap();
    unreported.push_back(id);
    last_id = written.last_id = id;
  }
  void drop() override { dropped = true; }

  Written& written;
  std::vector<std::uint64_t> unreported;
  std::uint64_t last_id = 0;
  bool dropped = false;
};

struct Attempt {
  enum class State { pending, open, refused, ended };
  ChatConnectRequest request;
  State state = State::pending;
  std::shared_ptr<Socket> socket;
  bool usable() const { return state == State::open && !socket->dropped; }
};

struct Service {
  enum class Base { given, fails, empty, never };
  Base base = Base::given;
  bool token = true;
  std::vector<Attempt> attempts;
  Written written;

  ChatLinkServices services() {
    ChatLinkServices s;
    s.realtime_ws_url = [this] {
      using Answer = api::CallResult<std::string>;
      switch (base) {
        case Base::fails:
          return reactive::ready_future(
              Answer(std::unexpected(api::ServiceCallError::decoding("down"))));
        case Base::empty:
          return reactive::ready_future(Answer(std::string()));
        case Base::never:
          return reactive::make_promise<Answer>().second;
        case Base::given:
          break;
      }
      return reactive::ready_future(Answer(std::string(kBase)));
    };
    s.connect = [this](ChatConnectRequest request) {
      if (!token || request.subprotocols !=
                        std::vector<std::string>{"tarno.session.v1", std::string(kToken)})
        __builtin_trap();
      attempts.push_back(Attempt{std::move(request)});
    };
    s.token = [this] { return api::SecretText(token ? kToken : ""); };
    return s;
  }
  Attempt* newest() { return attempts.empty() ? nullptr : &attempts.back(); }
};

struct State {
  TurnsSignal turns{TurnList{}};
  reactive::Signal<bool> online{false};
  reactive::Signal<bool> streaming{false};
  reactive::Signal<std::string> title{std::string()};
  std::optional<std::string> reported_title;
  ChatSender sender;
};

struct HostProps {
  Service* service;
  State* state;
  reactive::Signal<bool> mounted;
  bool operator==(const HostProps&) const = default;
};

reactive::Node capture_sender(reactive::Scope& cx, const HostProps& p) {
  if (auto* sender = reactive::use_context<ChatSender>(cx)) p.state->sender = *sender;
  return reactive::fragment({});
}

reactive::Node host(reactive::Scope& cx, const HostProps& p) {
  reactive::provide_context(cx, p.service->services());
  auto on_title = reactive::use_callback<std::string>(
      cx, [s = p.state](std::string t) { s->reported_title = std::move(t); });
  if (!p.mounted()) return reactive::fragment({});
  return ChatRealtimeBridge({"c1", p.state->turns, p.state->online, p.state->streaming,
                             p.state->title, on_title,
                             reactive::component(capture_sender, p)});
}

// The merge of a loaded history with the turns shown, stated here on its own so that the link's
// code is checked against the rule rather than against itself. Nothing changes while a turn
// streams or when the history is shorter. Otherwise the history comes first, then every shown
// turn the history does not hold, in their order. The history holds the shown turns that were
// sent (never one marked not sent), in order, either from its own first turn (same role, and
// for the user the same words) or as its own last turns (the same, and a reply with the same
// request id when both have one, else with the same text): whichever holds more, the first on a
// tie. Each held reply gives the history's turn it matches the completion data that one lacks.
std::vector<ChatTurn> merge_model(const std::vector<ChatTurn>& shown,
                                  std::vector<ChatTurn> history) {
  if (history.size() < shown.size() ||
      std::ranges::any_of(shown, [](const ChatTurn& t) { return t.streaming; }))
    return shown;
  std::vector<const ChatTurn*> sent;
  for (const auto& t : shown)
    if (!t.unsent) sent.push_back(&t);
  const auto user_words = [](const ChatTurn& stored, const ChatTurn& mine) {
    return stored.role == mine.role && (mine.role != TurnRole::User || stored.text == mine.text);
  };
  const auto same_reply = [&](const ChatTurn& stored, const ChatTurn& mine) {
    if (!user_words(stored, mine)) return false;
    if (mine.role == TurnRole::User) return true;
    return mine.request_id && stored.request_id ? *mine.request_id == *stored.request_id
                                                : mine.text == stored.text;
  };
  // For every place in the history the sent turns could start at: how many of them match there.
  std::size_t best = 0;
  std::size_t best_at = 0;
  for (std::size_t at = 0; at <= history.size(); ++at) {
    const bool first = at == 0;
    std::size_t n = 0;
    while (n < sent.size() && at + n < history.size() &&
           (first ? user_words(history[at + n], *sent[n]) : same_reply(history[at + n], *sent[n])))
      ++n;
    // Away from the first turn only a match that runs to the history's end counts.
    if (!first && at + n != history.size()) continue;
    if (first) {
      best = n;
    } else if (n > best) {
      best = n;
      best_at = at;
    }
  }
  for (std::size_t k = 0; k < best; ++k) {
    ChatTurn& stored = history[best_at + k];
    if (stored.role != TurnRole::Assistant) continue;
    if (!stored.request_id) stored.request_id = sent[k]->request_id;
    if (!stored.decision) stored.decision = sent[k]->decision;
    if (!stored.use_case) stored.use_case = sent[k]->use_case;
  }
  std::vector<ChatTurn> out = std::move(history);
  for (const auto& t : shown) {
    const auto it = std::ranges::find(sent, &t);
    if (it == sent.end() || static_cast<std::size_t>(it - sent.begin()) >= best) out.push_back(t);
  }
  return out;
}

std::vector<ChatTurn> without_unsent(std::vector<ChatTurn> turns) {
  for (auto& turn : turns) turn.unsent.reset();
  return turns;
}

class Run {
 public:
  void step(char op, std::string_view arg) {
    switch (op) {
      case 'b':
        if (!app_) service_.base = Service::Base::fails;
        return;
      case 'x':
        if (!app_) service_.base = Service::Base::empty;
        return;
      case 'n':
        if (!app_) service_.base = Service::Base::never;
        return;
      case 'k':
        service_.token = !service_.token;
        return;
      default:
        break;
    }
    if (!app_) app_ = std::make_unique<reactive::TestApp>(
                   reactive::component(host, HostProps{&service_, &state_, mounted_}));
    switch (op) {
      case '>':
        return frame(arg);
      case 'o':
      case 'r':
      case 'i':
        return answer_attempt(op);
      case 'e':
        return lose();
      case 'w':
      case 'f':
        return report_write(op == 'w');
      case 's':
      case 'S':
        return send(arg, op == 's');
      case 'R':
        return retry();
      case 't':
        return pass(arg);
      case 'h':
        return load_history(arg);
      case 'u':
        // A bridge mounted again starts a new link, whose message ids start again.
        if (!mounted_.peek()) service_.written.last_id = 0;
        mounted_.set(!mounted_.peek());
        app_->settle();
        return check();
      default:
        return;
    }
  }

 private:
  void frame(std::string_view text) {
    auto* attempt = service_.newest();
    if (!attempt || !attempt->usable()) return;
    const auto event = read_chat_event(text);
    if (event) {
      const auto again = read_chat_event(write_chat_event(*event));
      if (!again || !(*again == *event)) __builtin_trap();
    }
    attempt->request.text(std::string(text));
    app_->settle();
    if (event) {
      if (std::holds_alternative<TitleUpdated>(*event)) {
        if (state_.reported_title != state_.title.peek()) __builtin_trap();
      } else if (const auto* status = std::get_if<RunnerStatus>(&*event)) {
        if (state_.online.peek() != status->online) __builtin_trap();
      } else {
        apply_event(model_, *event);
        if ((std::holds_alternative<Done>(*event) || std::holds_alternative<Error>(*event)) &&
            state_.streaming.peek())
          __builtin_trap();
      }
    }
    check();
  }

  void answer_attempt(char op) {
    auto* attempt = service_.newest();
    if (!attempt || attempt->state != Attempt::State::pending) return;
    if (op == 'o') {
      attempt->state = Attempt::State::open;
      attempt->socket = std::make_shared<Socket>(service_.written);
      attempt->request.opened(attempt->socket);
    } else {
      attempt->state = Attempt::State::refused;
      attempt->request.opened(std::unexpected(op == 'i' ? ConnectFailure::invalid_address
                                                        : ConnectFailure::failed));
    }
    app_->settle();
    check();
  }

  void lose() {
    auto* attempt = service_.newest();
    if (!attempt || !attempt->usable()) return;
    attempt->state = Attempt::State::ended;
    attempt->request.ended();
    app_->settle();
    if (!model_.empty() && is_live(model_.back())) mark_connection_lost(model_.back());
    if (state_.streaming.peek()) __builtin_trap();
    check();
  }

  void report_write(bool ok) {
    auto* attempt = service_.newest();
    if (!attempt || !attempt->usable() || attempt->socket->unreported.empty()) return;
    const auto id = attempt->socket->unreported.front();
    attempt->socket->unreported.erase(attempt->socket->unreported.begin());
    attempt->request.written(id, ok);
    app_->settle();
    check();
  }

  void send(std::string_view text, bool own_turn) {
    ChatClientMsg message = UserMessage{std::string(text), std::nullopt, "quick"};
    service_.written.handed_over.insert(write_chat_client_msg(message));
    TurnCell cell;
    if (own_turn) {
      cell = append_turn(state_.turns, ChatTurn::user(std::string(text)));
      model_.push_back(ChatTurn::user(std::string(text)));
      cells_.push_back(cell);
    }
    state_.streaming.set(true);
    state_.sender.send(std::move(message), cell);
    app_->settle();
    check();
  }

  void retry() {
    for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
      if (it->peek() && it->peek()->unsent) {
        state_.sender.retry(*it);
        app_->settle();
        return check();
      }
    }
  }

  void pass(std::string_view digits) {
    std::int64_t ms = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') break;
      ms = std::min(kMaxStepMs, ms * 10 + (c - '0'));
    }
    app_->advance(reactive::Milliseconds(ms));
    check();
  }

  void load_history(std::string_view text) {
    auto messages =
        json::from_text<std::vector<api::ChatMessageView>>(text, json::DepthLimit::read_values);
    if (!messages) return;
    std::vector<ChatTurn> history;
    for (const auto& message : *messages)
      history.push_back(turn_from_message(message.role, message.content));
    // The merge reads the unsent marks, which only the link sets: the model takes them over.
    const auto shown = turn_values(state_.turns);
    for (std::size_t i = 0; i < shown.size() && i < model_.size(); ++i)
      model_[i].unsent = shown[i].unsent;
    model_ = merge_model(model_, history);
    apply_history(state_.turns, std::move(history));
    app_->settle();
    check();
  }

  void check() {
    const auto shown = turn_values(state_.turns);
    for (const auto& turn : shown)
      if (turn.unsent && turn.role != TurnRole::User) __builtin_trap();
    if (without_unsent(shown) != without_unsent(model_)) __builtin_trap();
  }

  // Destroyed in reverse: the app (and the bridge with its link) before what they point at.
  Service service_;
  State state_;
  reactive::Signal<bool> mounted_{true};
  std::vector<ChatTurn> model_;
  std::vector<TurnCell> cells_;
  std::unique_ptr<reactive::TestApp> app_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  Run run;
  while (!script.empty()) {
    const auto end = script.find('\n');
    const auto line = script.substr(0, end);
    if (!line.empty()) {
      auto arg = line.substr(1);
      if (arg.starts_with(' ')) arg.remove_prefix(1);
      run.step(line[0], arg);
    }
    if (end == std::string_view::npos) break;
    script.remove_prefix(end + 1);
  }
  return 0;
}
