// Many small actions through the tunnel while the service drops the connection at random: the
// service keeps re-delivering every action it holds no result for (after a drop, and after
// "station_busy"), and in the end every action has exactly one signed result.
//
// TARNO_SOAK_ACTIONS sets the number of actions (10,000 is the goal). They all go through one
// Station, whose terminal-result cache keeps every result, unless TARNO_SOAK_PER_STATION shares
// them out over Stations of at most that many actions each, which run side by side, each
// through its own connection. The whole soak must end within 60 seconds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>

#include "station_link_service_side.hpp"

namespace tarno::chat_runner::testing {
namespace {

constexpr std::size_t kDefaultActions = 200;
constexpr std::size_t kWindow = 24;  // more than the Station's 16 in flight: some are busy
constexpr auto kBudget = 60s;

std::size_t setting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

struct Tally {
  std::size_t results = 0, completed = 0, effect_unknown = 0, failed = 0;
  std::size_t busy = 0, drops = 0, redelivered = 0;
  std::vector<std::string> faults;
};

// One Station and the service driving `count` actions through it until `deadline`.
Tally soak_station(std::size_t count, unsigned seed,
                   std::chrono::steady_clock::time_point deadline) {
  Tally tally;
  const auto fault = [&](std::string text) {
    if (tally.faults.size() < 20) tally.faults.push_back(std::move(text));
  };
  // Every action appends to the result cache twice and flushes it at least once: on a
  // memory-backed folder where there is one, so the soak measures the tunnel rather than the
  // disk.
  std::error_code error;
  WholeStation fixture(std::filesystem::is_directory("/dev/shm", error)
                           ? std::filesystem::path("/dev/shm")
                           : std::filesystem::temp_directory_path());
  std::ofstream(fixture.root / "notes.txt") << "soak\n";
  std::vector<ts::SignedAction> actions;
  std::map<std::string, std::size_t> by_id;
  for (std::size_t i = 0; i < count; ++i) {
    actions.push_back(read_action("notes.txt"));
    by_id.emplace(actions.back().action_id(), i);
  }

  StationThread station(fixture.whole_config(), fixture.whole_policy(), fixture.settings);
  std::uint64_t generation = 7;
  auto connection = accept_station(fixture, generation);
  if (!connection) return fault("the Station did not connect"), tally;
  if (configure(*connection, "config_snapshot",
                ts::config_snapshot(4, 1, {chamber_record()}, owner_policy())) != 4u)
    return fault("the configuration was not applied"), tally;

  std::mt19937 random(seed);
  // About half a dozen drops over the run, each after a random result; each costs the Station's
  // one-second back-off.
  std::bernoulli_distribution drop_now(std::min(1.0, 6.0 / static_cast<double>(count)));
  std::vector<bool> answered(count, false);
  std::deque<std::size_t> waiting;
  for (std::size_t i = 0; i < count; ++i) waiting.push_back(i);
  std::set<std::size_t> delivered;  // on this connection, not yet answered

  const auto handle = [&](const nlohmann::json& frame) {
    const auto type = message_type(frame);
    if (type != "action_result" && type != "action_denied") return;
    const auto& data = frame["message"]["data"];
    const auto id = type == "action_result" ? data["result"].value("action_id", "")
                                            : data["action"].value("action_id", "");
    const auto found = by_id.find(id);
    if (found == by_id.end()) return fault("an answer for an unknown action " + id);
    const auto index = found->second;
    if (type == "action_denied") {
      if (data.value("reason_code", "") != "station_busy")
        return fault("denied: " + data.dump());
      ++tally.busy;
      if (delivered.erase(index) == 0) return fault("a refusal of an action not delivered");
      waiting.push_back(index);
      return;
    }
    if (answered[index]) return fault("a second result for " + id);
    if (auto verified = ts::verify_result(data, connection->hello, actions[index]); !verified)
      return fault(verified.error());
    answered[index] = true;
    delivered.erase(index);
    ++tally.results;
    const auto status = data["result"]["outcome"].value("status", "");
    if (status == "completed") ++tally.completed;
    else if (status == "effect_unknown") ++tally.effect_unknown;
    else if (status == "failed") ++tally.failed;
    else fault("outcome " + status);
  };

  while (tally.results < count && tally.faults.empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      fault("the soak ran past its time");
      break;
    }
    while (delivered.size() < kWindow && !waiting.empty()) {
      const auto index = waiting.front();
      waiting.pop_front();
      connection->link.send("action", actions[index].data);
      delivered.insert(index);
    }
    const auto frame = connection->link.next(10s);
    if (!frame) {
      fault("nothing from the Station for 10 s");
      break;
    }
    const auto before = tally.results;
    handle(*frame);
    if (tally.results == before || !drop_now(random)) continue;

    // The service loses the connection: it takes what already arrived, then re-delivers every
    // action it holds no answer for once the Station is back.
    connection->link.peer().drop();
    ++tally.drops;
    while (auto late = connection->link.next(20ms)) handle(*late);
    tally.redelivered += delivered.size();
    for (const auto index : delivered) waiting.push_front(index);
    delivered.clear();
    connection = accept_station(fixture, ++generation);
    if (!connection) fault("the Station did not come back");
  }
  if (station.stop() >= 1000ms) fault("the runtime took a second or more to stop");
  return tally;
}

TEST(TunnelSoak, EveryActionEndsWithExactlyOneSignedResultThroughRandomDrops) {
  const auto total = setting("TARNO_SOAK_ACTIONS", kDefaultActions);
  const auto per_station = std::max<std::size_t>(setting("TARNO_SOAK_PER_STATION", total), 1);
  const auto stations = (total + per_station - 1) / per_station;
  const auto deadline = std::chrono::steady_clock::now() + kBudget;
  const auto started = std::chrono::steady_clock::now();

  std::vector<std::future<Tally>> runs;
  for (std::size_t s = 0; s < stations; ++s) {
    const auto count = std::min(per_station, total - s * per_station);
    runs.push_back(std::async(std::launch::async, soak_station, count,
                              static_cast<unsigned>(1234 + s), deadline));
  }
  Tally sum;
  for (auto& run : runs) {
    auto tally = run.get();
    for (auto& f : tally.faults) ADD_FAILURE() << f;
    sum.results += tally.results;
    sum.completed += tally.completed;
    sum.effect_unknown += tally.effect_unknown;
    sum.failed += tally.failed;
    sum.busy += tally.busy;
    sum.drops += tally.drops;
    sum.redelivered += tally.redelivered;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::printf(
      "soak: %zu actions on %zu Stations in %lld ms: %zu completed, %zu effect_unknown, %zu failed; "
      "%zu station_busy, %zu drops, %zu re-delivered after a drop\n",
      total, stations, static_cast<long long>(took.count()), sum.completed, sum.effect_unknown,
      sum.failed, sum.busy, sum.drops, sum.redelivered);
  EXPECT_EQ(sum.results, total);
  EXPECT_GT(sum.drops, 0u);
}

}  // namespace
}  // namespace tarno::chat_runner::testing
