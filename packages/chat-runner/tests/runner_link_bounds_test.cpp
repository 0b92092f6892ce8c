// The runner tunnel (protocol 1) against a slow or hostile service: a stalled connect or send is
// timed out, a stop during a stalled send returns at once, and an address the Station must
// never open stops the run instead of being retried.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "files.hpp"
#include "runner_link_harness.hpp"
#include "test_service/station_link.hpp"

namespace tarno::chat_runner::testing::runner {
namespace {

// Tool calls whose results escape to about 1.8 MiB of JSON each, far more than the kernel's
// buffers take, sent by a service that has stopped reading.
void stall_with_large_results(RunnerFixture& f, test_service::RunnerLink& link) {
  write_file(f.root / "escaped.txt", std::string(300 * 1024, '\x01'));
  link.peer().stop_reading();
  for (int i = 0; i < 12; ++i)
    link.tool_call(test_service::new_uuid(), "fs.read", R"({"path":"escaped.txt"})");
}

TEST(RunnerTunnelBounds, AStopDuringAStalledSendReturnsWithinASecond) {
  RunnerFixture f;
  auto station = f.start(f.config());
  auto link = f.greeted_link();
  stall_with_large_results(f, link);
  // The twelve reads finish and their sends wait, even on a machine busy with other tests (a
  // read still running when the stop comes is waited for, which is not what this measures).
  std::this_thread::sleep_for(4s);
  const auto start = std::chrono::steady_clock::now();
  station->cancel();
  ASSERT_TRUE(station->wait_done(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(station->result().has_value());
  EXPECT_TRUE(station->result()->has_value());
}

TEST(RunnerTunnelBounds, AServiceThatStopsReadingIsTimedOutAndTheRunnerConnectsAgain) {
  RunnerFixture f;
  f.settings.send_limit = 1s;
  auto station = f.start(f.config());
  auto link = f.greeted_link();
  stall_with_large_results(f, link);
  auto next = f.next_link(20s);
  EXPECT_TRUE(next.hello().has_value());
}

TEST(RunnerTunnelBounds, AnUpgradeThatIsNeverAnsweredIsTimedOutAndTriedAgain) {
  RunnerFixture f;
  RunnerLogCapture log;
  test_service::Answer stall;
  stall.stall = true;
  f.service->script(std::string(test_service::kTunnelPath), stall);
  f.settings.connect_limit = 500ms;
  auto station = f.start(f.config());
  EXPECT_TRUE(
      log.wait_for("warning chat runner connect failed; error=WebSocket connect to", 1, 10s));
  auto link = f.next_link();
  EXPECT_TRUE(link.hello().has_value());
}

TEST(RunnerTunnelBounds, APlainAddressOffLoopbackStopsTheRunWithAConfigurationError) {
  RunnerFixture f;
  RunnerLogCapture log;
  auto config = f.config();
  config.tunnel_url = "ws://192.0.2.1/chat/runners/connect";
  auto station = f.start(std::move(config));
  ASSERT_TRUE(station->wait_done(5s)) << "retried instead of stopping";
  ASSERT_TRUE(station->result().has_value());
  ASSERT_FALSE(station->result()->has_value());
  const auto& message = station->result()->error().message;
  EXPECT_NE(message.find("must be wss:"), std::string::npos) << message;
  EXPECT_EQ(message.find("credential"), std::string::npos) << message;
  // The run's result is the one report: its caller shows it (see the program's own test).
  EXPECT_EQ(log.count("error Station tunnel address refused"), 0u);
  EXPECT_EQ(log.count("debug chat runner reconnect backoff"), 0u);
}

}  // namespace
}  // namespace tarno::chat_runner::testing::runner
