// The protocol-2 tunnel against a slow or hostile service: a stalled upgrade, a result too large
// for one frame, and an address the Station must never open.

#include <gtest/gtest.h>

#include <fstream>

#include "tunnel_service_side.hpp"

namespace tarno::chat_runner::testing {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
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

TEST(TunnelBounds, AResultTooLargeForAFrameIsWithheldAndTheSessionGoesOn) {
  WholeStation fixture;
  TunnelLogCapture log;
  // 400 KiB of a control character escape to 2.4 MiB of JSON: over a frame's 2 MiB, though
  // well within the action's own output limit.
  write_file(fixture.root / "escaped.txt", std::string(400 * 1024, '\x01'));
  write_file(fixture.root / "notes.txt", "kept\n");
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = accept_station(fixture, 7);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(configure(*connection, "config_snapshot",
                        ts::config_snapshot(4, 1, {chamber_record()}, owner_policy())));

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
  EXPECT_EQ(log.count("Station tunnel address refused"), 1u);
}

}  // namespace
}  // namespace tarno::chat_runner::testing
