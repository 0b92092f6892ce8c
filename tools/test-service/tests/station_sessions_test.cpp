// The service's own end of the Station tunnels: an admitted Station is sent its Chambers and
// its owner's policy, a refused one is told so; an "fs.read" action goes to the connected
// Station, and its Passage, listed with the owner's other Passages, ends failed when the
// Station denies it or signs its result with another key; a Station that is not connected gets
// nothing. The Station here is a hand-made one over a plain WebSocket.

#include "test_service/station_sessions.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "chat_socket.hpp"
#include "client.hpp"
#include "hand_station.hpp"
#include "process_counts.hpp"
#include "raw_frames.hpp"
#include "test_service/state.hpp"
#include "test_service/station_actions.hpp"
#include "test_service/station_link.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;
using testing::Client;
using testing::HandStation;
using testing::sign_in;
using namespace std::chrono_literals;

std::string projects_chamber(const State& state) {
  for (const auto& c : state.stations.chambers)
    if (c.station_id == kDemoStationId && c.name == "Projects") return c.id;
  return {};
}

struct StationSessionsTest : ::testing::Test {
  std::unique_ptr<Service> service = testing::started();
  Client client{service->origin()};
  std::string token = sign_in(client, kDemoEmail, service->demo_password());

  void SetUp() override { service->serve_stations(true); }

  // The demo Station connected and configured; the snapshot it was sent.
  Json connect(HandStation& station) {
    auto snapshot = station.connect_as(kDemoStationId);
    EXPECT_FALSE(snapshot.is_null()) << "the demo Station was not admitted";
    return snapshot;
  }

  // Sends the action on a thread of its own while `answer` plays the Station.
  std::expected<StationReadOutcome, std::string> read_answered(
      HandStation& station, const std::function<void(const Json& action)>& answer) {
    std::expected<StationReadOutcome, std::string> outcome = std::unexpected("not run");
    std::thread reader([&] {
      outcome = service->read_on_station(
          {kDemoStationId, projects_chamber(service->state()), "notes.txt", 20s});
    });
    answer(station.read_of("action")["message"]["data"]);
    reader.join();
    return outcome;
  }

  // The Station's denial of `action` (its data as sent), as a paused Chamber denies it.
  static void deny(HandStation& station, const Json& action) {
    station.send("action_denied",
                 {{"action", {{"action_id", action["action"]["intent"]["action_id"]}}},
                  {"reason_code", "chamber_paused"},
                  {"safe_message", ""}});
  }

  // The demo Station's state as the Stations list shows it.
  std::string state_of_demo() {
    const auto listed = client(api::chat_list_stations, token);
    EXPECT_TRUE(listed) << listed.error().display_text();
    for (const auto& s : listed.value_or(std::vector<api::StationView>{}))
      if (s.id == kDemoStationId) return s.operational_state;
    return "missing";
  }
  // Whether the demo Station is listed as `state` within a generous wait.
  bool demo_becomes(const std::string& state) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (state_of_demo() != state && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    return state_of_demo() == state;
  }

  // Whether the service has let go of every connection within a generous wait.
  bool lets_go_of_every_connection() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!service->sockets().peers().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    return service->sockets().peers().empty();
  }

  api::PassageView only_passage_of_station() {
    const auto listed = client(api::chat_list_passages, token, std::uint64_t{100});
    EXPECT_TRUE(listed) << listed.error().display_text();
    // The Station's Passage is the newest, ahead of the ones bound to the demo Gates.
    return listed && !listed->empty() ? listed->front() : api::PassageView{};
  }
};

