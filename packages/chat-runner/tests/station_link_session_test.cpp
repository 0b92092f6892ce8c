#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <mutex>
#include <stdexcept>

#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/providers/computer/computer_policy.hpp"
#include "chat_runner/providers/local_model_policy.hpp"
#include "fake_model_server.hpp"
#include "forwarding_token_store.hpp"
#include "runtime/time.hpp"
#include "station_link_harness.hpp"
#include "x11_fixture.hpp"

namespace tarno::chat_runner::testing {
namespace {

using Link = test_service::StationLink;

// Stands in for request handling: records what reaches it and, for a ping, does what the
// ping's sent_at_ms asks (see Command).
struct RecordingHandler {
  enum Command : std::int64_t {
    kReply = 1,          // a task queues a "station_error" naming the ping
    kThrow = 2,          // a task that throws
    kLongAction = 3,     // an action task that runs until cancelled
    kOversizedReply = 4  // queues a message over 2 MiB
  };

  struct Seen {
    std::mutex mutex;
    std::size_t messages = 0;
    std::atomic<bool> action_cancelled = false;
    std::atomic<bool> action_ended = false;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();

  static boost::asio::awaitable<void> reply(station_requests::UpSender up, std::string text) {
    core::StationError error;
    error.error_code = "pong";
    error.safe_message = std::move(text);
    core::StationUpMsgV2 message = std::move(error);
    co_await up.send(std::move(message));
  }
  static boost::asio::awaitable<void> fail() {
    co_await runtime::sleep_for(1ms);
    throw std::runtime_error("provider exploded");
  }
  static boost::asio::awaitable<void> long_action(runtime::CancellationToken token,
                                                  std::shared_ptr<Seen> seen) {
    struct Ended {
      Seen& seen;
      ~Ended() { seen.action_ended = true; }
    } ended{*seen};
    co_await token.cancelled();
    seen->action_cancelled = true;
    co_await runtime::sleep_for(std::chrono::hours(1));
  }

