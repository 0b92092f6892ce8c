/*
 * Drives the WebSocket client over real loopback connections and checks what both ends see. Most
 * tests use a service started by the fixture: they connect, take the server's end of the same
 * connection with accept_next, then act on one end and check the other. Failures come back as
 * values with a kind and a message, so the tests compare those instead of catching exceptions.
 * Checks inside coroutines are EXPECT macros, often followed by a guard, because a fatal ASSERT
 * cannot return from a coroutine; values that need an ASSERT are carried out and checked after
 * run.
 */
#include "runtime/websocket.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "holding_server.hpp"
#include "process_counts.hpp"
#include "run.hpp"
#include "runtime/detail/tls_context.hpp"
#include "runtime/timeout.hpp"
#include "runtime/tls.hpp"
#include "runtime/websocket_url.hpp"
#include "test_service/service.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;
using Kind = WebSocketError::Kind;
using MessageKind = WebSocketMessage::Kind;
using test_service::Service;

// Gives every test its own service, so scripted answers and accepted connections do not leak from
// one test to the next. Only the token tok-1 is admitted, and chat_options offers it by default.
class WebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Service::start();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use service
    // without checking it for null.
    ASSERT_TRUE(started.has_value()) << started.error();
    service = std::move(*started);
    service->sockets().admit_token("tok-1");
  }
  std::string url(std::string_view path) const {
    return "ws://127.0.0.1:" + std::to_string(service->port()) + std::string(path);
  }
  std::string tunnel() const { return url(test_service::kTunnelPath); }
  std::string chat(std::string_view conversation) const {
    return url("/chat/conversations/" + std::string(conversation) + "/ws");
  }
  static WebSocketOptions chat_options(std::string token = "tok-1") {
    // The session token travels as a second offered subprotocol, next to the name of the real one.
    // The server selects only the first, as the chat test shows.
    return WebSocketOptions{.subprotocols = {"tarno.session.v1", std::move(token)}};
  }
  std::unique_ptr<Service> service;
};

// Cancels `token` 50 ms from now, while the call under test waits.
void cancel_soon(TaskSet& tasks, CancellationToken token) {
  // The token is passed as a parameter because the lambda object is gone by the time its coroutine
  // resumes. Cancelling this copy also cancels the caller's token.
  tasks.spawn([](CancellationToken t) -> asio::awaitable<void> {
    co_await sleep_for(50ms);
    t.cancel();
  }(token));
}

// Folds every outcome into one string, so that a test can compare a frame in one step. An error or
// another kind of message turns into text that matches no expected frame and shows the cause in
// the failure output.
asio::awaitable<std::string> next_text(WebSocket& socket) {
  auto message = co_await socket.receive();
  if (!message) co_return "error: " + message.error().message;
  if (message->kind != MessageKind::text) co_return "not text";
  co_return message->data;
}

TEST_F(WebSocketTest, TheChatSocketNegotiatesItsSubProtocolAndStreamsTheReplyTokenByToken) {
  run([this]() -> asio::awaitable<void> {
    const auto options = chat_options();
    auto socket = co_await WebSocket::connect(chat("c1"), options);
    EXPECT_TRUE(socket.has_value()) << socket.error().message;
    EXPECT_EQ(socket->subprotocol(), "tarno.session.v1");
    // The service first tells a new chat whether the member's Station is online.
    EXPECT_EQ(co_await next_text(*socket), R"({"type":"runner_status","online":false})");
    // The two spaces before the last word are deliberate: the reply is cut after each run of
    // spaces, giving "hello ", "big  " and "world", and the pieces joined together are the
    // question again.
    const std::string question = "hello big  world";
    EXPECT_TRUE(co_await socket->send_text(question));
    std::vector<std::string> reply;
    for (int i = 0; i < 3; ++i) reply.push_back(co_await next_text(*socket));
    EXPECT_EQ(reply, (std::vector<std::string>{R"({"type":"token","text":"hello "})",
                                               R"({"type":"token","text":"big  "})",
                                               R"({"type":"token","text":"world"})"}));
    const auto done = co_await next_text(*socket);
    // Only the start of the closing frame is compared; the rest of it is left open.
    EXPECT_TRUE(done.starts_with(R"({"type":"done",)")) << done;

    // From here the conversation sends the given pieces as they stand, without the JSON wrapper of
    // the echoed reply.
    service->sockets().script_chat_reply("c1", {"scripted", " answer"});
    const std::string again = "again";
    co_await socket->send_text(again);
    const auto first = co_await next_text(*socket);
    const auto second = co_await next_text(*socket);
    EXPECT_EQ(first, "scripted");
    EXPECT_EQ(second, " answer");
  }());
  // The service keeps the connection until it is asked for, so its server end can still be taken
  // after the client's coroutine has finished.
  auto peer = service->sockets().accept_next(std::chrono::seconds(1));
  ASSERT_TRUE(peer);
  // The order matters: the protocol name comes first, then the token.
  EXPECT_EQ(peer->offered_subprotocols(), (std::vector<std::string>{"tarno.session.v1", "tok-1"}));
}

