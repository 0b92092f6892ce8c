// The whole Station behind a real loopback tunnel, with its own request handling: the service
// configures it, asks it for signed actions and breaks the connection in every way the session
// must survive.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "files.hpp"
#include "station_link_service_side.hpp"

namespace tarno::chat_runner::testing {
namespace {

// What the service is told of a path the Station refuses.
constexpr std::string_view kRefusedPath = "The local provider could not complete the action.";

TEST(TunnelEndToEnd, ConfigurationAndASignedReadThroughTheTunnel) {
  WholeStation fixture;
  write_file(fixture.root / "notes.txt", "first line\n");
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = accept_station(fixture, 7);
  ASSERT_TRUE(connection);

  // Nothing runs before the service's configuration arrives.
  EXPECT_EQ(denial(*connection, read_action("notes.txt")), "action_validation_failed");

  EXPECT_EQ(configure(*connection, "config_snapshot",
                      ts::config_snapshot(4, 1, {chamber_record()}, owner_policy())),
            4u);
  EXPECT_EQ(reported_revision(*connection), 4u);

  const auto read = read_action("notes.txt");
  const auto result = run_action(*connection, read);
  EXPECT_EQ(result["outcome"]["status"], "completed");
  EXPECT_EQ(result["output"]["content"], "first line\n");
  EXPECT_EQ(result["action_id"], read.action_id());

  // A delta that pauses the Chamber: acknowledged with its new revision, and the Chamber no
  // longer runs anything.
  EXPECT_EQ(configure(*connection, "config_delta",
                      ts::config_delta(4, 5,
                                       {ts::upsert_chamber(chamber_record("paused")),
                                        ts::set_policy(2, owner_policy())})),
            5u);
  EXPECT_EQ(reported_revision(*connection), 5u);
  EXPECT_EQ(denial(*connection, read_action("notes.txt")), "action_validation_failed");

  // And one that makes it active again.
  EXPECT_EQ(configure(*connection, "config_delta",
                      ts::config_delta(5, 6, {ts::upsert_chamber(chamber_record())})),
            6u);
  EXPECT_EQ(run_action(*connection, read_action("notes.txt"))["outcome"]["status"], "completed");

  // A delta on a stale base is refused without an acknowledgement and pauses the Station.
  connection->link.send("config_delta",
                        ts::config_delta(4, 7, {ts::upsert_chamber(chamber_record())}));
  EXPECT_FALSE(connection->link.next_of("config_applied", 500ms));
  EXPECT_EQ(denial(*connection, read_action("notes.txt")), "station_paused");
  // A fresh snapshot clears the pause.
  EXPECT_EQ(configure(*connection, "config_snapshot",
                      ts::config_snapshot(8, 3, {chamber_record()}, owner_policy())),
            8u);
  EXPECT_EQ(run_action(*connection, read_action("notes.txt"))["outcome"]["status"], "completed");
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelEndToEnd, AReadWhosePathHoldsANulByteNeverLeavesTheChamber) {
  WholeStation fixture;
  write_file(fixture.root / "notes.txt", "inside\n");
  // A file beside the Chamber's folder, which "..\0/name" would reach if the NUL cut the path.
  const auto outside = fixture.root.path().parent_path() /
                       ("tarno-outside-" + std::to_string(::getpid()) + ".txt");
  write_file(outside, "OUTSIDE SECRET");
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = accept_station(fixture, 7);
  ASSERT_TRUE(connection);
  ASSERT_EQ(configure(*connection, "config_snapshot",
                      ts::config_snapshot(4, 1, {chamber_record()}, owner_policy())),
            4u);

  // A NUL byte at every position of a path that leaves the Chamber and of one inside it: each
  // is refused as the path it is, the same way, and nothing is read.
  const std::string name = outside.filename().string();
  for (const std::string& base : {"../" + name, std::string("notes.txt")}) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      auto path = base;
      path.insert(at, 1, '\0');
      SCOPED_TRACE(::testing::PrintToString(path));
      connection->link.send("action", read_action(path).data);
      const auto answer = final_answer(*connection);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->dump().find("OUTSIDE SECRET"), std::string::npos) << answer->dump();
      EXPECT_EQ(answer->dump().find("inside"), std::string::npos) << answer->dump();
      ASSERT_EQ(message_type(*answer), "action_result") << answer->dump();
      const auto& result = (*answer)["message"]["data"]["result"];
      EXPECT_EQ(result["outcome"], nlohmann::json({{"status", "failed"},
                                                   {"error_code", "execution_failed"},
                                                   {"safe_message", kRefusedPath}}))
          << result["outcome"].dump();
      EXPECT_EQ(result["effect"]["status"], "no_change");
    }
  }
  // The refusals paused nothing: an ordinary read still completes.
  EXPECT_EQ(run_action(*connection, read_action("notes.txt"))["output"]["content"], "inside\n");
  EXPECT_LT(station.stop(), 1000ms);
  std::filesystem::remove(outside);
}