  station_link::DownHandler handler() const {
    return [seen = seen](const station_requests::SharedState& state, core::StationDownMsgV2 message,
                         const station_requests::UpSender& up, runtime::TaskSet& tasks,
                         const runtime::CancellationToken& cancel) {
      {
        std::lock_guard lock(seen->mutex);
        ++seen->messages;
      }
      const auto* ping = std::get_if<core::StationPing>(&message);
      if (!ping) return;
      switch (ping->sent_at_ms) {
        case kReply: {
          auto text = ping->ping_id.to_string();
          tasks.spawn(reply(up, std::move(text)));
          break;
        }
        case kThrow:
          tasks.spawn(fail());
          break;
        case kLongAction: {
          auto token = cancel.child();
          {
            std::lock_guard lock(state.action_cancellations->mutex);
            state.action_cancellations->map.emplace(core::ActionId::new_v4(), token);
          }
          tasks.spawn(long_action(token, seen));
          break;
        }
        case kOversizedReply: {
          core::StationError error;
          error.error_code = "big";
          error.safe_message = std::string(2 * 1024 * 1024, 'x');
          station_requests::offer(up, std::move(error));
          break;
        }
      }
    };
  }
  std::size_t messages() const {
    std::lock_guard lock(seen->mutex);
    return seen->messages;
  }
};

nlohmann::json ping(std::int64_t command, const std::string& id = test_service::new_uuid()) {
  return {{"ping_id", id}, {"sent_at_ms", command}};
}

// Sends a ping that asks for a reply and waits for it: the session is serving.
bool serving(Link& link) {
  const auto id = test_service::new_uuid();
  link.send("ping", ping(RecordingHandler::kReply, id));
  const auto reply = link.next_of("station_error", 5s);
  if (!reply) ADD_FAILURE() << "no reply; frames so far: " << link.peer().frames_received();
  return reply && (*reply)["message"]["data"]["safe_message"] == id;
}

Link accepted(TunnelFixture& fixture, std::uint64_t generation = 7) {
  auto link = fixture.next_link();
  Link::Accept accept;
  accept.station_id = station_id().to_string();
  accept.generation = generation;
  const auto seen = link.accept(accept);
  if (!seen) ADD_FAILURE() << seen.error();
  return link;
}

TEST(TunnelSession, HeartbeatCyclesAnnounceCapabilitiesOnlyWhenChanged) {
  TunnelFixture fixture;
  fixture.settings.heartbeat_period = 300ms;
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  auto link = accepted(fixture);
  std::vector<std::string> types;
  for (int i = 0; i < 6; ++i) {
    const auto frame = link.next(5s);
    ASSERT_TRUE(frame);
    types.push_back((*frame)["message"]["type"]);
    if (types.back() == "heartbeat") {
      const auto& beat = (*frame)["message"]["data"];
      EXPECT_EQ(beat["station_id"], station_id().to_string());
      EXPECT_EQ(beat["active_passages"], 0);
      EXPECT_EQ(beat["active_actions"], 0);
      EXPECT_EQ(beat["config_revision"], 3);  // the applied revision: the configured one so far
      EXPECT_TRUE(beat.contains("availability"));
      EXPECT_EQ((*frame)["connection_generation"], 7);
    }
  }
  // Acceptance: snapshot and status; then each unchanged cycle: heartbeat and status.
  EXPECT_EQ(types, (std::vector<std::string>{"capability_snapshot", "permission_status",
                                             "heartbeat", "permission_status", "heartbeat",
                                             "permission_status"}));
  EXPECT_LT(station.stop(), 1000ms);
}

// Window probes that stall (a display that accepts and never answers, each probe waiting out
// its connect limit) on a Station of two Chambers with the window tool: the heartbeat's probes
// hold up neither the session, which goes on reading and answering, nor a stop.
TEST(TunnelSession, StallingProbesHoldUpNeitherTheSessionNorAStop) {
  SilentDisplay display;
  ASSERT_TRUE(display.bound());
  TunnelFixture fixture;
  RecordingHandler handler;
  fixture.settings.down_handler = handler.handler();
  fixture.settings.heartbeat_period = 200ms;
  auto config = fixture.config();
  auto& chambers = config.station_v2->chambers;
  auto watched = chambers.front();
  watched.allowed_tools = {"fs.read", "computer.screenshot"};
  watched.computer = providers::ComputerPolicy::with_allowed_bundle_ids(
                         providers::ComputerPolicy{.storage_root = fixture.state / "captures"},
                         {"org.tarno.TestWindow"})
                         .value();
  chambers = {watched, watched};
  chambers.back().id = core::ChamberId::new_v4();
  StationThread station(std::move(config), fixture.policy(), fixture.settings);
  auto link = accepted(fixture);
  ASSERT_TRUE(link.next_of("permission_status", 20s));
  // Heartbeats go out while their probes stall; the session still answers at once.
  ASSERT_TRUE(link.next_of("heartbeat", 5s));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(serving(link)) << i;
  EXPECT_LT(station.stop(), 1000ms);
}

// A stop while the connect's probe waits on a model server that never answers (its request
// limit two minutes off) returns at once: the probe ends with the run, not at its own limit.
TEST(TunnelSession, AStopDuringAHangingModelProbeReturnsAtOnce) {
  TunnelFixture fixture;
  FakeModelServer server;
  server.set_inventory({.stall = FakeModelServer::Reply::Stall::BeforeReply});
  auto config = fixture.config();
  auto& chamber = config.station_v2->chambers.front();
  chamber.allowed_tools.push_back("model.local.complete");
  chamber.local_model =
      providers::LocalModelPolicy::ollama(server.origin(), "llama3:8b",
                                          core::ContentHash::digest("weights"), 4096, 64)
          .value();
  StationThread station(std::move(config), fixture.policy(), fixture.settings);
  EXPECT_TRUE(eventually([&] { return !server.requests().empty(); }, 20s));
  std::this_thread::sleep_for(200ms);  // well inside the wait
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelSession, BadFramesAreDroppedAndTheSessionGoesOn) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  RecordingHandler handler;
  fixture.settings.down_handler = handler.handler();
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  auto link = accepted(fixture);
  ASSERT_TRUE(serving(link));