TEST_F(StationSessionsTest, AnAdmittedStationIsSentItsChambersAndItsOwnersPolicy) {
  HandStation station(service->port());
  const auto snapshot = connect(station);
  EXPECT_EQ(snapshot["config_revision"], 4) << "the service's revision is the higher one";
  EXPECT_EQ(snapshot["policy"], runner_policy());
  ASSERT_EQ(snapshot["chambers"].size(), 2u);
  for (const auto& chamber : snapshot["chambers"]) {
    EXPECT_EQ(chamber["station_id"], kDemoStationId);
    EXPECT_TRUE(std::ranges::is_sorted(chamber["capabilities"]));
  }
  EXPECT_EQ(snapshot["chambers"][0]["name"], "Projects");
  EXPECT_EQ(snapshot["chambers"][0]["state"], "active");
  EXPECT_EQ(snapshot["chambers"][1]["state"], "paused");

  // An unknown Station is refused, and nothing more is sent.
  HandStation stranger(service->port());
  const auto denied = stranger.register_as(new_uuid());
  EXPECT_EQ(denied["message"]["type"], "denied");
  EXPECT_EQ(denied["message"]["data"]["reason_code"], "station_revoked");
}

TEST_F(StationSessionsTest, TheReadsPassageFailsWhenTheStationDeniesItOrSignsWithAnotherKey) {
  HandStation station(service->port());
  connect(station);
  const auto passages_before = client(api::chat_list_passages, token, std::uint64_t{100});
  ASSERT_TRUE(passages_before);

  Json action;
  const auto denied = read_answered(station, [&](const Json& sent) {
    action = sent;
    deny(station, sent);
  });
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "the Station denied the action: chamber_paused");
  // The action as signed: the file in the demo Station's Chamber, under the service's key.
  const auto& intent = action["action"]["intent"];
  EXPECT_EQ(intent["tool"], "fs.read");
  EXPECT_EQ(intent["arguments"]["path"], "notes.txt");
  EXPECT_EQ(intent["station_id"], kDemoStationId);
  EXPECT_EQ(action["cloud_signature"]["key_id"], "local-service-1");
  auto passage = only_passage_of_station();
  EXPECT_EQ(passage.state, "failed");
  const auto listed = client(api::chat_list_passages, token, std::uint64_t{100});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), passages_before->size() + 1);

  // A result whose body does not read is no result; the Passage fails with why.
  const auto forged = read_answered(station, [&](const Json& sent) {
    station.send("action_result",
                 {{"result", {{"action_id", sent["action"]["intent"]["action_id"]}}},
                  {"result_hash", std::string(64, '0')},
                  {"station_signature", {{"key_id", "device-1"}, {"signature", "AAAA"}}}});
  });
  ASSERT_FALSE(forged);
  EXPECT_TRUE(forged.error().starts_with("the result does not read")) << forged.error();
  passage = only_passage_of_station();
  EXPECT_EQ(passage.state, "failed");
  const auto events = client(api::chat_passage_events, token, passage.id, std::int64_t{0});
  ASSERT_TRUE(events) << events.error().display_text();
  std::vector<std::string> types;
  for (const auto& e : *events) types.push_back(e.event_type);
  EXPECT_EQ(types,
            (std::vector<std::string>{"passage.created", "step.started", "verification.failed",
                                      "step.failed", "passage.failed"}));
  const auto got = client(api::chat_get_passage, token, passage.id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->state, "failed");
}

// The Stations list follows the tunnel: a Station is available while it is connected and
// offline once it has gone, as the chat's runner list shows it too.
TEST_F(StationSessionsTest, AConnectedStationIsListedOnlineUntilItsTunnelEnds) {
  ASSERT_EQ(state_of_demo(), "offline");
  {
    HandStation station(service->port());
    connect(station);
    EXPECT_TRUE(demo_becomes("available"));
    const auto runners = client(api::chat_list_runners, token);
    ASSERT_TRUE(runners) << runners.error().display_text();
    const auto demo =
        std::ranges::find(*runners, std::string(kDemoStationId), &api::ChatRunnerView::id);
    ASSERT_NE(demo, runners->end());
    EXPECT_TRUE(demo->online);
  }
  EXPECT_TRUE(demo_becomes("offline"));
}