TEST_F(WebSocketTest, AnUnknownSessionTokenIsRefusedAtTheUpgrade) {
  run([this]() -> asio::awaitable<void> {
    const auto options = chat_options("forged");
    auto socket = co_await WebSocket::connect(chat("c1"), options);
    EXPECT_FALSE(socket.has_value());
    if (!socket) {
      EXPECT_EQ(socket.error().kind, Kind::handshake);
      // The status of the refused upgrade must appear in the message, so that a rejected token can
      // be told from other handshake failures.
      EXPECT_NE(socket.error().message.find("HTTP 401"), std::string::npos)
          << socket.error().message;
    }
  }());
}

TEST_F(WebSocketTest, TheIncomingMessageLimitIsEnforcedWithAClearError) {
  struct Case {
    std::optional<std::size_t> limit;  // none: the default
    std::size_t sent;
    bool accepted;
  };
  // The limit is inclusive. Each pair sends a message of exactly the limit and then one byte more,
  // once with the default and once with a limit of 1024 bytes.
  const std::vector<Case> cases = {
      {std::nullopt, kDefaultMaxMessageBytes, true},
      {std::nullopt, kDefaultMaxMessageBytes + 1, false},
      {1024, 1024, true},
      {1024, 1025, false},
  };
  for (const auto& c : cases) {
    run([&]() -> asio::awaitable<void> {
      WebSocketOptions options;
      // Without a limit in the case the option is left untouched, so the default itself is tested.
      if (c.limit) options.max_message_bytes = *c.limit;
      auto socket = co_await WebSocket::connect(tunnel(), options);
      auto peer = service->sockets().accept_next();
      peer->send_oversized(c.sent);
      auto message = co_await socket->receive();
      EXPECT_EQ(message.has_value(), c.accepted) << c.sent;
      if (c.accepted) {
        EXPECT_EQ(message->data.size(), c.sent);
      } else {
        EXPECT_EQ(message.error().kind, Kind::message_too_big);
        // The message must name the limit in force, not the size received: sending 1025 bytes
        // against 1024 has to report a limit of 1024 bytes.
        const auto limit = std::to_string(c.limit.value_or(kDefaultMaxMessageBytes));
        EXPECT_NE(message.error().message.find("exceeded the limit of " + limit + " bytes"),
                  std::string::npos)
            << message.error().message;
        EXPECT_TRUE(peer->wait_ended()) << "the connection must be closed";
      }
    }());
  }
}

