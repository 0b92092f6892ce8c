// The protocol-2 tunnel against a slow or hostile service: what a peer can make the Station hold,
// how long a stalled connect or send may last, a result too large for one frame, and an address
// the Station must never open.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "files.hpp"
#include "station_link_service_side.hpp"

namespace tarno::chat_runner::testing {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A read whose output may be as large as a frame allows.
ts::SignedAction large_read(std::string path) {
  ts::ActionRequest request;
  request.station_id = station_id().to_string();
  request.chamber_id = chamber_id().to_string();
  request.arguments = {{"path", std::move(path)}};
  request.max_output_bytes = 16 * kMiB;
  return ts::sign_action(request);
}

// What the service has handed to the kernel once that stops growing for half a second.
std::size_t settled_sent_bytes(test_service::SocketPeer& peer) {
  std::size_t seen = 0;
  eventually(
      [&] {
        const auto now = peer.sent_bytes();
        const bool settled = now > 0 && now == seen;
        seen = now;
        if (!settled) std::this_thread::sleep_for(500ms);
        return settled;
      },
      20s);
  return seen;
}

// The Station's first connection, accepted and given its Chamber.
std::optional<Connection> configured_connection(WholeStation& fixture) {
  auto connection = accept_station(fixture, 7);
  if (connection && !configure(*connection, "config_snapshot",
                               ts::config_snapshot(4, 1, {chamber_record()}, owner_policy()))) {
    ADD_FAILURE() << "the Station did not apply its configuration";
    return std::nullopt;
  }
  return connection;
}

// Reads whose results escape to about 1.8 MiB of JSON each, more than the kernel's buffers
// take, sent to a Station whose service has stopped reading: the Station's sends wait.
// Six fill the service's 256 KiB and the Station's few MiB of send buffer; each costs a
// sanitized build seconds of a loaded core, and a stop waits for the reads under way.
void stall_the_stations_sends(WholeStation& fixture, Connection& connection) {
  write_file(fixture.root / "escaped.txt", std::string(300 * 1024, '\x01'));
  connection.link.peer().stop_reading();
  for (int i = 0; i < 6; ++i) connection.link.send("action", large_read("escaped.txt").data);
}

TEST(TunnelBounds, WhileTheSessionWaitsOnASendAPeerCanParkOnlyTheByteBudget) {
  WholeStation fixture;
  fixture.settings.send_limit = 60s;
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = configured_connection(fixture);
  ASSERT_TRUE(connection);
  stall_the_stations_sends(fixture, *connection);
  std::this_thread::sleep_for(2s);  // the results are read and the session's send waits
  const auto before = connection->link.peer().sent_bytes();

  // 30 messages of 7 MiB, 210 MiB in all, while the session handles none of them: the Station
  // keeps at most its 16 MiB budget and the message it is reading; the rest waits in the
  // kernel's buffers and at the service.
  constexpr std::size_t kMessage = 7 * kMiB;
  constexpr int kMessages = 30;
  for (int i = 0; i < kMessages; ++i) connection->link.peer().send_oversized(kMessage);
  ASSERT_TRUE(
      eventually([&] { return connection->link.peer().sent_bytes() >= before + kMessage; }, 20s));
  const auto taken = settled_sent_bytes(connection->link.peer()) - before;
  std::cout << "[ measured ] taken from a peer while the session waited: " << taken / kMiB
            << " MiB of " << kMessages * kMessage / kMiB << " MiB\n";
  // Measured on the first connection, not after the send limit broke it.
  EXPECT_FALSE(fixture.service->sockets().accept_next(0ms));
  // Besides: the kernel's loopback buffers (up to 32 MiB read and 4 MiB write here). Without
  // the budget the Station's queues took about 23 messages.
  EXPECT_LT(taken, 96 * kMiB);
  // Not held up by the waiting send (its limit is a minute), though the megabytes held and
  // the reads still running take their time under load.
  EXPECT_LT(station.stop(), 30s);
}

TEST(TunnelBounds, AnUpgradeThatIsNeverAnsweredIsTimedOutAndTriedAgain) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  test_service::Answer stall;
  stall.stall = true;
  fixture.service->script(std::string(test_service::kTunnelPath), stall);
  fixture.settings.connect_limit = 500ms;
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  EXPECT_TRUE(
      log.wait_for("Station v2 connect failed; error=WebSocket connect to 127.0.0.1:", 1, 10s));
  // The next attempt, after the first back-off, is answered.
  auto link = fixture.accepted_link();
  EXPECT_LT(station.stop(), 1000ms);
}