  link.peer().send_malformed();
  link.send("no_such_message", nlohmann::json::object());
  link.peer().send_oversized(3 * 1024 * 1024);  // over a frame's 2 MiB, under the client's limit
  link.peer().send_binary("\x01\x02");
  EXPECT_TRUE(log.wait_for("unparseable Station v2 control frame", 3));

  const auto id = test_service::new_uuid();
  link.send("ping", ping(0), std::nullopt, id);
  link.send("ping", ping(RecordingHandler::kReply), std::nullopt, id);
  EXPECT_TRUE(log.wait_for("replayed Station frame rejected; message_id=" + id));
  ASSERT_TRUE(serving(link));
  // The replay and the bad frames never reached request handling.
  EXPECT_EQ(handler.messages(), 3u);
  EXPECT_EQ(log.count("stale or invalid Station connection generation"), 0u);
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelSession, AForeignEnvelopeEndsTheSessionAndTheStationComesBack) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  RecordingHandler handler;
  fixture.settings.down_handler = handler.handler();
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);

  struct Case {
    const char* name;
    std::function<void(Link&)> send;
  };
  const Case cases[] = {
      {"earlier generation", [](Link& l) { l.send("ping", ping(0), l.generation() - 1); }},
      {"generation 0", [](Link& l) { l.send("ping", ping(0), 0); }},
      {"protocol 1", [](Link& l) { l.send("ping", ping(0), std::nullopt, std::nullopt, 1); }},
      {"nil message id",
       [](Link& l) {
         l.send("ping", ping(0), std::nullopt, "00000000-0000-0000-0000-000000000000");
       }},
  };
  std::uint64_t generation = 7;
  auto link = accepted(fixture, generation);
  std::size_t ended = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(serving(link)) << c.name;
    c.send(link);
    EXPECT_TRUE(log.wait_for("stale or invalid Station connection generation", ++ended)) << c.name;
    EXPECT_TRUE(link.peer().wait_ended(5s)) << c.name;
    // A session that ran is followed by the first back-off step, 1 s.
    const auto dropped = std::chrono::steady_clock::now();
    link = accepted(fixture, ++generation);
    EXPECT_GE(std::chrono::steady_clock::now() - dropped, 900ms) << c.name;
  }
  ASSERT_TRUE(serving(link));

  // A message over the session's limit (8 MiB) ends the connection; the Station comes back.
  link.peer().send_oversized(9 * 1024 * 1024);
  EXPECT_TRUE(link.peer().wait_ended(5s));
  link = accepted(fixture, ++generation);
  ASSERT_TRUE(serving(link));
  // So does a dropped connection.
  link.peer().drop();
  link = accepted(fixture, ++generation);
  EXPECT_TRUE(serving(link));
  EXPECT_LT(station.stop(), 1000ms);
  ASSERT_TRUE(station.result());
  EXPECT_TRUE(*station.result());
}