TEST_F(WebSocketTest, MessagesHeldByTheConsumerStopTheReaderAtTheByteBudget) {
  run([this]() -> asio::awaitable<void> {
    WebSocketOptions options;
    // The limit for a single message is larger than anything sent here, so only the budget for
    // held bytes can stop the reader.
    options.max_message_bytes = 8 * 1024 * 1024;
    options.max_held_bytes = 4 * 1024 * 1024;
    auto socket = co_await WebSocket::connect(tunnel(), options);
    auto peer = service->sockets().accept_next();
    // A message spanning many reads comes out whole.
    std::string first(3 * 1024 * 1024 - 17, 'a');
    // Marks one byte in every 4093 with a letter from b to h, so a piece that was lost, repeated
    // or shifted shows up in the comparison. The odd size and step keep the marks from lining up
    // with buffers of a round size.
    for (std::size_t i = 0; i < first.size(); i += 4093) first[i] = static_cast<char>('b' + i % 7);
    peer->send(first);
    // Eight messages of 1 MiB are twice the budget of 4 MiB, so the reader cannot take them all in
    // while the first message is held.
    for (int i = 0; i < 8; ++i) peer->send_oversized(1024 * 1024);
    std::vector<WebSocketMessage> kept;
    auto message = co_await socket->receive();
    EXPECT_TRUE(message && message->data == first);
    if (!message) co_return;
    // Moving the message into kept keeps it alive, and its bytes go on counting against the
    // budget.
    kept.push_back(std::move(*message));
    // With 3 MiB held by the consumer, one more message of 1 MiB fits, and then nothing more
    // is read, however long the consumer waits.
    message = co_await socket->receive();
    EXPECT_TRUE(message && message->data.size() == 1024 * 1024);
    if (!message) co_return;
    kept.push_back(std::move(*message));
    // The consumer now holds 17 bytes less than 4 MiB, so another message of 1 MiB does not fit
    // and this receive must run into its limit.
    auto blocked = co_await with_timeout(300ms, socket->receive());
    EXPECT_FALSE(blocked.has_value()) << "read past the byte budget";
    // Dropping what it holds lets the reader go on, and every message arrives.
    kept.clear();
    // Counting starts at 1 because one of the eight messages was received above. Seven remain,
    // which also proves that the receive that timed out took none with it.
    for (int i = 1; i < 8; ++i) {
      auto next = co_await with_timeout(5s, socket->receive());
      EXPECT_TRUE(next && *next && (*next)->data.size() == 1024 * 1024) << i;
    }
  }());
}