// A Station holds one tunnel, as the hosted service keeps it: a newer admission ends the older
// session with a close frame that says why, the Station's actions go down the newer one, and the
// older session's end leaves the Station online while the newer one lives.
TEST_F(StationSessionsTest, ANewerAdmissionOfAStationEndsItsOlderSession) {
  HandStation older(service->port());
  connect(older);
  ASSERT_TRUE(demo_becomes("available"));
  {
    HandStation newer(service->port());
    connect(newer);
    const auto end = older.ending();
    ASSERT_TRUE(end.ended) << "the older session goes on";
    ASSERT_TRUE(end.close) << "the older session was cut without a close frame";
    EXPECT_EQ(end.close->code, 1000);
    EXPECT_EQ(end.close->reason, "a newer connection of this Station was admitted");
    // Once the service has let go of the older connection, the Station is online still.
    for (int i = 0; i < 500 && service->sockets().peers().size() > 1; ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(service->sockets().peers().size(), 1u);
    EXPECT_EQ(state_of_demo(), "available");

    const auto outcome = read_answered(newer, [&](const Json& action) { deny(newer, action); });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "the Station denied the action: chamber_paused");
  }
  EXPECT_TRUE(demo_becomes("offline"));
}

// An action whose session ends before the Station answers fails at once, and says why: a newer
// admission of the Station replaced the session, or its connection ended. An answer that came
// before the end is taken. A Station's close frame ends its session as it arrives, though the
// Station holds its connection open: the Station is offline, the next action finds it not
// connected, and the service closes the connection after answering the close.
TEST_F(StationSessionsTest, AnActionFailsAsSoonAsTheSessionItWentDownEnds) {
  enum class End { replaced, closed, close_frame_held };
  struct Case {
    const char* name;
    End end;
    bool answered;  // the Station denies the action first
    std::string reason;
    std::string shown;  // the Station's state in the list afterwards
  };
  const std::string ended = "the Station's connection ended before it answered the action";
  const std::string denied = "the Station denied the action: chamber_paused";
  for (const auto& c :
       {Case{"replaced", End::replaced, false,
             "the Station's connection was replaced by a newer one before it answered the action",
             "available"},
        Case{"ended", End::closed, false, ended, "offline"},
        Case{"answered, then ended", End::closed, true, denied, "offline"},
        Case{"close frame, connection held", End::close_frame_held, false, ended, "offline"},
        Case{"answered, then close frame, connection held", End::close_frame_held, true, denied,
             "offline"}}) {
    SCOPED_TRACE(c.name);
    auto older = std::make_unique<HandStation>(service->port());
    connect(*older);
    constexpr auto kWait = 60s;
    std::expected<StationReadOutcome, std::string> outcome = std::unexpected("not run");
    std::thread reader([&] {
      outcome = service->read_on_station(
          {kDemoStationId, projects_chamber(service->state()), "notes.txt", kWait});
    });
    const auto action = older->read_of("action");
    std::unique_ptr<HandStation> newer;
    const auto ending = std::chrono::steady_clock::now();
    if (c.answered && !action.is_null()) deny(*older, action["message"]["data"]);
    switch (c.end) {
      case End::replaced:
        newer = std::make_unique<HandStation>(service->port());
        connect(*newer);
        break;
      case End::closed:
        older.reset();
        break;
      case End::close_frame_held:
        older->send_close_frame(1000);
        break;
    }
    reader.join();
    ASSERT_FALSE(action.is_null()) << "the action did not reach the Station";
    // Far under the wait for an answer, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - ending, kWait / 2);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.reason);
    const auto passage = only_passage_of_station();
    EXPECT_EQ(passage.state, "failed");
    const auto events = client(api::chat_passage_events, token, passage.id, std::int64_t{0});
    ASSERT_TRUE(events) << events.error().display_text();
    const auto failed =
        std::ranges::find(*events, std::string("step.failed"), &api::PassageEventView::event_type);
    ASSERT_NE(failed, events->end());
    EXPECT_EQ(failed->metadata.tree().value("reason", ""), c.reason);

    if (c.end == End::close_frame_held) {
      // The service answers the close and lets go of the connection, while the Station reads to
      // the end of what it sent and holds on, sending nothing.
      const auto sent = older->read_to_end(10s);
      ASSERT_TRUE(sent) << "the service did not end its side";
      EXPECT_TRUE(sent->starts_with("\x88")) << "no close frame first, of " << sent->size();
      EXPECT_TRUE(lets_go_of_every_connection())
          << "the service holds the connection while the Station does";
    }
    EXPECT_TRUE(demo_becomes(c.shown)) << "listed " << state_of_demo();
    if (!newer) {
      const auto next = service->read_on_station(
          {kDemoStationId, projects_chamber(service->state()), "notes.txt", 200ms});
      ASSERT_FALSE(next);
      EXPECT_EQ(next.error(), std::string("the Station ") + kDemoStationId + " is not connected");
    }
    // Closed, not only shut on the service's side: what the Station sends is refused.
    if (c.end == End::close_frame_held) {
      EXPECT_TRUE(older->refuses_bytes(10s)) << "the service still takes the Station's bytes";
    }
  }
}