TEST(TunnelSession, AnActionWithAMebibyteOfArgumentsFitsTheSessionLimit) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  RecordingHandler handler;
  fixture.settings.down_handler = handler.handler();
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  auto link = accepted(fixture);
  // A frame of 3 MiB reaches the session (it is read, found unreadable and dropped) instead of
  // breaking the connection.
  link.peer().send_oversized(3 * 1024 * 1024);
  EXPECT_TRUE(log.wait_for("unparseable Station v2 control frame"));
  EXPECT_TRUE(serving(link));
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelSession, TasksAndTheUpQueue) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  RecordingHandler handler;
  fixture.settings.down_handler = handler.handler();
  fixture.settings.heartbeat_period = 500ms;
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  auto link = accepted(fixture);
  ASSERT_TRUE(serving(link));

  // A task that throws is reported; the session goes on.
  link.send("ping", ping(RecordingHandler::kThrow));
  EXPECT_TRUE(log.wait_for("Station v2 action task failed; error=provider exploded"));
  ASSERT_TRUE(serving(link));

  // A running action is counted in the heartbeat.
  link.send("ping", ping(RecordingHandler::kLongAction));
  bool counted = false;
  for (int i = 0; i < 6 && !counted; ++i) {
    const auto beat = link.next_of("heartbeat", 3s);
    ASSERT_TRUE(beat);
    counted = (*beat)["message"]["data"]["active_actions"] == 1;
  }
  EXPECT_TRUE(counted);

  // A queued message over 2 MiB is not sent and ends the session.
  link.send("ping", ping(RecordingHandler::kOversizedReply));
  EXPECT_TRUE(log.wait_for("refusing to send oversized Station v2 frame; frame_bytes="));
  EXPECT_TRUE(link.peer().wait_ended(5s));
  // The action of the ended connection saw its token fire and is gone.
  EXPECT_TRUE(eventually([&] { return handler.seen->action_ended.load(); }, 2s));
  EXPECT_TRUE(handler.seen->action_cancelled);

  link = accepted(fixture, 8);
  ASSERT_TRUE(serving(link));
  handler.seen->action_cancelled = false;
  handler.seen->action_ended = false;
  link.send("ping", ping(RecordingHandler::kLongAction));
  ASSERT_TRUE(serving(link));
  // Cancelling the runtime ends the session within a second, with no task left running.
  EXPECT_LT(station.stop(), 1000ms);
  EXPECT_TRUE(handler.seen->action_cancelled);
  EXPECT_TRUE(handler.seen->action_ended);
}

TEST(TunnelSession, CancellationWhileFramesKeepArrivingEndsTheSession) {
  TunnelFixture fixture;
  RecordingHandler handler;
  fixture.settings.down_handler = handler.handler();
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  auto link = accepted(fixture);
  for (int i = 0; i < 2000; ++i) link.send("ping", ping(0));
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelRun, CancellationDuringTheBackoffWaitEndsAtOnce) {
  TunnelFixture fixture;
  auto config = fixture.config();
  config.tunnel_url = "ws://127.0.0.1:1/chat/runners/connect";  // nothing listens
  StationThread station(std::move(config), fixture.policy(), fixture.settings);
  std::this_thread::sleep_for(1500ms);  // past the first attempt, into the second wait
  EXPECT_LT(station.stop(), 1000ms);
  ASSERT_TRUE(station.result());
  EXPECT_TRUE(*station.result());
}

TEST(TunnelRun, AFatalAttemptStopsTheRuntimeWithoutAWait) {
  TunnelFixture fixture;
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  auto link = fixture.next_link();
  link.next();
  link.send("denied", {{"reason_code", "station_revoked"}, {"safe_message", "no"}}, 1);
  ASSERT_TRUE(station.wait_done());
  ASSERT_TRUE(station.result());
  ASSERT_FALSE(*station.result());
  EXPECT_EQ(station.result()->error().message,
            "Station protocol v2 stopped after a fatal identity or trust failure");
}

// The construction stops at the recovery vault when the store keeps no vault key.
class NoVaultKeyStore final : public testing::ForwardingTokenStore {
 public:
  using ForwardingTokenStore::ForwardingTokenStore;
  std::expected<std::optional<CredentialKey>, RunnerError> load_recovery_vault_key()
      const override {
    return std::optional<CredentialKey>();
  }
  std::expected<void, RunnerError> store_recovery_vault_key(const CredentialKey&) const override {
    return std::unexpected(RunnerError{"credential store is read-only"});
  }
};

TEST(TunnelRun, AConstructionErrorEndsTheStartBeforeAnyConnection) {
  TunnelFixture fixture;
  auto config = fixture.config();
  config.token_store = std::make_shared<NoVaultKeyStore>(fixture.state / "runner-token");
  StationThread station(std::move(config), fixture.policy(), fixture.settings);
  ASSERT_TRUE(station.wait_done());
  ASSERT_TRUE(station.result());
  ASSERT_FALSE(*station.result());
  EXPECT_EQ(station.result()->error().message, "credential store is read-only");
  EXPECT_FALSE(fixture.service->sockets().accept_next(100ms));
}

}  // namespace
}  // namespace tarno::chat_runner::testing
