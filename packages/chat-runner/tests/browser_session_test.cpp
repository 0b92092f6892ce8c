/*
 * Checks a browser session from its lowest layer up: reading one response line, launching the
 * boundary helper and verifying its proof, then starting, commanding and shutting down a whole
 * session. FakeBoundary plays the helper; tests set its behaviour through settings, call
 * write_settings before starting it, and afterwards inspect the commands it recorded. Coroutines
 * run to completion through run_async. Time limits are chosen well apart from the fake's delays,
 * so the outcome shows whether a time-out, a cancellation or a reply came first.
 */
#include "chat_runner/providers/browser_session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>

#include "async_run.hpp"
#include "chat_runner/providers/browser_boundary_launch.hpp"
#include "fake_browser_boundary.hpp"
#include "json/value_tree.hpp"
#include "runtime/time.hpp"

namespace tarno::chat_runner::providers {
namespace {

namespace asio = boost::asio;
using testing::FakeBoundary;
using SessionResult = std::expected<std::shared_ptr<BrowserSession>, ProviderError>;

// The debug text holds kind and message together, as in Execution("..."), so one string comparison
// checks both.
std::string outcome_of(const ProviderError& error) {
  return error.debug();
}

// Hands out `text` in pieces of at most `piece` bytes, then ends (or fails, when `fail`).
struct ScriptedStream {
  std::string text;
  // Small pieces make a line span several reads: "abc\nrest" arrives as "abc", "\nre" and "st".
  std::size_t piece = 3;
  bool fail = false;
  std::size_t offset = 0;
  // Total bytes handed out. It lets a test see how far the reader went, which the returned line
  // does not reveal.
  std::size_t consumed = 0;
};

// Takes the stream by reference so that the caller can look at its counters after the read.
std::expected<std::string, ProviderError> read_line_from(ScriptedStream& stream,
                                                         std::size_t largest) {
  const ReadSome read = [&stream](std::span<char> into) -> asio::awaitable<std::size_t> {
    // Zero bytes signals the end of the stream; an exception stands for a transport failure. The
    // reader reports the two differently.
    if (stream.offset == stream.text.size()) {
      if (stream.fail) throw std::runtime_error("broken");
      co_return 0;
    }
    // The reader's buffer is one of the three bounds, so a reader that asks for less gets less.
    // The check on consumed depends on this.
    const auto n = std::min({into.size(), stream.piece, stream.text.size() - stream.offset});
    std::copy_n(stream.text.data() + stream.offset, n, into.data());
    stream.offset += n;
    stream.consumed += n;
    co_return n;
  };
  return testing::run_async(read_response_line(read, largest));
}

// The line feed counts towards the cap: with a cap of 10, nine letters and a line feed fit, ten
// and a line feed do not. A stream that ends without a line feed gives the cap message too, even
// when it is empty.
TEST(BrowserResponseLine, CapsAndEnds) {
  const std::string cap = R"(Execution("browser response exceeded its local size cap"))";
  const struct {
    std::string text;
    std::size_t largest;
    bool fail;
    std::string expected;
  } cases[] = {
      {"abc\nrest", 8, false, "abc"},
      {std::string(9, 'x') + "\n", 10, false, std::string(9, 'x')},  // exactly the cap
      {std::string(10, 'x') + "\n", 10, false, cap},                 // one byte over
      {"abc", 10, false, cap},                                       // no line feed
      {"", 10, false, cap},                                          // nothing at all
      {"ab", 10, true, R"(Execution("browser response transport failed"))"},
  };
  for (const auto& c : cases) {
    ScriptedStream stream{c.text, 3, c.fail};
    const auto line = read_line_from(stream, c.largest);
    EXPECT_EQ(line ? *line : outcome_of(line.error()), c.expected) << c.text;
  }
  // A stream that never ends is not read past the cap and one more byte.
  ScriptedStream endless{std::string(100'000, 'x'), 8192};
  EXPECT_FALSE(read_line_from(endless, 65'536).has_value());
  // Eight pieces of 8192 bytes fill the cap of 65,536, after which a single extra byte is allowed.
  // A reader that kept asking for full pieces would reach 73,728.
  EXPECT_LE(endless.consumed, 65'537u);
}

// Runs launch_browser_boundary on its own, without a session, so each refusal can be traced to the
// proof step.
class BrowserBoundaryLaunch : public ::testing::Test {
 protected:
  // A request for the fake, launched with the stand-in's proof time-out unless one is given.
  std::expected<std::string, ProviderError> launch(
      std::chrono::milliseconds timeout = FakeBoundary::kStartupLimit,
      runtime::CancellationToken token = {}) {
    // The broker is verified first because the launch takes the verified form, and the request
    // repeats its manifest hash.
    const auto broker = verify_broker(*fake.policy.broker).value();
    BrowserBoundaryRequest request;
    request.passage_id = core::PassageId::new_v4();
    request.session_name = "tarno-passage-test";
    request.session_auth = "auth";
    // Digest of the same text as session_auth, so the two fields of the request agree.
    request.session_auth_hash = core::ContentHash::digest("auth");
    request.nonce = "nonce";
    // These tests go no further than the proof, so a folder that does not exist is enough.
    request.control_socket_dir = "/nonexistent";
    request.runtime_manifest_hash = broker.runtime_manifest_hash;
    request.session_name += std::string(padding, 'x');
    // The values are passed as parameters because a coroutine frame keeps its own copies of them;
    // captures would live in the temporary lambda object instead.
    return testing::run_async([](VerifiedBrowserBroker b, BrowserBoundaryRequest r,
                                 runtime::CancellationToken t, std::chrono::milliseconds limit)
                                  -> asio::awaitable<std::expected<std::string, ProviderError>> {
      auto launched = co_await launch_browser_boundary(b, r, t, limit);
      if (!launched) co_return std::unexpected(launched.error());
      // Nothing more is wanted once the proof has been accepted, so the helper is killed rather
      // than left running.
      launched->helper.kill();
      co_return std::string("ok");
    }(broker, request, token, timeout));
  }

  FakeBoundary fake;
  // Extra bytes for the session name, used to push a request over its size limit.
  std::size_t padding = 0;
};

// A helper that exits right after a good proof still counts as launched here; noticing the exit is
// left to the session start, tested further down. A bad signature has its own message, while a
// wrong hash and a stale proof share one.
TEST_F(BrowserBoundaryLaunch, ProofRefusals) {
  const std::string contract =
      R"(Unavailable("browser boundary did not prove the complete native containment contract"))";
  const struct {
    const char* mode;
    std::string expected;
  } cases[] = {
      {"exit-after-proof", "ok"},
      {"bad-signature", R"(Unavailable("browser boundary signature is not trusted"))"},
      {"wrong-request-hash", contract},
      {"stale-proof", contract},
  };
  for (const auto& c : cases) {
    fake.settings["mode"] = c.mode;
    // Has to come before the launch, so that the helper starts with this row's mode.
    fake.write_settings();
    const auto launched = launch();
    EXPECT_EQ(launched ? *launched : outcome_of(launched.error()), c.expected) << c.mode;
  }
}

TEST_F(BrowserBoundaryLaunch, SilenceTimesOutAndCancellationWinsAtOnce) {
  fake.settings["mode"] = "no-proof";
  fake.write_settings();
  EXPECT_EQ(outcome_of(launch(std::chrono::milliseconds(300)).error()),
            R"(Unavailable("browser boundary proof timed out"))");
  runtime::CancellationToken cancelled;
  cancelled.cancel();
  const auto started = runtime::Clock::now();
  // The limit of 8 seconds lies above the 5 allowed below, so finishing in time shows that the
  // cancelled token ended the wait and not the time-out.
  EXPECT_EQ(outcome_of(launch(std::chrono::milliseconds(8000), cancelled).error()), "Cancelled");
  EXPECT_LT(runtime::Clock::now() - started, std::chrono::seconds(5));
}

TEST_F(BrowserBoundaryLaunch, AnOversizedRequestIsRefusedBeforeTheHelperStarts) {
  // Adds 70,000 bytes to the request through its session name. The expected kind is
  // InvalidConfiguration, unlike the Unavailable of a helper that started and failed its proof.
  padding = 70'000;
  EXPECT_EQ(outcome_of(launch().error()),
            R"(InvalidConfiguration("browser boundary request exceeds its local limit"))");
}

// Public: the coroutines of the tests reach into the fixture.
class BrowserSessionTest : public ::testing::Test {
 public:
  // Starts a session with a token that is never cancelled, for tests that need just the result and
  // send no commands themselves.
  SessionResult start(bool probe = false) {
    return testing::run_async(BrowserSession::start(fake.policy, passage, probe,
                                                    runtime::CancellationToken(), fake.hooks()));
  }

  FakeBoundary fake;
  core::PassageId passage = core::PassageId::new_v4();
};

// Follows one probe session from start to shutdown, then checks the recorded commands by position,
// because their order matters.
TEST_F(BrowserSessionTest, StartLaunchesTheBrowserAndRoutesOnlyTheApprovedHosts) {
  testing::run_async([](BrowserSessionTest& t) -> asio::awaitable<void> {
    auto started = co_await BrowserSession::start(t.fake.policy, t.passage, true,
                                                  runtime::CancellationToken(), t.fake.hooks());
    // ASSERT macros use a plain return, which a coroutine does not allow, so failures are recorded
    // and left with co_return.
    if (!started) {
      ADD_FAILURE() << started.error();
      co_return;
    }
    auto& session = **started;
    EXPECT_TRUE(session.session_name().starts_with("tarno-probe-" + simple_id(t.passage) + "-"));
    // Adds up to 67: "tarno-" and "probe-" take 6 each, the passage id 32, the hyphen 1 and the
    // suffix 22.
    EXPECT_EQ(session.session_name().size(), 6 + 6 + 32 + 1 + 22u);
    EXPECT_TRUE(std::filesystem::is_directory(session.root_dir() / "profile"));
    // Kept as a copy for the check after shutdown, which must have removed the folder.
    const auto root = session.root_dir();
    co_await session.shutdown();
    EXPECT_FALSE(std::filesystem::exists(root));
  }(*this));

  // Read after shutdown, so the close command is included: launch, deny all, allow one host,
  // close.
  const auto envelopes = fake.commands();
  ASSERT_EQ(envelopes.size(), 4u);
  const auto& launch = envelopes[0].at("command");
  EXPECT_EQ(launch.at("id"), "launch-" + simple_id(passage));
  EXPECT_EQ(launch.at("headless"), true);  // a probe, whatever the policy says
  EXPECT_EQ(launch.at("args").size(), 13u);
  EXPECT_EQ(launch.at("args").at(0), "--proxy-server=http://127.0.0.1:40123");
  EXPECT_EQ(launch.at("ignoreHTTPSErrors"), false);
  // The catch-all block is installed before the approved host is opened. In the reverse order
  // there would be a moment when other hosts were not yet blocked.
  EXPECT_EQ(envelopes[1].at("command"),
            (nlohmann::json{
                {"id", "route-deny-all"}, {"action", "route"}, {"url", "**/*"}, {"abort", true}}));
  EXPECT_EQ(envelopes[2].at("command").at("url"), "https://app.example/**");
  EXPECT_EQ(envelopes[3].at("command").at("action"), "close");
  // Every command carries the session's secret, 32 random bytes in URL-safe Base64.
  EXPECT_EQ(envelopes[0].at("schema_version"), 1);
  // 32 bytes are 256 bits, which at 6 bits a character need 43 characters without padding.
  EXPECT_EQ(envelopes[0].at("session_auth").get<std::string>().size(), 43u);
}

TEST_F(BrowserSessionTest, StartRefusals) {
  // Works on a copy, so the cases below still have the fixture's broker.
  auto no_broker = fake.policy;
  no_broker.broker.reset();
  EXPECT_EQ(
      outcome_of(
          testing::run_async(BrowserSession::start(no_broker, passage, false,
                                                   runtime::CancellationToken(), fake.hooks()))
              .error()),
      "Unavailable(\"Install the signed Tarno Browser Boundary and native network-containment "
      "helper, then verify its runtime digests; Chromium flags alone are not containment\")");
  // The proof is accepted here, so the failure comes from the later check that the daemon is still
  // running.
  fake.settings["mode"] = "exit-after-proof";
  fake.write_settings();
  EXPECT_EQ(outcome_of(start().error()), R"(Unavailable("browser daemon exited during startup"))");
  // Back to the normal mode, or the start would fail on the exit before it reached the refused
  // launch command.
  fake.settings["mode"] = "ok";
  fake.settings["refuse_actions"] = {"launch"};
  fake.write_settings();
  EXPECT_EQ(outcome_of(start().error()),
            R"(Execution("browser command was refused by the local runtime"))");
}

// A helper that refuses a command of the start is shut down like any session: told to close,
// and its folders removed.
TEST_F(BrowserSessionTest, AStartThatFailsAfterTheLaunchLeavesNoFolderBehind) {
  // Refusing "launch" fails the first command; refusing "route" fails after the browser has been
  // launched. Cleanup has to be the same in both cases.
  for (const char* refused : {"launch", "route"}) {
    fake.settings["refuse_actions"] = {refused};
    fake.write_settings();
    // The fake's record carries over from one round to the next, so the check below compares with
    // this count instead of expecting exactly one close.
    const auto closes = fake.commands_of("close").size();
    EXPECT_EQ(outcome_of(start().error()),
              R"(Execution("browser command was refused by the local runtime"))")
        << refused;
    EXPECT_EQ(fake.session_folders(), 0u) << refused;
    EXPECT_EQ(fake.commands_of("close").size(), closes + 1) << refused;
  }
}

// The helper is handed its folders as JSON text: a folder whose name is not UTF-8 would reach
// it as an empty string. It is refused before anything is created.
TEST_F(BrowserSessionTest, AStorageFolderThatIsNotUtf8IsRefused) {
  // The byte 0xFF never occurs in valid UTF-8.
  const auto root = fake.sessions().parent_path() / "sessions-\xff";
  fake.policy = BrowserPolicy(fake.policy).with_storage_root(root);
  EXPECT_EQ(outcome_of(start().error()),
            R"(InvalidConfiguration("browser private storage path is not valid UTF-8"))");
  EXPECT_FALSE(std::filesystem::exists(root));
  // No command was recorded either, so the refusal came before the helper was given any work.
  EXPECT_TRUE(fake.commands().empty());
}

TEST_F(BrowserSessionTest, CommandsAreBoundedRefusedAndCancellable) {
  // The limit of 300 ms is a tenth of the delay of 3000 ms set for snapshot, so that command must
  // time out while the others answer at once.
  fake.policy.command_timeout = std::chrono::milliseconds(300);
  fake.settings["slow_actions"] = {"snapshot"};
  fake.settings["delay_ms"] = 3000;
  fake.settings["refuse_actions"] = {"click"};
  fake.write_settings();
  testing::run_async([](BrowserSessionTest& t) -> asio::awaitable<void> {
    auto started = co_await BrowserSession::start(t.fake.policy, t.passage, false,
                                                  runtime::CancellationToken(), t.fake.hooks());
    if (!started) {
      ADD_FAILURE() << started.error();
      co_return;
    }
    auto& session = **started;
    runtime::CancellationToken token;
    // Captures session and token by reference; both live in this coroutine's frame and outlast
    // every awaited call.
    const auto send = [&](const char* action) {
      return session.command(json::Value(nlohmann::json{{"action", action}}), token);
    };
    auto refused = co_await send("click");
    EXPECT_EQ(outcome_of(refused.error()),
              R"(Execution("browser command was refused by the local runtime"))");
    auto empty = co_await send("press");  // {"success": true} without "data"
    // A successful reply without data becomes a JSON null, not an error.
    EXPECT_TRUE(empty.has_value() && empty->is_null());
    auto slow = co_await send("snapshot");
    EXPECT_EQ(outcome_of(slow.error()), R"(Execution("browser command timed out"))");

    // Cancelled while no command is running: the next one must still report it rather than run.
    token.cancel();
    auto cancelled = co_await send("press");
    EXPECT_EQ(outcome_of(cancelled.error()), "Cancelled");

    // A socket others could reach is never connected to.
    const auto socket = session.control_socket_dir() / (session.session_name() + ".sock");
    ::chmod(socket.c_str(), 0660);
    // The first token stays cancelled, and its "Cancelled" would hide the socket error expected
    // here.
    runtime::CancellationToken fresh;
    json::Value press(nlohmann::json{{"action", "press"}});
    auto exposed = co_await session.command(std::move(press), fresh);
    EXPECT_EQ(outcome_of(exposed.error()),
              R"(Unavailable("browser boundary socket failed its ownership or no-symlink check"))");
    ::chmod(socket.c_str(), 0600);
    // The socket is back at 0600 by now, so the closing command can pass the same check.
    co_await session.shutdown();
  }(*this));
}

TEST_F(BrowserSessionTest, ACancelledCommandDoesNotWaitForTheDaemon) {
  // Neither the 30 second limit nor the 20 second delay can end the command within the 10 seconds
  // allowed below, so only cancellation explains an early finish.
  fake.policy.command_timeout = std::chrono::seconds(30);
  fake.settings["slow_actions"] = {"snapshot"};
  fake.settings["delay_ms"] = 20000;
  fake.write_settings();
  testing::run_async([](BrowserSessionTest& t) -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto started = co_await BrowserSession::start(t.fake.policy, t.passage, false,
                                                  runtime::CancellationToken(), t.fake.hooks());
    if (!started) {
      ADD_FAILURE() << started.error();
      co_return;
    }
    auto session = *started;
    runtime::CancellationToken token;
    const auto began = runtime::Clock::now();
    // Receives the token by value, which works because copies share one cancelled state:
    // cancelling this copy has to reach the command.
    auto cancel_soon = [](runtime::CancellationToken t) -> asio::awaitable<void> {
      co_await runtime::sleep_for(std::chrono::milliseconds(200));
      t.cancel();
      // Keeps this side from finishing first. The || operator takes whichever side completes first
      // and cancels the other, so returning right after the cancel could win the race and hide the
      // command's own result.
      co_await runtime::sleep_for(std::chrono::hours(1));
    };
    json::Value snapshot(nlohmann::json{{"action", "snapshot"}});
    auto raced = co_await (session->command(std::move(snapshot), token) || cancel_soon(token));
    // Index 0 is the command's side. The check is repeated as an if because std::get<0> would
    // throw on the other alternative.
    EXPECT_EQ(raced.index(), 0u);
    if (raced.index() == 0) {
      EXPECT_EQ(outcome_of(std::get<0>(raced).error()), "Cancelled");
    }
    EXPECT_LT(runtime::Clock::now() - began, std::chrono::seconds(10));
    // The session's helper is killed when the session goes; its folders stay for shutdown.
  }(*this));
}

}  // namespace
}  // namespace tarno::chat_runner::providers
