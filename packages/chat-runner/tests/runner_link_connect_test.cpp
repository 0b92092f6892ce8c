// The runner tunnel's connection and session against the local service: the credential in the
// hello, registration, the first answer, heartbeats, reconnects and how the run ends.

#include <gtest/gtest.h>

#include "chat_runner/runner_link/run.hpp"
#include "files.hpp"
#include "runner_link_harness.hpp"

namespace tarno::chat_runner::testing::runner {
namespace {

// The order of the tests matters: the error may be read only after a result is known to exist and
// to hold no value. A missing result and any other error message both count as not fatal.
bool is_fatal(const std::optional<std::expected<void, RunnerError>>& result) {
  return result && !result->has_value() &&
         result->error().message == runner_link::kFatalCredentialError;
}

// Follows one credential change over two connections of the same run: the first hello offers the
// install token, the service answers with a runner token, and after a close the second hello must
// offer that one instead.
TEST(RunnerTunnel, InstallTokenIsExchangedForAStoredRunnerTokenUsedFromThenOn) {
  RunnerFixture f;
  RunnerLogCapture log;
  auto station = f.start(f.config("install-1"));

  auto first = f.next_link();
  auto hello = first.hello();
  ASSERT_TRUE(hello.has_value()) << hello.error();
  EXPECT_EQ(hello->protocol, 1u);
  EXPECT_EQ(hello->install_token, "install-1");
  EXPECT_EQ(hello->runner_token, std::nullopt);
  EXPECT_EQ(hello->version, "0.2.1");
  EXPECT_EQ(hello->platform, "linux");

  first.registered(kRunnerId, "runner-token-1");
  // The token file is read right after this line appears, so the runner has to have stored the
  // token before it logs the registration.
  ASSERT_TRUE(log.wait_for("info install token consumed; runner registered"));
  EXPECT_EQ(FileTokenStore(f.token_path()).load().value(), "runner-token-1");
  // The file holds a credential in plain text, so only its owner may read it.
  EXPECT_EQ(mode_of(f.token_path()), 0600u);

  // The next attempt presents the runner token, and only it.
  first.peer().close(1000);
  auto second = f.next_link();
  hello = second.hello();
  ASSERT_TRUE(hello.has_value()) << hello.error();
  EXPECT_EQ(hello->runner_token, "runner-token-1");
  EXPECT_EQ(hello->install_token, std::nullopt);
  EXPECT_EQ(log.count("info control plane closed the tunnel"), 1u);
}

// A configuration without the protocol-2 section runs this tunnel through the runtime's entry,
// over its workspace roots and allowed tools.
TEST(RunnerTunnel, TheRuntimeEntryRunsItForAConfigurationWithoutProtocolTwo) {
  RunnerFixture f;
  // The owner's answer is set to no in advance, so a call that needs approval is declined without
  // anyone being asked.
  f.approvals->set_answer(false);
  write_file(f.root / "notes.txt", "through the entry");
  auto config = f.config();
  // Guards the premise of the test: with that section present, the entry would not have to choose
  // this tunnel.
  ASSERT_FALSE(config.station_v2.has_value());
  auto station = f.start_entry(std::move(config));
  auto link = f.next_link();
  auto hello = link.hello();
  ASSERT_TRUE(hello.has_value()) << hello.error();
  EXPECT_EQ(hello->protocol, 1u);
  EXPECT_EQ(hello->install_token, "install-1");
  link.hello_ok(kRunnerId);

  // "fs.read" is carried out although the owner's answer is no, which shows that an allowed tool
  // does not depend on that answer here.
  link.tool_call("0b5c0c8e-4a57-4f3c-a6a8-0e7e4f3f7a11", "fs.read", R"({"path":"notes.txt"})");
  auto read = link.tool_result();
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_TRUE(read->ok) << read->output;
  EXPECT_NE(read->output.find("through the entry"), std::string::npos);
  // A tool outside `allowed_tools` is refused by the entry's mirror (the owner declines).
  link.tool_call("1c6d1d9f-5b68-4a4d-b7b9-1f8f5a4a8b22", "browser.open",
                 R"({"url":"https://example.org"})");
  auto refused = link.tool_result();
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_EQ(refused->error, "tool disabled by the Station owner: browser.open");

  station->cancel();
  ASSERT_TRUE(station->wait_done());
  ASSERT_TRUE(station->result().has_value());
  EXPECT_TRUE(station->result()->has_value());
}

TEST(RunnerTunnel, TheInstallTokenIsUsedOnlyWhenNoRunnerTokenIsStored) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> install;
    std::optional<std::string> runner_sent;
    std::optional<std::string> install_sent;
  };
  // A stored token wins even when an install token is configured, and the hello carries one of the
  // two, not both. Whitespace alone in the store counts as no token, so the install token is used.
  const Case cases[] = {
      {"stored wins", "runner-stored", "install-1", "runner-stored", std::nullopt},
      {"stored alone", "runner-stored", std::nullopt, "runner-stored", std::nullopt},
      {"install alone", std::nullopt, "install-1", std::nullopt, "install-1"},
      {"blank stored is none", "  \n", "install-1", std::nullopt, "install-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerFixture f;
    // Written before the start, so that the first hello already finds it.
    if (c.stored) write_file(f.token_path(), *c.stored);
    auto station = f.start(f.config(c.install));
    auto link = f.next_link();
    auto hello = link.hello();
    ASSERT_TRUE(hello.has_value()) << hello.error();
    EXPECT_EQ(hello->runner_token, c.runner_sent);
    EXPECT_EQ(hello->install_token, c.install_sent);
  }
}

TEST(RunnerTunnel, CredentialProblemsStopTheRunWithoutRetrying) {
  {
    SCOPED_TRACE("no credential at all");
    RunnerFixture f;
    RunnerLogCapture log;
    // The environment supplies no install token, whatever it holds.
    ::setenv("TARNO_CHAT_INSTALL_TOKEN", "install-from-environment", 1);
    auto station = f.start(f.config(std::nullopt));
    ASSERT_TRUE(station->wait_done());
    ::unsetenv("TARNO_CHAT_INSTALL_TOKEN");
    EXPECT_TRUE(is_fatal(station->result()));
    EXPECT_EQ(log.count("error chat runner has no credential: no persisted runner token and "
                        "TARNO_CHAT_INSTALL_TOKEN is unset — configure one and restart"),
              1u);
    EXPECT_NE(f.service->sockets().accept_next(), nullptr);  // it connected, then gave up
    // The first back-off is at most 1250 ms (1000 plus a quarter), so 1500 ms without a connection
    // shows that no retry was scheduled.
    EXPECT_EQ(f.service->sockets().accept_next(1500ms), nullptr);
  }
  {
    SCOPED_TRACE("denied");
    RunnerFixture f;
    RunnerLogCapture log;
    auto station = f.start(f.config());
    auto link = f.next_link();
    ASSERT_TRUE(link.hello().has_value());
    // The service's reason is passed on in the log line, where the operator can see why the run
    // ended.
    link.denied("install token revoked");
    ASSERT_TRUE(station->wait_done());
    EXPECT_TRUE(is_fatal(station->result()));
    EXPECT_EQ(log.count("error control plane denied the runner credential — giving up (fix the "
                        "token and restart); reason=install token revoked"),
              1u);
    EXPECT_EQ(f.service->sockets().accept_next(1500ms), nullptr);
  }
  {
    SCOPED_TRACE("unreadable credential store");
    RunnerFixture f;
    RunnerLogCapture log;
    // The test keeps its own pointer to set the failure before the store is handed over; the run
    // then meets the error at its first load.
    auto store = std::make_shared<FlakyTokenStore>(f.token_path());
    store->failing_loads = true;
    auto config = f.config();
    config.token_store = store;
    auto station = f.start(std::move(config));
    ASSERT_TRUE(station->wait_done());
    // A store that cannot be read is not treated like an empty one: the configured install token
    // is not tried in its place.
    EXPECT_TRUE(is_fatal(station->result()));
    EXPECT_EQ(log.count("error failed to read the Station credential store; "
                        "error=credential store is locked"),
              1u);
  }
}

// Covers answers that are no answer to a hello: messages that belong inside a session, an
// unreadable frame, a close, and silence. Unlike a denial, each is taken as a failed attempt, and
// the run goes on.
TEST(RunnerTunnel, AnUnusableFirstAnswerFailsTheAttemptAndIsRetried) {
  struct Case {
    const char* name;
    std::function<void(test_service::RunnerLink&)> answer;
    const char* event;
  };
  const Case cases[] = {
      {"policy first",
       [](auto& link) { link.policy("allowlist", {"ls"}); },
       "warning unexpected first control frame; kind=policy"},
      {"tool call first",
       [](auto& link) {
         link.tool_call("0b5c0c8e-4a57-4f3c-a6a8-0e7e4f3f7a11", "fs.list", R"({"path":"."})");
       },
       "warning unexpected first control frame; kind=tool_call"},
      {"unparseable", [](auto& link) { link.peer().send_malformed(); },
       "warning chat runner closed before answering hello"},
      {"close", [](auto& link) { link.peer().close(1000); },
       "warning chat runner closed before answering hello"},
      {"silence", [](auto&) {}, "warning chat runner closed before answering hello"},
      {"ping and binary do not count",
       [](auto& link) { link.peer().send_binary("not a message"); },
       "warning chat runner closed before answering hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerFixture f;
    // Bounds the cases in which nothing ends the wait: silence, and a binary frame, which is not
    // accepted as an answer and leaves the runner waiting.
    f.settings.first_answer_limit = 500ms;
    RunnerLogCapture log;
    auto station = f.start(f.config());
    auto first = f.next_link();
    ASSERT_TRUE(first.hello().has_value());
    c.answer(first);
    ASSERT_TRUE(log.wait_for(c.event));
    // The next attempt follows the first back-off step, with the same credential.
    auto second = f.next_link();
    auto hello = second.hello();
    ASSERT_TRUE(hello.has_value()) << hello.error();
    EXPECT_EQ(hello->install_token, "install-1");
    // The text is a prefix: the first step lies between 1000 and 1250 ms, so its line starts with
    // "delay_ms=1" whatever the jitter, while the second starts with 2.
    EXPECT_EQ(log.count("debug chat runner reconnect backoff; delay_ms=1"), 1u);
    // A policy that came first was not applied.
    EXPECT_EQ(f.policy->policy(), policy::default_policy());
  }
}

TEST(RunnerTunnel, HeartbeatsLeaveOnePeriodAfterTheSessionStarts) {
  RunnerFixture f;
  f.settings.heartbeat_period = 1500ms;
  auto station = f.start(f.config());
  auto link = f.greeted_link();
  // Nothing at once: the first heartbeat is a whole period away.
  EXPECT_EQ(link.peer().next_frame(700ms), std::nullopt);
  // Two rounds, because a single heartbeat would not show that the timer is set again.
  for (int i = 0; i < 2; ++i) {
    auto frame = link.peer().next_frame(5s);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, R"({"type":"heartbeat","version":"0.2.1"})");
  }
}

TEST(RunnerTunnel, ASessionThatEndsIsFollowedByAShortWaitAndANewHello) {
  // A proper close and a connection dropped without one are logged differently, but both end an
  // established session and lead to the same short wait.
  const std::pair<const char*, std::function<void(test_service::SocketPeer&)>> endings[] = {
      {"info control plane closed the tunnel", [](auto& peer) { peer.close(1001); }},
      {"info chat runner socket closed", [](auto& peer) { peer.drop(); }},
  };
  for (const auto& [event, end] : endings) {
    SCOPED_TRACE(event);
    RunnerFixture f;
    RunnerLogCapture log;
    auto station = f.start(f.config());
    auto link = f.greeted_link();
    // Without this wait the ending could arrive before the runner regards itself as connected, and
    // would count as a missing first answer.
    ASSERT_TRUE(log.wait_for("info chat runner connected; runner_id=" + kRunnerId));
    end(link.peer());
    ASSERT_TRUE(log.wait_for(event));
    const auto ended = std::chrono::steady_clock::now();
    auto next = f.next_link();
    // The wait is at least 1000 ms, but the clock is read only after the log line has been
    // noticed, so slightly less may be measured. The 900 ms leave room for that and still rule out
    // an immediate reconnect.
    EXPECT_GE(std::chrono::steady_clock::now() - ended, 900ms);
    EXPECT_TRUE(next.hello().has_value());
  }
}

TEST(RunnerTunnel, MidSessionConnectionMessagesAreIgnored) {
  RunnerFixture f;
  RunnerLogCapture log;
  write_file(f.token_path(), "runner-stored");
  auto station = f.start(f.config());
  auto link = f.greeted_link();
  // As a first answer this would replace the stored token and the denial after it would end the
  // run; once the session is established, neither may have any effect.
  link.registered(kRunnerId, "runner-replaced");
  link.denied("too late");
  link.hello_ok(kRunnerId);
  link.peer().send_malformed();
  ASSERT_TRUE(log.wait_for("debug ignoring mid-session control frame; kind=registered"));
  ASSERT_TRUE(log.wait_for("debug ignoring mid-session control frame; kind=denied"));
  ASSERT_TRUE(log.wait_for("debug ignoring mid-session control frame; kind=hello_ok"));
  ASSERT_TRUE(log.wait_for("warning unparseable control frame; error="));
  EXPECT_EQ(FileTokenStore(f.token_path()).load().value(), "runner-stored");
  // The session is still there.
  link.tool_call("0b5c0c8e-4a57-4f3c-a6a8-0e7e4f3f7a11", "fs.list", R"({"path":"."})");
  auto result = link.tool_result();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->ok);
  // A zero wait only asks whether the run has finished.
  EXPECT_FALSE(station->wait_done(0ms));
}

// Cancelling is a wish and not a failure, so the run's result holds a value at each of the three
// stages; only the logged line differs for the back-off.
TEST(RunnerTunnel, CancellationEndsTheRunWithSuccessWhereverItIs) {
  {
    SCOPED_TRACE("during a session");
    RunnerFixture f;
    RunnerLogCapture log;
    auto station = f.start(f.config());
    auto link = f.greeted_link();
    ASSERT_TRUE(log.wait_for("info chat runner connected"));
    station->cancel();
    ASSERT_TRUE(station->wait_done());
    ASSERT_TRUE(station->result().has_value());
    EXPECT_TRUE(station->result()->has_value());
    EXPECT_EQ(log.count("info chat runner control tunnel stopped"), 1u);
    // The service sees the connection end too, so the runner does not leave it open behind a
    // finished run.
    EXPECT_TRUE(link.peer().wait_ended());
  }
  {
    SCOPED_TRACE("while waiting for the first answer");
    RunnerFixture f;
    RunnerLogCapture log;
    auto station = f.start(f.config());
    auto link = f.next_link();
    ASSERT_TRUE(link.hello().has_value());
    station->cancel();
    ASSERT_TRUE(station->wait_done());
    EXPECT_TRUE(station->result()->has_value());
    EXPECT_EQ(log.count("info chat runner control tunnel stopped"), 1u);
  }
  {
    SCOPED_TRACE("during the back-off");
    RunnerFixture f;
    // The service does not answer the hello, so this short limit fails the attempt and brings the
    // run to its back-off quickly.
    f.settings.first_answer_limit = 200ms;
    RunnerLogCapture log;
    auto station = f.start(f.config());
    auto link = f.next_link();
    ASSERT_TRUE(log.wait_for("debug chat runner reconnect backoff"));
    station->cancel();
    // Cancelling has to interrupt the wait itself, which is at least 1000 ms long at this step.
    ASSERT_TRUE(station->wait_done(2s));
    EXPECT_TRUE(station->result()->has_value());
    EXPECT_EQ(log.count("info chat runner control tunnel stopped during reconnect backoff"), 1u);
    // Longer than the 1250 ms the interrupted wait could have lasted, so a connection made after
    // its end would be seen.
    EXPECT_EQ(f.service->sockets().accept_next(1500ms), nullptr);
  }
}

TEST(RunnerTunnel, AnUnreachableServiceIsRetriedWithGrowingWaits) {
  RunnerFixture f;
  RunnerLogCapture log;
  auto config = f.config();
  // Read before the service is destroyed; the port is then known to have no listener, and
  // connecting to it fails.
  const auto port = f.service->port();
  f.service.reset();  // nothing listens there any more
  config.tunnel_url = "ws://127.0.0.1:" + std::to_string(port) + "/chat/runners/connect";
  auto station = f.start(std::move(config));
  // Matches the second step, 2000 to 2500 ms, which is logged only after the first wait has passed
  // and a second connect has failed.
  ASSERT_TRUE(log.wait_for("debug chat runner reconnect backoff; delay_ms=2", 1, 10s));
  // Exactly two: the third attempt is still at least two seconds away when the second back-off is
  // logged.
  EXPECT_EQ(log.count("warning chat runner connect failed; error="), 2u);
  EXPECT_EQ(log.count("debug chat runner reconnect backoff; delay_ms=1"), 1u);
  // The start is logged once for the run, not for each attempt.
  EXPECT_EQ(log.count("info chat runner control tunnel starting; url=ws://127.0.0.1:"), 1u);
}

}  // namespace
}  // namespace tarno::chat_runner::testing::runner