TEST(TunnelEndToEnd, TheStationSurvivesBadFramesAndComesBackAfterEveryDrop) {
  WholeStation fixture;
  TunnelLogCapture log;
  write_file(fixture.root / "notes.txt", "kept\n");
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  std::uint64_t generation = 7;
  auto connection = accept_station(fixture, generation);
  ASSERT_TRUE(connection);
  ASSERT_EQ(configure(*connection, "config_snapshot",
                      ts::config_snapshot(4, 1, {chamber_record()}, owner_policy())),
            4u);
  const auto serves = [&] {
    return run_action(*connection, read_action("notes.txt"))["output"]["content"] == "kept\n";
  };
  ASSERT_TRUE(serves());

  // Dropped and the session goes on: not JSON, over a frame's 2 MiB, a replayed message id.
  connection->link.peer().send_malformed();
  connection->link.peer().send_oversized(3 * 1024 * 1024);
  EXPECT_TRUE(log.wait_for("unparseable Station v2 control frame", 2));
  const auto replayed = ts::new_uuid();
  const auto action = read_action("notes.txt");
  connection->link.send("action", action.data, std::nullopt, replayed);
  ASSERT_TRUE(final_answer(*connection));
  connection->link.send("ping", {{"ping_id", ts::new_uuid()}, {"sent_at_ms", 1}}, std::nullopt,
                        replayed);
  EXPECT_TRUE(log.wait_for("replayed Station frame rejected; message_id=" + replayed));
  EXPECT_TRUE(serves());
  EXPECT_EQ(log.count("stale or invalid Station connection generation"), 0u);

  // Each of these ends the connection; the Station connects again after its back-off and
  // serves on with the configuration it already applied.
  struct Case {
    const char* name;
    std::function<void(Connection&)> act;
  };
  const Case cases[] = {
      {"stale generation",
       [](Connection& c) { c.link.send("ping", {{"ping_id", ts::new_uuid()}, {"sent_at_ms", 1}},
                                       c.link.generation() - 1); }},
      {"message over the session's 8 MiB",
       [](Connection& c) { c.link.peer().send_oversized(9 * 1024 * 1024); }},
      {"dropped connection", [](Connection& c) { c.link.peer().drop(); }},
  };
  for (const auto& c : cases) {
    c.act(*connection);
    EXPECT_TRUE(connection->link.peer().wait_ended(5s)) << c.name;
    connection = accept_station(fixture, ++generation);
    ASSERT_TRUE(connection) << c.name;
    EXPECT_TRUE(serves()) << c.name;
  }
  EXPECT_EQ(log.count("stale or invalid Station connection generation"), 1u);

  // An action cut off by a drop: its re-delivery on the next connection is answered with the
  // one signed result the Station kept for it, which cannot vouch for the effect.
  const auto cut = sleep_action("30");
  connection->link.send("action", cut.data);
  ASSERT_TRUE(connection->link.next_of("action_accepted", 10s));
  connection->link.peer().drop();
  connection = accept_station(fixture, ++generation);
  ASSERT_TRUE(connection);
  const auto first = run_action(*connection, cut);
  EXPECT_EQ(first["outcome"]["status"], "effect_unknown");
  EXPECT_EQ(first["effect"]["status"], "unknown");
  // Delivered again: the same result, not a second run.
  EXPECT_EQ(run_action(*connection, cut), first);
  EXPECT_LT(station.stop(), 1000ms);
  ASSERT_TRUE(station.result());
  EXPECT_TRUE(*station.result());
}

TEST(TunnelEndToEnd, CancellationEndsTheRuntimeWhileAnActionRuns) {
  WholeStation fixture;
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = accept_station(fixture, 7);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(configure(*connection, "config_snapshot",
                        ts::config_snapshot(4, 1, {chamber_record()}, owner_policy())));
  connection->link.send("action", sleep_action("30").data);
  ASSERT_TRUE(connection->link.next_of("action_accepted", 10s));
  EXPECT_LT(station.stop(), 1000ms);
  ASSERT_TRUE(station.result());
  EXPECT_TRUE(*station.result());
}

TEST(TunnelEndToEnd, CancellationEndsTheRuntimeWhileASendWaitsOnAStalledService) {
  WholeStation fixture;
  write_file(fixture.root / "large.txt", std::string(500 * 1024, 'a'));
  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  auto connection = accept_station(fixture, 7);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(configure(*connection, "config_snapshot",
                        ts::config_snapshot(4, 1, {chamber_record()}, owner_policy())));
  // Sixteen results of half a mebibyte each, and a service that reads none of them: once all
  // are stored, the session's send waits on the connection's full buffers.
  for (int i = 0; i < 16; ++i) connection->link.send("action", read_action("large.txt").data);
  connection->link.peer().stall();
  // (The stall may cut off the last action frames; the results stored stop growing.)
  const auto cache = fixture.state / "runner-token.terminal-results";
  const auto stored = [&] {
    std::ifstream in(cache);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::size_t results = 0;
    for (auto at = text.find("\"result_hash\""); at != std::string::npos;
         at = text.find("\"result_hash\"", at + 1))
      ++results;
    return results;
  };
  std::size_t seen = 0;
  EXPECT_TRUE(eventually(
      [&] {
        const auto now = stored();
        if (now == 16 || (now > 0 && now == seen)) return true;
        seen = now;
        std::this_thread::sleep_for(3s);
        return false;
      },
      90s));
  std::this_thread::sleep_for(1s);
  EXPECT_LT(station.stop(), 1000ms);
  ASSERT_TRUE(station.result());
  EXPECT_TRUE(*station.result());
}

}  // namespace
}  // namespace tarno::chat_runner::testing