TEST(WebSocketUrl, PlainWsIsRefusedBeforeConnectingUnlessTheHostIsALoopbackAddress) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:8080/chat", true},
      {"ws://127.5.6.7/", true},
      {"ws://[::1]:9000/x?y=1", true},
      {"wss://service.example/chat", true},
      {"ws://10.255.255.1:9/", false},
      {"ws://service.example/", false},
      {"ws://localhost:8080/", false},
      {"ws://[::2]/", false},
      {"ws://128.0.0.1/", false},
      {"http://127.0.0.1/", false},
      {"wss://user@service.example/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_websocket_url(c.url).has_value(), c.allowed) << c.url;

  const auto parsed = parse_websocket_url("ws://[::1]:9000/x?y=1");
  // The brackets of an IPv6 address are removed from the host but kept, together with the port, in
  // the header value.
  EXPECT_EQ(parsed->host, "::1");
  EXPECT_EQ(parsed->host_header, "[::1]:9000");
  EXPECT_EQ(parsed->target, "/x?y=1");
  // A URL without a path still needs a request target, so it becomes a single slash.
  EXPECT_EQ(parse_websocket_url("wss://service.example")->target, "/");

  // An unroutable address would hang or time out if anything were tried.
  run([]() -> asio::awaitable<void> {
    const auto start = Clock::now();
    auto socket = co_await WebSocket::connect("ws://10.255.255.1:9/");
    EXPECT_FALSE(socket.has_value());
    if (!socket) {
      // The kind shows that the URL itself was turned down, as opposed to a connection that was
      // tried and failed.
      EXPECT_EQ(socket.error().kind, Kind::refused_url);
      EXPECT_NE(socket.error().message.find("loopback"), std::string::npos);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }());
}

TEST_F(WebSocketTest, CloseCodesTravelBothWaysAndANewConnectionFollows) {
  // What the coroutine saw, checked outside it (g++ 12 mishandles literals in coroutines).
  std::optional<WebSocketMessage> server_close;
  // Collects how each of the two connections ended, first the one closed by the client and then
  // the one closed by the server.
  std::vector<Kind> after_close;
  std::optional<std::string> first_frame;
  bool reconnected = false;
  run([&]() -> asio::awaitable<void> {
    const std::string hello = R"({"type":"hello"})";
    auto first = co_await WebSocket::connect(tunnel());
    auto peer = service->sockets().accept_next();
    co_await first->close(4000, "going");
    // The peer's answering close, if it arrives before the end, then the end.
    auto answer = co_await first->receive();
    // If the first receive gave the peer's close message, a second one is needed to reach the end.
    // If it already gave the end, reading again is skipped; either way answer holds an error
    // afterwards.
    if (answer) answer = co_await first->receive();
    after_close.push_back(answer.error().kind);
    EXPECT_TRUE(peer->wait_ended());
    EXPECT_EQ(peer->client_close_code(), 4000);

    auto second = co_await WebSocket::connect(tunnel());
    reconnected = second.has_value();
    // The first connection's peer has already been taken, so this call yields the peer of the
    // second one.
    auto next_peer = service->sockets().accept_next();
    co_await second->send_text(hello);
    first_frame = next_peer->next_frame();
    next_peer->close(4001, "go away");
    auto closing = co_await second->receive();
    // A close from the server is delivered as a message with its code and reason; only the receive
    // after it reports the end.
    if (closing) server_close = *closing;
    after_close.push_back((co_await second->receive()).error().kind);
  }());
  EXPECT_EQ(after_close, (std::vector<Kind>{Kind::closed, Kind::closed}));
  EXPECT_TRUE(reconnected);
  EXPECT_EQ(first_frame, R"({"type":"hello"})");
  ASSERT_TRUE(server_close.has_value());
  EXPECT_EQ(server_close->kind, MessageKind::close);
  EXPECT_EQ(server_close->close_code, 4001);
  EXPECT_EQ(server_close->data, "go away");
}

TEST_F(WebSocketTest, ADroppedConnectionEndsTheStreamWithoutACloseMessage) {
  run([this]() -> asio::awaitable<void> {
    auto socket = co_await WebSocket::connect(tunnel());
    auto peer = service->sockets().accept_next();
    peer->send("one");
    peer->drop();
    // Data sent before the drop must still be delivered, and only the next receive fails.
    EXPECT_EQ(co_await next_text(*socket), "one");
    auto end = co_await socket->receive();
    EXPECT_FALSE(end.has_value());
    // A broken connection may be reported as either kind, but never as a close message, since the
    // server sent no close frame.
    EXPECT_TRUE(!end && (end.error().kind == Kind::io || end.error().kind == Kind::closed));
  }());
}

// A server that sends its close frame, or a frame that fails the connection, and then holds the
// connection open: the client answers with its own close frame, the connection ends within a
// moment (the client does not wait for the server to end it), and the stream ends as it does for
// a closed connection.
TEST(WebSocketHeldByTheServer, TheConnectionEndsAfterACloseOrAFrameThatFailsIt) {
  // The first byte of a frame: the top bit marks it as final and the low four bits hold the
  // opcode. RSV1 may be set only when an extension that uses it was negotiated.
  constexpr std::uint8_t kClose = 0x88, kText = 0x81, kRsv1 = 0x40;
  struct Case {
    const char* name;
    std::string bytes;
    std::uint16_t answer;        // the code of the client's close frame
    bool close_message = false;  // the stream has the server's close message before its end
  };
  const std::string bye = close_payload(1000, "bye");
  // Taken before the first server starts, so that the check at the end covers threads and
  // descriptors left over by all the cases together.
  const auto before = process_counts();
  for (const auto& c : {
           // The client echoes 1000 for a proper close and answers 1002 for a breach of the
           // protocol. A close code takes two bytes, so one byte is too short; 1005 must not be
           // sent in a frame; a server must not mask its frames. Text that is not UTF-8 gets 1007
           // instead.
           Case{"a close frame", server_frame(kClose, bye), 1000, true},
           Case{"a close frame of one byte", server_frame(kClose, "\x03"), 1002},
           Case{"close code 1005", server_frame(kClose, close_payload(1005)), 1002},
           Case{"a masked text frame", server_frame(kText, "{}", true), 1002},
           Case{"a text frame with RSV1", server_frame(kText | kRsv1, "{}"), 1002},
           Case{"text not UTF-8", server_frame(kText, "\xff\xfe"), 1007},
       }) {
    SCOPED_TRACE(c.name);
    HoldingServer server(c.bytes);
    std::optional<WebSocketMessage> close;
    // Has three outcomes: empty if the stream gave yet another message, TimedOut if the guard ran
    // out, and otherwise the error that ended the stream.
    std::optional<std::expected<WebSocketError, TimedOut>> end;
    run([&]() -> asio::awaitable<void> {
      const auto url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/held";
      auto socket = co_await WebSocket::connect(url);
      EXPECT_TRUE(socket.has_value()) << socket.error().message;
      if (!socket) co_return;
      // A guard against a hung test, longer than the server holds on.
      auto next = co_await with_timeout(20s, socket->receive());
      // Only a proper close is passed on as a message. It is set aside and the stream read once
      // more, so that next holds the end in every case.
      if (next && *next && (*next)->kind == MessageKind::close) {
        close = **next;
        next = co_await with_timeout(20s, socket->receive());
      }
      if (!next)
        end = std::unexpected(TimedOut{});
      else if (!*next)
        end = (*next).error();
    }());
    // Called after the client's coroutine is over; the result tells whether the client ended the
    // connection and which bytes it sent.
    const auto held = server.finish();
    EXPECT_TRUE(held.client_ended) << "the client held the connection while the server did";
    EXPECT_EQ(client_close_code(held.received), c.answer);
    EXPECT_EQ(close.has_value(), c.close_message);
    if (close) {
      EXPECT_EQ(close->close_code, 1000);
      EXPECT_EQ(close->data, "bye");
    }
    // Each ASSERT guards the dereference that follows, and both can stand here because this is
    // outside the coroutine.
    ASSERT_TRUE(end.has_value()) << "the stream went on past the frame";
    ASSERT_TRUE(end->has_value()) << "the stream did not end while the server held on";
    EXPECT_TRUE((*end)->kind == Kind::closed || (*end)->kind == Kind::io) << (*end)->message;
  }
  ProcessCounts now;
  // Taking the smaller count away keeps the printed difference from going below zero: 9 now
  // against 7 before prints 2, while 5 against 7 prints 0.
  EXPECT_TRUE(counts_back_to(before, now))
      << now.threads - std::min(now.threads, before.threads) << " threads and "
      << now.descriptors - std::min(now.descriptors, before.descriptors) << " descriptors more";
}

TEST_F(WebSocketTest, AReceiveCanBeRacedWithoutLosingTheConnectionOrAMessage) {
  run([this]() -> asio::awaitable<void> {
    auto socket = co_await WebSocket::connect(tunnel());
    auto peer = service->sockets().accept_next();
    // Each of these receives is cancelled by its limit while it waits. The socket must stay usable
    // and the next frame must reach the next receive.
    for (int i = 0; i < 3; ++i)
      EXPECT_FALSE((co_await with_timeout(10ms, socket->receive())).has_value());
    peer->send_malformed();
    const auto frame = co_await next_text(*socket);
    // The frame is broken off as JSON but valid as WebSocket text, and the client does not look
    // inside.
    EXPECT_EQ(frame, R"({"protocol":2,)") << "frames are passed on as they are";
    EXPECT_TRUE(co_await socket->ping("p"));
    // The pong comes out of receive like any other message and carries the payload of the ping.
    auto pong = co_await socket->receive();
    EXPECT_TRUE(pong && pong->kind == MessageKind::pong && pong->data == "p");
  }());
}

TEST_F(WebSocketTest, ConnectTimesOutWhenTheUpgradeIsNeverAnsweredAndCanBeCancelled) {
  test_service::Answer stall;
  stall.stall = true;
  // One stalled answer is queued for each of the first two connects below. The third finds none
  // left and is upgraded normally.
  service->script(std::string(test_service::kTunnelPath), stall);
  service->script(std::string(test_service::kTunnelPath), stall);
  run([this]() -> asio::awaitable<void> {
    // (g++ 12 destroys class temporaries of a co_await expression twice: options are named.)
    WebSocketOptions short_limit;
    short_limit.connect_timeout = std::chrono::milliseconds(200);
    auto timed = co_await WebSocket::connect(tunnel(), short_limit);
    EXPECT_EQ(timed.error().kind, Kind::timeout);

    CancellationToken token;
    TaskSet tasks(co_await asio::this_coro::executor);
    // The cancellation is started before the connect, because the coroutine is suspended in the
    // connect from then on.
    cancel_soon(tasks, token);
    WebSocketOptions cancellable;
    cancellable.cancel = token;
    auto cancelled = co_await WebSocket::connect(tunnel(), cancellable);
    EXPECT_EQ(cancelled.error().kind, Kind::cancelled);

    WebSocketOptions long_limit;
    long_limit.connect_timeout = std::chrono::seconds(10);
    auto fine = co_await WebSocket::connect(tunnel(), long_limit);
    EXPECT_TRUE(fine.has_value()) << "the time limit ends with the connect";
  }());
}

// A name lookup that stalls until released (or five seconds pass), then finds the loopback.
class StallingLookup {
 public:
  NameResolver resolver() const {
    // Captures the shared state and not this, because a lookup can still be running after the
    // StallingLookup itself has been destroyed.
    return [state = state_](const std::string&) -> std::expected<std::vector<std::string>, std::string> {
      std::unique_lock lock(state->mutex);
      ++state->entered;
      state->changed.notify_all();
      // The wait gives up the mutex, so entered, answered and release can be called meanwhile. The
      // predicate also covers a release that came before the lookup started.
      state->changed.wait_for(lock, 5s, [&] { return state->released; });
      state->answered = true;
      return std::vector<std::string>{"127.0.0.1"};
    };
  }
  // Whether the lookup has answered. It answers only when released or after 5 s, so a call that
  // ended with it unanswered did not wait for it (on a busy machine the pool may not even have
  // started it yet).
  bool answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answered;
  }
  int entered() const {
    std::lock_guard lock(state_->mutex);
    return state_->entered;
  }
  void release() const {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  // Lets a lookup that is still stalled finish at once, instead of keeping its thread for the rest
  // of the five seconds.
  ~StallingLookup() { release(); }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;
    bool answered = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The connect's limit and its cancellation reach a name lookup that does not answer: the call
// ends while the lookup still stalls, and no connection is made after it.
TEST_F(WebSocketTest, ASlowNameLookupIsBoundedByTheLimitAndTheCancellation) {
  run([this]() -> asio::awaitable<void> {
    StallingLookup timed_lookup;
    WebSocketOptions short_limit;
    short_limit.connect_timeout = std::chrono::milliseconds(200);
    // The resolver is asked even though the URL holds a literal address, so the stall takes effect
    // for the tunnel's URL as well.
    short_limit.resolver = timed_lookup.resolver();
    auto timed = co_await WebSocket::connect(tunnel(), short_limit);
    EXPECT_FALSE(timed.has_value());
    if (!timed) {
      EXPECT_EQ(timed.error().kind, Kind::timeout) << timed.error().message;
    }
    // Has to be checked while timed_lookup is alive, because its destructor releases the lookup,
    // which then answers.
    EXPECT_FALSE(timed_lookup.answered()) << "the connect waited for the lookup";

    StallingLookup cancelled_lookup;
    CancellationToken token;
    TaskSet tasks(co_await asio::this_coro::executor);
    cancel_soon(tasks, token);
    WebSocketOptions cancellable;
    cancellable.cancel = token;
    cancellable.resolver = cancelled_lookup.resolver();
    auto cancelled = co_await WebSocket::connect(tunnel(), cancellable);
    EXPECT_FALSE(cancelled.has_value());
    if (!cancelled) {
      EXPECT_EQ(cancelled.error().kind, Kind::cancelled) << cancelled.error().message;
    }
    EXPECT_FALSE(cancelled_lookup.answered()) << "the connect waited for the lookup";
  }());
  // Neither made a connection once its lookup answered.
  EXPECT_FALSE(service->sockets().accept_next(300ms));
}

// Connects that share their lookups (a link's) look a host up once at a time: a connect that
// finds the lookup of its host under way, begun by one that gave up, waits for that answer;
// one of another host fails at once meanwhile.
TEST_F(WebSocketTest, ConnectsSharingTheirLookupsStartNoSecondOneMeanwhile) {
  run([this]() -> asio::awaitable<void> {
    StallingLookup lookup;
    WebSocketOptions options;
    options.resolver = lookup.resolver();
    // Options copied or reused with this pointer share one record of the lookups under way; all
    // three connects below use it.
    options.lookups = std::make_shared<NameLookups>();
    options.connect_timeout = std::chrono::milliseconds(200);
    // Gives up after 200 ms and leaves its lookup running, which is the state the next two
    // connects meet.
    auto gave_up = co_await WebSocket::connect(tunnel(), options);
    EXPECT_FALSE(gave_up.has_value());

    auto other_host = tunnel();
    other_host.replace(other_host.find("127.0.0.1"), 9, "127.0.0.2");
    auto other = co_await WebSocket::connect(other_host, options);
    EXPECT_FALSE(other.has_value());
    if (!other) {
      EXPECT_EQ(other.error().message,
                "cannot resolve 127.0.0.2: a lookup of another host is under way");
    }

    // The longer limit lets this connect outlast the release, which comes after 100 ms.
    options.connect_timeout = std::chrono::seconds(10);
    TaskSet tasks(co_await asio::this_coro::executor);
    // Taking the lookup by reference is sound because it is declared before tasks and therefore
    // outlives the set.
    tasks.spawn([](const StallingLookup& l) -> asio::awaitable<void> {
      co_await sleep_for(100ms);
      l.release();
    }(lookup));
    auto joined = co_await WebSocket::connect(tunnel(), options);
    EXPECT_TRUE(joined.has_value()) << (joined ? "" : joined.error().message);
    // Three connects led to a single call of the resolver: the second was refused without one, and
    // the third used the answer of the first.
    EXPECT_EQ(lookup.entered(), 1);
  }());
}

TEST_F(WebSocketTest, AWriteTimesOutWhenThePeerStopsReading) {
  run([this]() -> asio::awaitable<void> {
    auto socket = co_await WebSocket::connect(tunnel());
    auto peer = service->sockets().accept_next();
    peer->stall();
    // Gives the stall time to take effect before the writing starts.
    co_await sleep_for(20ms);
    // Each chunk is 1 MiB. The first writes can succeed by filling the socket buffers, so the loop
    // goes on until one has to wait; 512 rounds bound it if none ever fails.
    const std::string chunk(1 << 20, 'y');
    SendOptions limit;
    // The limit applies to each send by itself and not to the whole loop.
    limit.timeout = std::chrono::milliseconds(300);
    std::optional<WebSocketError> failure;
    for (int i = 0; i < 512 && !failure; ++i) {
      auto sent = co_await socket->send_text(chunk, limit);
      if (!sent) failure = sent.error();
    }
    EXPECT_TRUE(failure.has_value());
    if (failure) {
      EXPECT_EQ(failure->kind, Kind::timeout) << failure->message;
    }
    const std::string more = "more";
    // A write that was cut off can leave part of a frame on the wire, so no later message may
    // follow it, not even a short one.
    EXPECT_FALSE(co_await socket->send_text(more)) << "the connection is broken off";
  }());
}

TEST_F(WebSocketTest, TlsUsesOneContextWithTls12AndPeerVerification) {
  install_tls_context();
  auto* context = detail::tls_context().native_handle();
  EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
  EXPECT_TRUE(SSL_CTX_get_verify_mode(context) & SSL_VERIFY_PEER);
  // Two calls must give the same object: the context is shared, not built anew for each
  // connection.
  EXPECT_EQ(&detail::tls_context(), &detail::tls_context());
  // A server that does not speak TLS fails the TLS handshake, not later.
  run([this]() -> asio::awaitable<void> {
    // The service speaks plain HTTP on this port, so its side of the TLS handshake never comes and
    // the error must be of the TLS kind.
    auto socket = co_await WebSocket::connect("wss://127.0.0.1:" + std::to_string(service->port()) +
                                              "/chat/runners/connect");
    EXPECT_FALSE(socket.has_value());
    if (!socket) {
      EXPECT_EQ(socket.error().kind, Kind::tls) << socket.error().message;
    }
  }());
}

}  // namespace
}  // namespace tarno::runtime