// A name lookup that stalls until the test lets it go (or 20 seconds pass): counts its calls
// and the most of them that were under way at once.
class StalledLookup {
 public:
  runtime::NameResolver resolver() const {
    return [state = state_](const std::string&)
               -> std::expected<std::vector<std::string>, std::string> {
      std::unique_lock lock(state->mutex);
      ++state->entered;
      state->most = std::max(state->most, ++state->under_way);
      state->wake.wait_for(lock, 20s, [&] { return state->released; });
      --state->under_way;
      return std::unexpected(std::string("the lookup was let go"));
    };
  }
  int entered() const {
    std::lock_guard lock(state_->mutex);
    return state_->entered;
  }
  int most_at_once() const {
    std::lock_guard lock(state_->mutex);
    return state_->most;
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->wake.notify_all();
  }
  ~StalledLookup() { release(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    int entered = 0, under_way = 0, most = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The connect limit ends an attempt whose name lookup stalls, and the Station tries again; the
// attempts that follow wait for that lookup's answer rather than start lookups of their own,
// so a stalled resolver holds one blocking thread however often the link tries; a stop while
// the lookup stalls returns at once. (The older link connects through the same client.)
TEST(TunnelBounds, ANameLookupThatStallsIsTimedOutWaitedForAndAStopDuringItReturns) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  StalledLookup lookup;
  fixture.settings.connect_limit = 500ms;
  fixture.settings.resolver = lookup.resolver();
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  EXPECT_TRUE(log.wait_for(
      "Station v2 connect failed; error=WebSocket connect to 127.0.0.1:", 2, 10s));
  EXPECT_EQ(lookup.entered(), 1);
  // Let go, it answers; a later attempt looks the host up again.
  lookup.release();
  EXPECT_TRUE(eventually([&] { return lookup.entered() >= 2; }, 10s));
  EXPECT_EQ(lookup.most_at_once(), 1);
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelBounds, AServiceThatStopsReadingIsTimedOutAndTheStationConnectsAgain) {
  WholeStation fixture;
  fixture.settings.send_limit = 1s;
  write_file(fixture.root / "notes.txt", "kept\n");
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = configured_connection(fixture);
  ASSERT_TRUE(connection);
  stall_the_stations_sends(fixture, *connection);

  // The reads under way finish before the Station connects again.
  auto next = accept_station(fixture, 8, 60s);
  ASSERT_TRUE(next) << "the Station is still waiting on the stalled service";
  EXPECT_EQ(run_action(*next, read_action("notes.txt"))["output"]["content"], "kept\n");
  // Nothing is waiting by now; the margin is for a loaded machine.
  EXPECT_LT(station.stop(), 5000ms);
}

TEST(TunnelBounds, AResultTooLargeForAFrameIsWithheldAndTheSessionGoesOn) {
  WholeStation fixture;
  TunnelLogCapture log;
  // 400 KiB of a control character escape to 2.4 MiB of JSON: over a frame's 2 MiB, though
  // well within the action's own output limit.
  write_file(fixture.root / "escaped.txt", std::string(400 * 1024, '\x01'));
  write_file(fixture.root / "notes.txt", "kept\n");
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = configured_connection(fixture);
  ASSERT_TRUE(connection);

  ts::ActionRequest request;
  request.station_id = station_id().to_string();
  request.chamber_id = chamber_id().to_string();
  request.arguments = {{"path", "escaped.txt"}};
  request.max_output_bytes = 16 * kMiB;
  const auto action = ts::sign_action(request);
  const auto result = run_action(*connection, action);
  EXPECT_EQ(result["outcome"]["status"], "completed_output_withheld");
  EXPECT_EQ(result["outcome"]["error_code"], "output_limit_exceeded");
  EXPECT_EQ(result["output"], nlohmann::json::object());
  EXPECT_EQ(result["effect"]["status"], "no_change");

  // Delivered again: the same withheld result, on the same connection, which goes on serving.
  EXPECT_EQ(run_action(*connection, action), result);
  EXPECT_EQ(run_action(*connection, read_action("notes.txt"))["output"]["content"], "kept\n");
  EXPECT_EQ(log.count("refusing to send oversized Station v2 frame"), 0u);
  EXPECT_FALSE(fixture.service->sockets().accept_next(0ms));
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelBounds, APlainAddressOffLoopbackIsAConfigurationErrorReportedOnce) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  auto config = fixture.config();
  config.tunnel_url = "ws://192.0.2.1/chat/runners/connect";
  StationThread station(std::move(config), fixture.policy(), fixture.settings);
  ASSERT_TRUE(station.wait_done(5s));
  const auto& result = station.result();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  const auto& message = result->error().message;
  EXPECT_NE(message.find("must be wss:"), std::string::npos) << message;
  EXPECT_NE(message.find("loopback"), std::string::npos) << message;
  EXPECT_EQ(message.find("identity or trust"), std::string::npos) << message;
  // The run's result is the one report: its caller shows it (see the program's own test).
  EXPECT_EQ(log.count("Station tunnel address refused"), 0u);
}

}  // namespace
}  // namespace tarno::chat_runner::testing