// A frame that fails the connection ends the Station's session as its close frame does, though the
// Station holds its connection open: a waiting action fails at once saying the connection ended,
// the Station is offline and the next action finds it not connected; the service answers with its
// own close frame, and closes the connection a moment later. Each Station holds on until every
// frame has been tried, so that the service's closings run side by side.
TEST_F(StationSessionsTest, AFrameThatFailsTheConnectionEndsTheSessionAsItArrives) {
  const auto before = runtime::testing::process_counts();
  std::vector<std::unique_ptr<HandStation>> held;
  for (const auto& f : testing::failing_frames()) {
    SCOPED_TRACE(f.name);
    auto& station = *held.emplace_back(std::make_unique<HandStation>(service->port()));
    connect(station);
    constexpr auto kWait = 60s;
    std::expected<StationReadOutcome, std::string> outcome = std::unexpected("not run");
    std::thread reader([&] {
      outcome = service->read_on_station(
          {kDemoStationId, projects_chamber(service->state()), "notes.txt", kWait});
    });
    const auto action = station.read_of("action");
    const auto sent_at = std::chrono::steady_clock::now();
    station.send_bytes(f.bytes);
    reader.join();
    ASSERT_FALSE(action.is_null()) << "the action did not reach the Station";
    // Far under the wait for an answer, however busy the machine; the next frames would wait as
    // long.
    ASSERT_LT(std::chrono::steady_clock::now() - sent_at, kWait / 2);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "the Station's connection ended before it answered the action");
    const auto sent = station.read_to_end(10s);
    ASSERT_TRUE(sent) << "the service did not end its side";
    EXPECT_EQ(testing::close_code_of(*sent), f.answer) << "of " << sent->size() << " bytes";
    EXPECT_TRUE(demo_becomes("offline")) << "listed " << state_of_demo();
    const auto next = service->read_on_station(
        {kDemoStationId, projects_chamber(service->state()), "notes.txt", 200ms});
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), std::string("the Station ") + kDemoStationId + " is not connected");
  }
  EXPECT_TRUE(lets_go_of_every_connection())
      << "the service holds connections while their Stations do";
  // Closed, not only shut on the service's side: what each Station sends is refused.
  for (auto& station : held)
    EXPECT_TRUE(station->refuses_bytes(10s)) << "the service still takes a Station's bytes";
  held.clear();
  runtime::testing::ProcessCounts now;
  EXPECT_TRUE(runtime::testing::counts_back_to(before, now))
      << now.threads - std::min(now.threads, before.threads) << " threads and "
      << now.descriptors - std::min(now.descriptors, before.descriptors) << " descriptors more";
}

TEST_F(StationSessionsTest, AStationThatIsNotConnectedGetsNoActionAndNoPassage) {
  const auto before = client(api::chat_list_passages, token, std::uint64_t{100});
  const auto outcome = service->read_on_station({kDemoStationId, new_uuid(), "notes.txt", 200ms});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), std::string("the Station ") + kDemoStationId + " is not connected");
  EXPECT_EQ(client(api::chat_list_passages, token, std::uint64_t{100}), before);

  // Served by the test again: the tunnel waits for accept_next.
  service->serve_stations(false);
  HandStation station(service->port());
  EXPECT_TRUE(service->sockets().accept_next(5s));
}

