/*
 * Tests the chat bridge between a socket and the transcript: how messages go out, how frames
 * become turns, and what happens when the link fails. In most tests a scripted service stores the
 * bridge's connection requests, and the test plays the other side by calling the callbacks in the
 * latest one. A host component supplies that service by context, while a child inside the bridge
 * copies the sender out so that the test can send messages. Both share one State with the test,
 * which reads the outcome there. Time moves only through the test app, so waits are checked to the
 * millisecond. The last two tests use the live connector and real time instead.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "test_service/service.hpp"
#include "ui/chat/chat_socket.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/chat/transcript.hpp"

namespace tarno::ui::chat::realtime {
namespace realtime_bridge_test {

using namespace tarno::reactive;
using std::chrono::milliseconds;

// Only records what it is given. A write counts as unfinished until the test reports its result
// through FakeService::written, which is how the tests hold a message in the middle of being
// written.
struct FakeSocket final : ChatSocket {
  std::vector<std::pair<std::uint64_t, std::string>> writes;
  bool dropped = false;
  void write(std::uint64_t id, std::string text) override {
    writes.emplace_back(id, std::move(text));
  }
  void drop() override { dropped = true; }
};

// Plays the service: records connection attempts; the test answers them.
struct FakeService {
  // Has three states: a URL, an error from the call, or nullopt for a call that stays unanswered.
  std::optional<api::CallResult<std::string>> base = std::string("wss://chat.example");
  int base_calls = 0;
  // Read anew whenever the bridge asks, so a test can change it after mounting.
  std::string token = "tok";
  // Old requests are kept with their callbacks, so a test can still deliver a frame after the
  // bridge is gone. The helpers below use the last one and need at least one attempt to exist.
  std::vector<ChatConnectRequest> attempts;
  std::vector<std::shared_ptr<FakeSocket>> sockets;

  // The callbacks hold a pointer to this object, so it has to outlive the component tree that uses
  // them.
  ChatLinkServices services() {
    ChatLinkServices s;
    s.realtime_ws_url = [this] {
      ++base_calls;
      if (base) return ready_future(*base);
      return make_promise<api::CallResult<std::string>>().second;  // never answers
    };
    s.connect = [this](ChatConnectRequest request) { attempts.push_back(std::move(request)); };
    s.token = [this] { return api::SecretText(token); };
    return s;
  }
  // Answers the last attempt with an open socket.
  std::shared_ptr<FakeSocket> open() {
    auto socket = std::make_shared<FakeSocket>();
    sockets.push_back(socket);
    attempts.back().opened(socket);
    return socket;
  }
  void refuse(ConnectFailure why = ConnectFailure::failed) {
    attempts.back().opened(std::unexpected(why));
  }
  void frame(std::string text) { attempts.back().text(std::move(text)); }
  void written(const FakeSocket& socket, std::size_t index, bool ok) {
    // The bridge chose the id when it wrote; the test names the write by its position, and at()
    // throws if there was no such write.
    attempts.back().written(socket.writes.at(index).first, ok);
  }
  void end() { attempts.back().ended(); }
};

struct State {
  TurnsSignal turns{TurnList{}};
  Signal<bool> online{false};
  Signal<bool> streaming{false};
  Signal<std::string> title{std::string()};
  std::vector<std::string> titles;
  // Filled when capture_sender renders, so it can be used only after mounting.
  ChatSender sender;
};

struct HostProps {
  FakeService* service;
  State* state;
  Signal<bool> mounted;
  // Compares the two pointers by address, so changes inside the service or the state do not make
  // the props differ.
  bool operator==(const HostProps&) const = default;
};

// Sits below the bridge because the sender's context is looked up from there. It also renders the
// transcript, which gives the tests a Retry button to click.
Node capture_sender(Scope& cx, const HostProps& p) {
  if (auto* sender = use_context<ChatSender>(cx)) p.state->sender = *sender;
  return fragment({h("p").child("below the bridge"),
                   transcript::Transcript(p.state->turns, p.state->streaming)});
}

Node host(Scope& cx, const HostProps& p) {
  provide_context(cx, p.service->services());
  // This and the context come before the early return, so renders with and without the bridge run
  // the same hooks in the same order.
  auto on_title =
      use_callback<std::string>(cx, [s = p.state](std::string t) { s->titles.push_back(t); });
  if (!p.mounted()) return fragment({});
  return ChatRealtimeBridge({"c1", p.state->turns, p.state->online, p.state->streaming,
                             p.state->title, on_title, component(capture_sender, p)});
}

class BridgeTest : public ::testing::Test {
 protected:
  // Left to each test rather than done in a set-up step, so that the token or base can be changed
  // before the bridge first reads them.
  void mount() { app.mount(component(host, HostProps{&service, &state, mounted})); }
  // Needs a mounted bridge. The turn is added and streaming set before the hand-over, so the
  // bridge finds both in place and a later false in streaming is its own doing.
  void user_sends(std::string text) {
    auto cell = append_turn(state.turns, ChatTurn::user(text));
    // Keeps the cell, since a retry names its message by it.
    cells.push_back(cell);
    state.streaming.set(true);
    state.sender.send(UserMessage{std::move(text), std::nullopt, "quick"}, cell);
    app.settle();
  }
  std::vector<ChatTurn> turns() { return turn_values(state.turns); }
  // Hands "q" to an open socket and lets its wait run out before the write is reported.
  std::shared_ptr<FakeSocket> expire_while_writing() {
    auto socket = service.open();
    user_sends("q");
    // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(socket->writes.size(), 1u);
    app.advance(std::chrono::milliseconds(kReplyWaitMs));
    EXPECT_TRUE(turns()[0].unsent.has_value());
    EXPECT_FALSE(state.streaming.peek());
    return socket;
  }

  FakeService service;
  State state;
  Signal<bool> mounted{true};
  std::vector<TurnCell> cells;
  // Declared last, so it is destroyed first, while the service and state its components point to
  // still exist.
  TestApp app;
};

// Builds the expected text with the program's own writer, so the tests check which message went
// out and not its JSON. The arguments have to match those in user_sends.
std::string user_message(const std::string& text) {
  return write_chat_client_msg(UserMessage{text, std::nullopt, "quick"});
}

TEST(ChatSocketUrl, PlacesBaseAndIdAsTheyStand) {
  EXPECT_EQ(chat_socket_url("wss://b.example", "c1"), "wss://b.example/chat/conversations/c1/ws");
  // A slash at the end of the base is not folded away, hence the double one.
  EXPECT_EQ(chat_socket_url("wss://b.example/", "c1"), "wss://b.example//chat/conversations/c1/ws");
}

TEST_F(BridgeTest, ConnectsOfferingTheSessionProtocolAndTheTokenAndRendersItsChildren) {
  mount();
  ASSERT_EQ(service.attempts.size(), 1u);
  EXPECT_EQ(service.attempts[0].url, "wss://chat.example/chat/conversations/c1/ws");
  EXPECT_EQ(service.attempts[0].subprotocols,
            (std::vector<std::string>{"tarno.session.v1", "tok"}));
  EXPECT_NE(app.by_text("below the bridge"), nullptr);
}

TEST_F(BridgeTest, WithoutATokenTheBaseComesFirstAndTheTokenIsReadEveryTwoSeconds) {
  service.token = "";
  mount();
  EXPECT_EQ(service.base_calls, 1);
  // With a read every 2000 ms this covers two reads that find no token. The third is due at 6000
  // ms, so after the token is set 1999 ms bring nothing and one more brings the attempt.
  app.advance(milliseconds(4000));
  EXPECT_TRUE(service.attempts.empty());
  service.token = "late";
  app.advance(milliseconds(1999));
  EXPECT_TRUE(service.attempts.empty());
  app.advance(milliseconds(1));
  ASSERT_EQ(service.attempts.size(), 1u);
  EXPECT_EQ(service.attempts[0].subprotocols[1], "late");
}

TEST_F(BridgeTest, MessagesHandedOverBeforeTheSocketOpensAreWrittenInOrderOneAtATime) {
  mount();
  user_sends("first");
  user_sends("second");
  auto socket = service.open();
  app.settle();
  ASSERT_EQ(socket->writes.size(), 1u) << "the next waits for the first to be written";
  EXPECT_EQ(socket->writes[0].second, user_message("first"));
  // Only this report releases the second message; opening the socket alone wrote just the first.
  service.written(*socket, 0, true);
  app.settle();
  ASSERT_EQ(socket->writes.size(), 2u);
  EXPECT_EQ(socket->writes[1].second, user_message("second"));
}

TEST_F(BridgeTest, EventsBecomeTurnsTitlesAndRunnerStatusAndUnreadableFramesAreDropped) {
  mount();
  auto socket = service.open();
  user_sends("q");
  service.frame(R"({"type":"runner_status","online":true})");
  // The frames after this one still take effect, which shows that an unreadable frame does not end
  // the connection.
  service.frame("not json");
  service.frame(R"({"type":"token","text":"Hel"})");
  service.frame(R"({"type":"token","text":"lo"})");
  service.frame(R"({"type":"title_updated","title":"  Plan  "})");
  app.settle();
  EXPECT_TRUE(state.online.peek());
  EXPECT_EQ(state.title.peek(), "Plan");
  EXPECT_EQ(state.titles, (std::vector<std::string>{"Plan"}));
  ASSERT_EQ(turns().size(), 2u);
  // Both tokens went into one turn: "Hel" and "lo" give "Hello". The title, by contrast, was
  // trimmed from "  Plan  ".
  EXPECT_EQ(turns()[1].text, "Hello");
  EXPECT_TRUE(state.streaming.peek());
  service.frame(R"({"type":"done","input_tokens":1,"output_tokens":2,"request_id":"r"})");
  // An empty title is shown as "New chat" instead of a blank.
  service.frame(R"({"type":"title_updated","title":""})");
  app.settle();
  EXPECT_FALSE(state.streaming.peek());
  EXPECT_EQ(state.title.peek(), "New chat");
  EXPECT_EQ(turns()[1].request_id, "r");
}

TEST_F(BridgeTest,
       ALostConnectionCutsTheLiveReplyOffAndReconnectsThreeSecondsLaterWithTheSameBase) {
  mount();
  auto socket = service.open();
  user_sends("q");
  service.frame(R"({"type":"token","text":"par"})");
  service.end();
  app.settle();
  ASSERT_EQ(turns().size(), 2u);
  EXPECT_EQ(turns()[1].error, "connection lost");
  EXPECT_FALSE(turns()[1].streaming);
  EXPECT_EQ(turns()[1].error_code, std::nullopt);
  EXPECT_FALSE(state.streaming.peek());

  app.advance(milliseconds(2999));
  EXPECT_EQ(service.attempts.size(), 1u);
  app.advance(milliseconds(1));
  ASSERT_EQ(service.attempts.size(), 2u);
  // Still one call: the reconnect reuses the base it already has.
  EXPECT_EQ(service.base_calls, 1);
  EXPECT_EQ(service.attempts[1].url, service.attempts[0].url);

  // Events of the new connection start a new turn; the cut-off one stays as it was.
  service.open();
  service.frame(R"({"type":"token","text":"again"})");
  app.settle();
  // The user's turn, the reply that was cut off and the new reply.
  ASSERT_EQ(turns().size(), 3u);
  EXPECT_EQ(turns()[1].text, "par");
  EXPECT_EQ(turns()[2].text, "again");
  EXPECT_TRUE(turns()[2].streaming);
}

TEST_F(BridgeTest, ALostConnectionWithoutALiveReplyChangesNoTurnButClearsStreaming) {
  mount();
  service.open();
  user_sends("q");
  const auto before = turns();
  service.end();
  app.settle();
  // The write was not yet reported, so the message still waits for the next connection and gets no
  // unsent mark. Only streaming changes.
  EXPECT_EQ(turns(), before);
  EXPECT_FALSE(state.streaming.peek());
}

TEST_F(BridgeTest, FailedAttemptsAreRetriedEveryThreeSecondsWithoutChangingAnything) {
  mount();
  for (int i = 1; i <= 3; ++i) {
    // Counts the first attempt and then one more for each 3000 ms that passed. With no message
    // waiting, the failures leave no trace in the state.
    ASSERT_EQ(service.attempts.size(), static_cast<std::size_t>(i));
    service.refuse();
    app.settle();
    app.advance(milliseconds(3000));
  }
  EXPECT_TRUE(turns().empty());
  EXPECT_FALSE(state.streaming.peek());
}

TEST_F(BridgeTest, AFailedWriteMarksTheMessageUnsentAndClearsStreamingAndRetrySendsItAgain) {
  mount();
  auto socket = service.open();
  user_sends("q");
  ASSERT_EQ(socket->writes.size(), 1u);
  service.written(*socket, 0, false);
  app.settle();
  ASSERT_TRUE(turns()[0].unsent.has_value());
  // The mark carries the whole message, so a retry does not have to rebuild it from the turn's
  // text.
  EXPECT_EQ(turns()[0].unsent->message, ChatClientMsg(UserMessage{"q", std::nullopt, "quick"}));
  EXPECT_FALSE(state.streaming.peek());

  state.sender.retry(cells[0]);
  app.settle();
  EXPECT_FALSE(turns()[0].unsent.has_value());
  EXPECT_TRUE(state.streaming.peek());
  // The retry uses the same socket: a failed write does not close the connection.
  ASSERT_EQ(socket->writes.size(), 2u);
  EXPECT_EQ(socket->writes[1].second, user_message("q"));
}

TEST_F(BridgeTest, TheTranscriptOffersRetryOnAnUnsentMessage) {
  mount();
  auto socket = service.open();
  user_sends("q");
  service.written(*socket, 0, false);
  app.settle();
  const auto* retry = app.by_role("button", "Retry");
  ASSERT_NE(retry, nullptr);
  EXPECT_NE(app.by_text("This message was not sent."), nullptr);
  app.click(retry);
  EXPECT_EQ(app.by_role("button", "Retry"), nullptr);
  EXPECT_TRUE(state.streaming.peek());
  ASSERT_EQ(socket->writes.size(), 2u);
  service.written(*socket, 1, true);
  service.frame(R"({"type":"token","text":"ok"})");
  app.settle();
  // The retried message kept its own turn, so there are two turns and not three.
  EXPECT_EQ(turns().size(), 2u);
}

TEST_F(BridgeTest, AMessageWaitingWhenTheConnectionIsLostGoesOutOnTheNextOne) {
  mount();
  auto socket = service.open();
  user_sends("q");
  // Because the write's result is unknown to the bridge, the message stays in the queue and goes
  // out again by itself. Had the write been reported as done, it would be marked unsent instead.
  service.end();  // before the write was reported
  app.settle();
  app.advance(milliseconds(3000));
  auto next = service.open();
  app.settle();
  ASSERT_EQ(next->writes.size(), 1u);
  EXPECT_EQ(next->writes[0].second, user_message("q"));
  EXPECT_FALSE(turns()[0].unsent.has_value());
}

// Covers the failures after which the link gives up for good. A message already waiting and one
// sent later both have to end up marked, since no connection will come to carry them.
TEST_F(BridgeTest, WhenTheLinkEndsEveryMessageHandedOverIsMarkedUnsentInsteadOfLost) {
  struct Case {
    const char* name;
    std::optional<api::CallResult<std::string>> base;
    bool invalid_address;
  };
  const std::vector<Case> cases = {
      {"the base call fails",
       api::CallResult<std::string>(std::unexpected(api::ServiceCallError::decoding("down"))),
       false},
      {"the base is empty", std::string(), false},
      {"the address is not a URI", std::string("wss://ok"), true},
  };
  for (const auto& c : cases) {
    // Fresh objects for each case, declared before the app so that they outlive its components.
    FakeService fake;
    fake.base = c.base;
    State s;
    TestApp local(component(host, HostProps{&fake, &s, Signal<bool>(true)}));
    auto waiting = append_turn(s.turns, ChatTurn::user("before"));
    s.streaming.set(true);
    s.sender.send(UserMessage{"before", std::nullopt, "quick"}, waiting);
    local.settle();
    if (c.invalid_address) {
      ASSERT_EQ(fake.attempts.size(), 1u) << c.name;
      fake.refuse(ConnectFailure::invalid_address);
      local.settle();
    } else {
      EXPECT_TRUE(fake.attempts.empty()) << c.name;
    }
    EXPECT_TRUE(waiting.peek()->unsent.has_value()) << c.name;
    EXPECT_FALSE(s.streaming.peek()) << c.name;

    auto later = append_turn(s.turns, ChatTurn::user("after"));
    s.streaming.set(true);
    s.sender.send(UserMessage{"after", std::nullopt, "quick"}, later);
    local.settle();
    EXPECT_TRUE(later.peek()->unsent.has_value()) << c.name;
    EXPECT_FALSE(s.streaming.peek()) << c.name;
    // More than three retry waits of 3000 ms, so an attempt made after the link ended would show
    // up here.
    local.advance(milliseconds(10000));
    EXPECT_EQ(fake.attempts.size(), c.invalid_address ? 1u : 0u) << c.name;
  }
}

// A message is never left "Sending…" for ever: it is marked not sent, with Retry, when the
// link does not connect, when the connection goes before the reply's first event, or when no
// event comes within the limit.
TEST_F(BridgeTest, AMessageWaitingThroughThreeFailedConnectAttemptsIsMarkedNotSent) {
  mount();
  user_sends("q");
  // The first two failures leave the message waiting and streaming on; the third in a row marks
  // it.
  for (int i = 1; i <= 2; ++i) {
    service.refuse();
    app.settle();
    EXPECT_FALSE(turns()[0].unsent.has_value()) << "attempt " << i;
    EXPECT_TRUE(state.streaming.peek());
    app.advance(milliseconds(kRetryWaitMs));
  }
  service.refuse();
  app.settle();
  ASSERT_TRUE(turns()[0].unsent.has_value());
  EXPECT_FALSE(state.streaming.peek());
  EXPECT_NE(app.by_role("button", "Retry"), nullptr);

  // The link keeps trying; the message goes out only when the user asks for it.
  app.advance(milliseconds(kRetryWaitMs));
  // Three refused attempts and the one after them: marking the message did not stop the
  // reconnecting.
  ASSERT_EQ(service.attempts.size(), 4u);
  auto socket = service.open();
  app.settle();
  EXPECT_TRUE(socket->writes.empty());
  app.click(app.by_role("button", "Retry"));
  ASSERT_EQ(socket->writes.size(), 1u);
  EXPECT_EQ(socket->writes[0].second, user_message("q"));
}

TEST_F(BridgeTest, AConnectionLostAfterTheWriteBeforeAnyEventMarksTheMessageNotSent) {
  mount();
  auto socket = service.open();
  user_sends("q");
  // This report is what sets the case apart from a loss in the middle of a write: the message has
  // left the queue, so it is marked rather than kept for the next connection.
  service.written(*socket, 0, true);
  service.end();
  app.settle();
  ASSERT_TRUE(turns()[0].unsent.has_value());
  EXPECT_FALSE(state.streaming.peek());
  EXPECT_EQ(turns().size(), 1u);
}

TEST_F(BridgeTest, NoEventWithinTheLimitMarksTheMessageNotSentAndALateReplyClearsTheMark) {
  mount();
  auto socket = service.open();
  user_sends("q");
  service.written(*socket, 0, true);
  app.settle();
  // One millisecond short of the limit nothing has changed; the next one sets the mark.
  app.advance(milliseconds(kReplyWaitMs - 1));
  EXPECT_FALSE(turns()[0].unsent.has_value());
  EXPECT_TRUE(state.streaming.peek());
  app.advance(milliseconds(1));
  ASSERT_TRUE(turns()[0].unsent.has_value());
  EXPECT_FALSE(state.streaming.peek());

  // A reply proves that the message arrived after all, so the mark goes and streaming comes back
  // on.
  service.frame(R"({"type":"token","text":"late"})");
  app.settle();
  EXPECT_FALSE(turns()[0].unsent.has_value());
  ASSERT_EQ(turns().size(), 2u);
  EXPECT_EQ(turns()[1].text, "late");
  EXPECT_TRUE(state.streaming.peek());
}

TEST_F(BridgeTest, ALinkStuckBeforeItConnectsMarksTheMessageNotSentAfterTheLimit) {
  service.base.reset();  // the address call never answers
  mount();
  user_sends("q");
  // The wait runs from the hand-over and not from the write, so it ends even though no socket was
  // ever asked for.
  app.advance(milliseconds(kReplyWaitMs));
  ASSERT_TRUE(turns()[0].unsent.has_value());
  EXPECT_FALSE(state.streaming.peek());
}

// A message handed over without a turn of its own has no mark to set or clear when its wait
// runs out while it is being written; the late reply is applied as any other.
TEST_F(BridgeTest, AMessageWithoutATurnWhoseWaitRunsOutWhileBeingWrittenTakesALateReply) {
  mount();
  auto socket = service.open();
  state.streaming.set(true);
  // The empty cell stands for a message without a turn, so the bridge has to check for one before
  // it marks anything.
  state.sender.send(UserMessage{"q", std::nullopt, "quick"}, {});
  app.settle();
  ASSERT_EQ(socket->writes.size(), 1u);
  app.advance(milliseconds(kReplyWaitMs));
  EXPECT_FALSE(state.streaming.peek());
  service.frame(R"({"type":"token","text":"late"})");
  app.settle();
  // Only the reply is there, as no user turn was added.
  ASSERT_EQ(turns().size(), 1u);
  EXPECT_EQ(turns()[0].text, "late");
}

// A message whose wait ran out while it was being written is already marked not sent; what
// becomes of the write afterwards must not send it twice nor mark it wrongly.
TEST_F(BridgeTest, AMessageExpiredWhileBeingWrittenWhoseWriteFailsKeepsThatMarkWhenAReplyArrives) {
  mount();
  auto socket = expire_while_writing();
  // The failed write settles that the service did not get this message, so the reply that follows
  // must belong to something else and may not clear the mark.
  service.written(*socket, 0, false);
  app.settle();
  service.frame(R"({"type":"token","text":"other"})");
  app.settle();
  ASSERT_TRUE(turns()[0].unsent.has_value());
  EXPECT_EQ(turns()[0].unsent->reason, "the message could not be written");
}

TEST_F(BridgeTest, AMessageExpiredWhileBeingWrittenIsNotWrittenAgainAfterAReconnect) {
  mount();
  expire_while_writing();
  // Without the expiry, a message lost in the middle of a write would go out again on the next
  // connection. Here the user already has a Retry button, so writing it again could send it twice.
  service.end();
  app.settle();
  app.advance(milliseconds(kRetryWaitMs));
  auto next = service.open();
  app.settle();
  EXPECT_TRUE(next->writes.empty()) << "the user may have sent it again already";
  EXPECT_TRUE(turns()[0].unsent.has_value());
  EXPECT_NE(app.by_role("button", "Retry"), nullptr);
}

TEST_F(BridgeTest, AMessageExpiredWhileBeingWrittenGetsNoSecondWaitOnceWritten) {
  mount();
  auto socket = expire_while_writing();
  service.frame(R"({"type":"token","text":"late"})");  // the reply begins after all
  // The report comes after the reply has begun. If it started a new wait, the pause below would
  // mark a message that is already being answered.
  service.written(*socket, 0, true);
  app.settle();
  EXPECT_FALSE(turns()[0].unsent.has_value());
  app.advance(milliseconds(kReplyWaitMs));  // a long pause inside the reply
  EXPECT_FALSE(turns()[0].unsent.has_value());
  EXPECT_TRUE(state.streaming.peek());
  ASSERT_EQ(turns().size(), 2u);
  EXPECT_TRUE(turns()[1].streaming);
}

TEST_F(BridgeTest, RemovingTheBridgeDropsTheSocketAndLeavesTheTurnsAsTheyAre) {
  mount();
  auto socket = service.open();
  user_sends("q");
  service.frame(R"({"type":"token","text":"a"})");
  app.settle();
  mounted.set(false);
  app.settle();
  EXPECT_TRUE(socket->dropped);
  // Removal is not a lost connection: the live reply is neither cut off nor given an error.
  EXPECT_TRUE(turns()[1].streaming);
  // Goes through the callback of the old request, which has to ignore it once the bridge is gone.
  service.frame(R"({"type":"token","text":"late"})");  // a frame already on its way
  app.settle();
  EXPECT_EQ(turns()[1].text, "a");
  app.advance(milliseconds(10000));
  EXPECT_EQ(service.attempts.size(), 1u);
}

// Plain ws: only to a loopback address, and an address that is not a URI ends the link.
TEST(LiveChatLink, RefusesPlainWsBeyondLoopbackAndTellsAnInvalidAddressApart) {
  struct Case {
    const char* url;
    ConnectFailure expected;
  };
  const std::vector<Case> cases = {
      {"ws://10.255.255.1:9/chat/conversations/c/ws", ConnectFailure::failed},
      {"ws://service.example/chat/conversations/c/ws", ConnectFailure::failed},
      {"http://127.0.0.1:9/chat/conversations/c/ws", ConnectFailure::failed},
      {"wss://[bad/chat/conversations/c/ws", ConnectFailure::invalid_address},
  };
  for (const auto& c : cases) {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<ConnectFailure> failure;
    bool opened = false;
    ChatConnectRequest request;
    request.url = c.url;
    request.subprotocols = {"tarno.session.v1", "t"};
    // Runs the task at once on whichever thread posts it, so the results below are guarded by the
    // mutex.
    request.post = [](Task task) { task(); };
    request.opened = [&](std::expected<std::shared_ptr<ChatSocket>, ConnectFailure> r) {
      std::lock_guard lock(mutex);
      opened = r.has_value();
      if (!r) failure = r.error();
      answered.notify_all();
    };
    request.text = [](std::string) {};
    request.written = [](std::uint64_t, bool) {};
    request.ended = [] {};
    ChatLinkServices::live().connect(std::move(request));
    // Taken only after connect() returns, because an answer given during that call locks the same
    // mutex.
    std::unique_lock lock(mutex);
    // The condition is tested before waiting, so an answer that came earlier is not missed. The 30
    // seconds only bound a connector that stays silent.
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(30), [&] {
      return failure || opened;
    })) << c.url;
    EXPECT_FALSE(opened) << c.url;
    EXPECT_EQ(failure, c.expected) << c.url;
  }
}

// The live connector against the local service: the runtime's WebSocket client, its frames
// brought to the UI thread.
TEST(LiveChatLink, AReplyFromTheLocalServiceStreamsIntoTheTurns) {
  auto started = test_service::Service::start();
  ASSERT_TRUE(started) << started.error();
  auto service = std::move(*started);
  // Has to be the token that the link offers below, or the service would not know it.
  service->sockets().admit_token("live-token");
  State s;
  struct LiveProps {
    State* state;
    ChatLinkServices services;
    // Compares the state alone; the services stay the same for the whole test.
    bool operator==(const LiveProps& o) const { return state == o.state; }
  };
  ChatLinkServices services = ChatLinkServices::live();
  // Replaces only the address and the token; the connector stays the live one. The port is known
  // only once the service has started.
  services.realtime_ws_url = [origin = "ws://127.0.0.1:" + std::to_string(service->port())] {
    return ready_future(api::CallResult<std::string>(origin));
  };
  services.token = [] { return api::SecretText("live-token"); };
  TestApp app(component(
      +[](Scope& cx, const LiveProps& p) {
        provide_context(cx, p.services);
        return ChatRealtimeBridge({"c-live",
                                   p.state->turns,
                                   p.state->online,
                                   p.state->streaming,
                                   p.state->title,
                                   {},
                                   component(
                                       +[](Scope& cx2, const LiveProps& q) {
                                         if (auto* sender = use_context<ChatSender>(cx2))
                                           q.state->sender = *sender;
                                         return fragment({});
                                       },
                                       p)});
      },
      LiveProps{&s, services}));
  // Here real time has to pass, so this sleeps in steps of 5 ms, up to 2000 times or about ten
  // seconds. Each settle() lets the UI thread handle what the socket has brought in.
  const auto wait = [&](auto done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      std::this_thread::sleep_for(milliseconds(5));
      app.settle();
    }
    return done();
  };
  auto cell = append_turn(s.turns, ChatTurn::user("hello live world"));
  s.streaming.set(true);
  // The text sent differs from the one in the turn, so the reply shows that the message is what
  // travels and not the turn.
  s.sender.send(UserMessage{"/title Live  ", std::nullopt, "quick"}, cell);
  ASSERT_TRUE(wait([&] { return !s.streaming.peek(); })) << "no completion";
  const auto values = turn_values(s.turns);
  ASSERT_EQ(values.size(), 2u);
  // The reply keeps its two trailing spaces, while the title made from the same text is trimmed.
  EXPECT_EQ(values[1].text, "Live  ");
  EXPECT_TRUE(values[1].request_id.has_value());
  EXPECT_EQ(s.title.peek(), "Live");

  // The service drops the socket mid-reply: the reply ends as "connection lost".
  s.streaming.set(true);
  // Sent without a turn of its own, so the last turn in the list is the reply.
  s.sender.send(UserMessage{"/drop", std::nullopt, "quick"}, {});
  ASSERT_TRUE(wait([&] { return !s.streaming.peek(); }));
  EXPECT_EQ(turn_values(s.turns).back().error, "connection lost");
  auto peer = service->sockets().accept_next(std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->offered_subprotocols(),
            (std::vector<std::string>{"tarno.session.v1", "live-token"}));
  EXPECT_EQ(peer->path(), "/chat/conversations/c-live/ws");
}

}  // namespace realtime_bridge_test
}  // namespace tarno::ui::chat::realtime