// A chat of the member hears whether their Station is online as its tunnel comes and goes, so the
// chat's Station pill follows this computer's Station.
TEST_F(StationSessionsTest, AChatHearsItsMembersStationGoOnlineAndOffline) {
  const auto list = client(api::chat_list_conversations, token);
  ASSERT_TRUE(list && !list->empty());
  testing::ChatSocket chat(service->port(), list->front().id, token);
  auto told = chat.next_of("runner_status");
  ASSERT_TRUE(told) << "the chat was not told at once";
  EXPECT_EQ((*told)["online"], false);
  {
    HandStation station(service->port());
    connect(station);
    told = chat.next_of("runner_status");
    ASSERT_TRUE(told);
    EXPECT_EQ((*told)["online"], true);
  }  // the Station's tunnel ends
  told = chat.next_of("runner_status");
  ASSERT_TRUE(told);
  EXPECT_EQ((*told)["online"], false);
}

// The Station's online state is written as its sessions stand when the write is made. A session
// that ends on its own lets go of the Station, and a newer admission's "available" may overtake
// its write: the Station stays online. The change hook holds that write until the newer session
// has written.
TEST(StationSessionsOnline, AnEndedSessionsLateWriteLeavesTheNewerSessionsStationOnline) {
  const auto service = testing::started();
  std::mutex mutex;
  std::condition_variable changed;
  State state = service->state();
  int writes = 0;
  bool hold = false;     // the next write waits for `released`
  bool holding = false;  // it does
  bool released = false;
  const auto wait_for = [&](std::unique_lock<std::mutex>& lock, const auto& what) {
    return changed.wait_for(lock, 10s, what);
  };
  StationSessions sessions(StationSessions::Hooks{
      .admit = [&](const Json& hello) { return service->admit_station(hello); },
      .state =
          [&] {
            std::lock_guard lock(mutex);
            return state;
          },
      .change =
          [&](const std::function<void(State&)>& change) {
            std::unique_lock lock(mutex);
            if (std::exchange(hold, false)) {
              holding = true;
              changed.notify_all();
              changed.wait(lock, [&] { return released; });
            }
            change(state);
            ++writes;
            changed.notify_all();
            return true;
          },
      .tunnels_changed = {},
      .port = service->port()});
  service->sockets().take_tunnels([&](std::shared_ptr<SocketPeer> peer) { sessions.take(peer); });
  struct Untake {
    Sockets& sockets;
    ~Untake() { sockets.take_tunnels(nullptr); }
  } untake{service->sockets()};
  const auto demo = [&] {
    const auto it = std::ranges::find(state.stations.stations, std::string(kDemoStationId),
                                      &api::StationView::id);
    return it == state.stations.stations.end() ? std::string("missing") : it->operational_state;
  };
  const auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };

  auto older = std::make_unique<HandStation>(service->port());
  ASSERT_FALSE(older->connect_as(kDemoStationId).is_null());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(wait_for(lock, [&] { return writes == 1; }));
    ASSERT_EQ(demo(), "available");
    hold = true;
  }
  older.reset();  // its session ends, and its write waits
  {
    std::unique_lock lock(mutex);
    if (!wait_for(lock, [&] { return holding; })) {
      lock.unlock();
      release();
      FAIL() << "the ended session wrote nothing";
    }
  }
  HandStation newer(service->port());
  const bool admitted = !newer.connect_as(kDemoStationId).is_null();
  bool written = false;
  {
    std::unique_lock lock(mutex);
    written = wait_for(lock, [&] { return writes == 2; });
  }
  release();
  ASSERT_TRUE(admitted);
  ASSERT_TRUE(written) << "the newer session wrote nothing";
  std::unique_lock lock(mutex);
  ASSERT_TRUE(wait_for(lock, [&] { return writes == 3; }));
  EXPECT_EQ(demo(), "available") << "the ended session's write marked the Station offline";
}

}  // namespace
}  // namespace tarno::test_service
