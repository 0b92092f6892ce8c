// What a Station tunnel costs the service before and after admission, against a peer with no
// credential: a handshake of any shape is refused with a reason and its connection closed, a frame
// over 2 MiB is refused as it arrives and ends its connection, what a refused peer sends is not
// kept, a refused peer that never answers is cut, handshakes in progress are bounded, an admitted
// Station's frames wait for its session a few at a time, and a connection's thread goes when the
// connection ends. The service answers throughout.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "chat_socket.hpp"
#include "client.hpp"
#include "hand_station.hpp"
#include "live_bytes.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"
#include "test_service/station_sessions.hpp"
#include "test_service/work_threads.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;
using testing::Client;
using testing::HandStation;
using testing::kMiB;
using testing::live_bytes;
using testing::settled_growth;
using namespace std::chrono_literals;

constexpr std::size_t kMostTunnelFrame = 2 * kMiB;
constexpr std::uint16_t kPolicyClose = 1008;
constexpr std::uint16_t kTryAgainLaterClose = 1013;
using CloseReason = boost::beast::websocket::close_reason;

struct Tunnels {
  std::unique_ptr<Service> service = testing::started();
  Client client{service->origin()};
  std::string token = testing::sign_in(client, kDemoEmail, service->demo_password());
  Tunnels() { service->serve_stations(true); }

  // The service answers a call and admits the demo Station.
  void expect_answering(const std::string& after) {
    EXPECT_TRUE(client(api::chat_list_stations, token)) << "no answer after " << after;
    HandStation station(service->port());
    EXPECT_FALSE(station.connect_as(kDemoStationId).is_null()) << "no admission after " << after;
  }

  // The service's read of a file on the demo Station, which `station` denies with `reason_code`
  // in a frame padded to `bytes` (when more than its own): the read's outcome.
  std::expected<StationReadOutcome, std::string> read_denied(HandStation& station,
                                                             const Json& reason_code,
                                                             std::size_t bytes = 0) {
    std::string chamber;
    for (const auto& c : service->state().stations.chambers)
      if (c.station_id == kDemoStationId) chamber = c.id;
    std::expected<StationReadOutcome, std::string> outcome = std::unexpected("not run");
    std::thread reader([&] {
      outcome = service->read_on_station({kDemoStationId, chamber, "notes.txt", 20s});
    });
    const auto action = station.read_of("action")["message"]["data"];
    auto denial = station
                      .frame("action_denied",
                             {{"action", {{"action_id", action["action"]["intent"]["action_id"]}}},
                              {"reason_code", reason_code},
                              {"safe_message", ""}})
                      .dump();
    if (denial.size() < bytes) denial.resize(bytes, ' ');  // still one JSON text
    station.send_text(denial);
    reader.join();
    return outcome;
  }

  // Whether the service has let go of every connection within a generous wait.
  bool all_let_go() {
    for (int i = 0; i < 500 && !service->sockets().peers().empty(); ++i)
      std::this_thread::sleep_for(20ms);
    return service->sockets().peers().empty();
  }

  // Whether the demo Station is listed as `state` within a generous wait.
  bool demo_listed(const std::string& state) {
    for (int i = 0; i < 500; ++i) {
      const auto listed = client(api::chat_list_stations, token);
      for (const auto& s : listed.value_or(std::vector<api::StationView>{}))
        if (s.id == kDemoStationId && s.operational_state == state) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

// The frame's text followed by spaces up to `bytes`: still one JSON text.
std::string padded(const Json& frame, std::size_t bytes) {
  auto text = frame.dump();
  text.resize(bytes, ' ');
  return text;
}

// One malformed handshake, played by the Station.
using Play = std::function<void(HandStation&)>;

Play first_frame(std::string text) {
  return [text](HandStation& station) { station.send_text(text); };
}
// The registered demo Station's hello with `change` made to its frame.
Play hello_frame_where(std::function<void(Json&)> change) {
  return [change](HandStation& station) {
    auto frame = station.frame("hello", station.hello(kDemoStationId), 1);
    change(frame);
    station.send_text(frame.dump());
  };
}
Play hello_where(std::function<void(Json&)> change) {
  return hello_frame_where([change](Json& frame) { change(frame["message"]["data"]); });
}
// The demo Station's good hello, then its response to the challenge with `change` made to the
// response's frame.
Play response_frame_where(std::function<void(HandStation&, Json&)> change) {
  return [change](HandStation& station) {
    const auto hello = station.hello(kDemoStationId);
    station.send("hello", hello, 1);
    const auto challenge = station.read_of("challenge");
    auto frame =
        station.frame("challenge_response", station.response(challenge["message"]["data"], hello),
                      challenge["connection_generation"].get<std::uint64_t>());
    change(station, frame);
    station.send_text(frame.dump());
  };
}
Play response_where(std::function<void(Json&)> change) {
  return response_frame_where(
      [change](HandStation&, Json& frame) { change(frame["message"]["data"]); });
}

// The demo Station's good hello, then a response that `answer` signs as the Station would, but
// for another challenge or hello than this handshake's (a replay).
using Replay = std::function<Json(HandStation&, Json hello, const Json& challenge)>;
Play replayed_response(Replay answer) {
  return [answer](HandStation& station) {
    const auto hello = station.hello(kDemoStationId);
    station.send("hello", hello, 1);
    const auto challenge = station.read_of("challenge");
    station.send("challenge_response", answer(station, hello, challenge["message"]["data"]),
                 challenge["connection_generation"].get<std::uint64_t>());
  };
}

TEST(StationTunnelBounds, AMalformedHandshakeIsRefusedWithAReasonAndItsConnectionClosed) {
  Tunnels t;
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  const auto port = t.service->port();
  struct Case {
    const char* what;
    Play play;
  };
  const std::vector<Case> cases = {
      {"not JSON", first_frame(R"({"protocol":2,)")},
      {"null", first_frame("null")},
      {"a number", first_frame("7")},
      {"a NUL byte", first_frame(std::string("{\"protocol\":2\0}", 15))},
      {"no message", hello_frame_where([](Json& f) { f.erase("message"); })},
      {"a message that is a number", hello_frame_where([](Json& f) { f["message"] = 7; })},
      {"protocol 1", hello_frame_where([](Json& f) { f["protocol"] = 1; })},
      {"a nil message id", hello_frame_where([&](Json& f) { f["message_id"] = nil; })},
      {"generation 2", hello_frame_where([](Json& f) { f["connection_generation"] = 2; })},
      {"a heartbeat first", hello_frame_where([](Json& f) { f["message"]["type"] = "heartbeat"; })},
      {"a response first",
       hello_frame_where([](Json& f) { f["message"]["type"] = "challenge_response"; })},
      {"hello data null", hello_where([](Json& h) { h = nullptr; })},
      {"hello data 7", hello_where([](Json& h) { h = 7; })},
      {"no identity", hello_where([](Json& h) { h.erase("identity"); })},
      {"an identity of another kind",
       hello_where([](Json& h) { h["identity"]["kind"] = "guest"; })},
      {"a null Station id", hello_where([](Json& h) { h["identity"]["station_id"] = nullptr; })},
      {"a nil Station id", hello_where([&](Json& h) { h["identity"]["station_id"] = nil; })},
      {"a blank pairing credential", hello_where([](Json& h) {
         h["identity"] = {{"kind", "pairing"}, {"pairing_credential", " "}};
       })},
      {"protocols 1 to 1", hello_where([](Json& h) {
         h["supported_protocols"] = {{"min", 1}, {"max", 1}};
       })},
      {"a blank app version", hello_where([](Json& h) { h["app_version"] = ""; })},
      {"a NUL in the Station id", hello_where([](Json& h) {
         h["identity"]["station_id"] = kDemoStationId + std::string(1, '\0');
       })},
      {"an app version of 1 MiB",
       hello_where([](Json& h) { h["app_version"] = std::string(kMiB, '9'); })},
      {"a device key that is not base64",
       hello_where([](Json& h) { h["device_public_key"] = "not a key"; })},
      {"a negative revision", hello_where([](Json& h) { h["config_revision"] = -1; })},
      {"a revision as text", hello_where([](Json& h) { h["config_revision"] = "2"; })},
      {"a response without device_signature",
       response_where([](Json& r) { r.erase("device_signature"); })},
      {"response data 7", response_where([](Json& r) { r = 7; })},
      {"response data null", response_where([](Json& r) { r = nullptr; })},
      {"a null device_signature", response_where([](Json& r) { r["device_signature"] = nullptr; })},
      {"a signature that is not base64",
       response_where([](Json& r) { r["device_signature"]["signature"] = "***"; })},
      {"a signature of other bytes", response_where([](Json& r) {
         r["device_signature"]["signature"] =
             core::Ed25519Signer::generate().sign(std::string_view("other")).to_base64();
       })},
      {"a signature under another key id",
       response_where([](Json& r) { r["device_signature"]["key_id"] = "device-2"; })},
      {"another challenge id", response_where([&](Json& r) { r["challenge_id"] = new_uuid(); })},
      {"another nonce",
       response_where([](Json& r) { r["server_nonce"] = core::ChallengeNonce().to_base64(); })},
      {"the hash of another hello",
       response_where([](Json& r) { r["hello_hash"] = std::string(64, 'a'); })},
      {"a response of generation 1",
       response_frame_where([](HandStation&, Json& f) { f["connection_generation"] = 1; })},
      {"a second hello", response_frame_where([](HandStation& station, Json& f) {
         f = station.frame("hello", station.hello(kDemoStationId), 1);
       })},
      // Signed by the hello's own key, so only the check of what it answers refuses them.
      {"a well-signed response to another connection's challenge",
       replayed_response([port](HandStation& station, Json hello, const Json&) {
         HandStation other(port);
         other.send("hello", other.hello(kDemoStationId), 1);
         return station.response(other.read_of("challenge")["message"]["data"], hello);
       })},
      {"a well-signed response for another hello",
       replayed_response([](HandStation& station, Json hello, const Json& challenge) {
         hello["app_version"] = "0.2.2";
         return station.response(challenge, hello);
       })},
  };
  for (const auto& c : cases) {
    HandStation station(t.service->port());
    c.play(station);
    const auto end = station.ending();
    EXPECT_EQ(std::ranges::count(end.types, "hello_accepted"), 0) << c.what;
    if (!end.ended) {
      ADD_FAILURE() << c.what << ": the connection stayed open";
    } else if (!end.close) {
      ADD_FAILURE() << c.what << ": the connection broke off without a close frame";
    } else {
      EXPECT_EQ(end.close->code, kPolicyClose) << c.what;
      EXPECT_FALSE(end.close->reason.empty()) << c.what << ": refused without a reason";
    }
  }
  t.expect_answering("the malformed handshakes");
}

// Frames are refused by their size as they arrive, before a whole one is held, whatever they
// hold; exactly 2 MiB is taken (a hello padded to it is answered with a challenge).
TEST(StationTunnelBounds, AFrameOver2MiBIsRefusedAsItArrivesAndEndsItsConnection) {
  Tunnels t;
  struct Case {
    const char* what;
    std::size_t bytes;
    std::size_t fragment;  // the frames it is sent in
    bool taken;
  };
  const Case cases[] = {
      {"a hello of exactly 2 MiB", kMostTunnelFrame, kMostTunnelFrame, true},
      {"a hello of 2 MiB and a byte", kMostTunnelFrame + 1, kMostTunnelFrame + 1, false},
      {"a hello of 16 MiB", 16 * kMiB, 16 * kMiB, false},
      {"a hello of 40 MiB in frames of a quarter MiB", 40 * kMiB, kMiB / 4, false},
  };
  for (const auto& c : cases) {
    HandStation station(t.service->port());
    const auto hello = station.frame("hello", station.hello(kDemoStationId), 1).dump();
    const auto before = live_bytes();
    const auto written = station.send_in_fragments(hello, c.bytes, c.fragment);
    if (c.taken) {
      EXPECT_FALSE(station.read_of("challenge").is_null()) << c.what << ": not answered";
      continue;
    }
    const auto end = station.ending();
    EXPECT_TRUE(end.ended) << c.what << ": the connection stayed open";
    EXPECT_EQ(std::ranges::count(end.types, "challenge"), 0) << c.what << ": answered";
    if (c.fragment < c.bytes) {
      EXPECT_LT(written, c.bytes / 2) << c.what << ": the service took it all";
    }
    // Under the sanitizer only: nothing of it is held once the service has let go of it.
    EXPECT_TRUE(t.all_let_go()) << c.what;
    if (const auto held = settled_growth(before, 4 * kMiB)) {
      EXPECT_LT(*held, 4 * kMiB) << c.what << ": held after the refusal";
    }
  }
  t.expect_answering("the oversized frames");
}

TEST(StationTunnelBounds, AnAdmittedStationsFrameOver2MiBEndsItsConnection) {
  Tunnels t;
  HandStation station(t.service->port());
  ASSERT_FALSE(station.connect_as(kDemoStationId).is_null());
  ASSERT_TRUE(t.demo_listed("available"));

  // Exactly 2 MiB is read: the Station's denial of an action, padded to it, reaches the service.
  const auto outcome = t.read_denied(station, "chamber_paused", kMostTunnelFrame);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "the Station denied the action: chamber_paused");

  // One byte more ends the connection, and the Station goes offline.
  station.send_text(padded(station.frame("heartbeat", Json::object()), kMostTunnelFrame + 1));
  EXPECT_TRUE(station.ending().ended) << "the connection stayed open";
  EXPECT_TRUE(t.demo_listed("offline"));
  t.expect_answering("the admitted Station's oversized frame");
}

// The demo Station's id is all it takes to be admitted (it has no bound device key), so what an
// admitted Station sends is outside input too: frames of any shape or depth are passed over, and
// a denial whose reason is not text is a denial without one.
TEST(StationTunnelBounds, AnAdmittedStationsMalformedFramesArePassedOver) {
  Tunnels t;
  HandStation station(t.service->port());
  ASSERT_FALSE(station.connect_as(kDemoStationId).is_null());
  ASSERT_TRUE(t.demo_listed("available"));
  for (const char* text : {"7", "[]", "\"text\"", R"({"message":7})", R"({"message":[]})",
                           R"({"message":{"type":7}})", R"({"message":{"type":["action_result"]}})",
                           R"({"message":{"type":"action_result","data":7}})",
                           R"({"message":{"type":"action_result","data":{"result":7}}})",
                           R"({"message":{"type":"recovery_result","data":{"decision":7}}})"})
    EXPECT_TRUE(station.send_text(text)) << text;
  // Copying such a value recurses once per level.
  EXPECT_TRUE(station.send_text(R"({"message":{"type":"heartbeat","data":)" +
                                std::string(100'000, '[') + std::string(100'000, ']') + "}}"));

  const auto outcome = t.read_denied(station, 5);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "the Station denied the action: ");
  t.expect_answering("the admitted Station's malformed frames");
}

// A refusal ends the connection with a close frame that says why, and what the peer sends after
// it is not kept.
TEST(StationTunnelBounds, ARefusedHandshakeClosesItsConnectionAndKeepsNothingSentAfter) {
  Tunnels t;
  {
    HandStation stranger(t.service->port());
    EXPECT_EQ(stranger.register_as(new_uuid()).value(Json::json_pointer("/message/type"), ""),
              "denied");
    const auto end = stranger.ending();
    EXPECT_TRUE(end.ended) << "the refused connection stayed open";
    EXPECT_EQ(end.close.value_or(CloseReason()).code, kPolicyClose);
    EXPECT_EQ(end.close.value_or(CloseReason()).reason, "denied: station_revoked");
  }
  {
    // The close waits behind a frame the peer does not read, so what the peer sends meanwhile
    // reaches the service: measured while the connection is open (time enough for it, on a
    // machine however busy), none of it is held.
    const auto own = testing::started();
    own->sockets().set_refusal_grace(std::chrono::minutes(2));
    HandStation stranger(own->port());
    const auto peer = own->sockets().accept_next();
    ASSERT_TRUE(peer);
    peer->send_oversized(16 * kMiB);
    for (int i = 0; i < 500 && stranger.unread_bytes() == 0; ++i) std::this_thread::sleep_for(20ms);
    const auto before = live_bytes();
    peer->refuse("refused");
    constexpr std::size_t kFrames = 4;
    for (std::size_t i = 0; i < kFrames; ++i)
      ASSERT_TRUE(stranger.send_text(std::string(kMostTunnelFrame - 1024, ' ')));
    for (int i = 0; i < 500 && peer->frames_received() < kFrames; ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(peer->frames_received(), kFrames) << "the service did not read them all";
    ASSERT_FALSE(peer->wait_ended(0ms));
    // Under the sanitizer only: the 8 MiB it sent are not held.
    if (const auto held = settled_growth(before, 4 * kMiB)) {
      EXPECT_LT(*held, 4 * kMiB) << "what the refused peer sent is held";
    }
    EXPECT_FALSE(peer->next_frame(0ms));
  }
}

// A refused peer that never reads, so never answers the close, is cut all the same, once its time
// to answer has passed: reading at last, it finds the close frame that says why, then the end.
TEST(StationTunnelBounds, ARefusedPeerThatNeverAnswersTheCloseIsCut) {
  Tunnels t;
  HandStation silent(t.service->port());
  silent.send_text("null");
  // The service may not hold the connection yet when the upgrade's answer arrives.
  const auto refused = [&] {
    const auto peers = t.service->sockets().peers();
    return peers.size() == 1 && peers[0]->refused();
  };
  for (int i = 0; i < 500 && !refused(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(refused()) << "the malformed hello was not refused";
  EXPECT_TRUE(t.all_let_go()) << "the refused peer that never answered is still connected";
  const auto end = silent.ending();
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.close.value_or(CloseReason()).code, kPolicyClose) << "cut without its close frame";
  t.expect_answering("the peer that never answered");
}

// Each handshake in progress holds a thread: past the bound, a connection is told at once to try
// again later, and once the handshakes end there is room again.
TEST(StationTunnelBounds, HandshakesInProgressAreBoundedAndThoseBeyondToldToTryAgainLater) {
  Tunnels t;
  {
    std::vector<std::unique_ptr<HandStation>> silent;
    for (std::size_t i = 0; i < StationSessions::kMostHandshakes; ++i)
      silent.push_back(std::make_unique<HandStation>(t.service->port()));
    // The service takes the connections in order: once the last of them is in, every one is.
    for (int i = 0; i < 500 && t.service->sockets().peers().size() < silent.size(); ++i)
      std::this_thread::sleep_for(20ms);
    HandStation beyond(t.service->port());
    const auto end = beyond.ending();
    ASSERT_TRUE(end.ended) << "the connection past the bound waits";
    EXPECT_EQ(end.close.value_or(CloseReason()).code, kTryAgainLaterClose);
    EXPECT_EQ(end.close.value_or(CloseReason()).reason,
              "the service is busy: too many handshakes in progress");
  }
  ASSERT_TRUE(t.all_let_go());
  t.expect_answering("the handshakes past the bound");
}

// The demo Station is admitted under any key, so its frames are outside input: while its session
// is busy with one, the next few wait and the rest stay with the Station (TCP makes it wait).
// Frames no call waits for (results of actions never sent) are passed over, not kept.
TEST(StationTunnelBounds, AnAdmittedStationsFloodWaitsForItsSessionAndIsNotKept) {
  Tunnels t;
  HandStation station(t.service->port());
  ASSERT_FALSE(station.connect_as(kDemoStationId).is_null());
  const auto before = live_bytes();
  std::size_t most = 0;
  for (int i = 0; i < 40; ++i) {
    // A heartbeat padded with blanks, or a result carrying 2 MiB of output.
    const auto text = i % 2 == 0
                          ? padded(station.frame("heartbeat", Json::object()), kMostTunnelFrame)
                          : station
                                .frame("action_result",
                                       {{"result",
                                         {{"action_id", new_uuid()},
                                          {"output", std::string(kMostTunnelFrame - 512, 'x')}}}})
                                .dump();
    ASSERT_TRUE(station.send_text(text));
    most = std::max(most, testing::grown_since(before).value_or(0));
  }
  // Under the sanitizer only: a few frames of 2 MiB, not the 80 MiB sent.
  EXPECT_LT(most, 24 * kMiB) << "held while the frames came";
  if (const auto held = settled_growth(before, 8 * kMiB)) {
    EXPECT_LT(*held, 8 * kMiB) << "held once the session had read them";
  }
  t.expect_answering("the admitted Station's flood");
}

// As the program does at its start: otherwise each thread's malloc arena would reserve address
// space of its own for the rest of the process, whatever the service holds.
[[maybe_unused]] const bool one_arena = (allocate_from_one_arena(), true);

// What this process has: its threads, and the address space it has mapped in bytes (a thread's
// stack stays mapped until the thread is joined).
struct Held {
  std::size_t threads = 0;
  std::size_t mapped = 0;
};
Held held_now() {
  Held held;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++held.threads;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) held.mapped = std::stoull(line.substr(7)) * 1024;
  return held;
}

// Once the service has let go of every connection, whether its threads are back to `before`'s
// and its mapped memory within `most` of it, within a generous wait: a thread goes a moment
// after its connection.
bool settled_back(const Held& before, std::size_t most, Held& now) {
  for (int i = 0; i < 500; ++i) {
    now = held_now();
    if (now.threads <= before.threads && now.mapped <= before.mapped + most) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The peer closes each connection itself, so only the service's own hold on it is measured; no
// connection comes after them.
TEST(StationTunnelBounds, AConnectionsThreadAndItsStackGoWhenTheConnectionEnds) {
  Tunnels t;
  const auto expect_back = [&](const Held& before, const char* after) {
    ASSERT_TRUE(t.all_let_go()) << "the closed connections are still held after " << after;
    Held now;
    // Kept, each thread's stack would map 8 MiB more.
    EXPECT_TRUE(settled_back(before, 16 * kMiB, now))
        << after << ": " << now.threads - std::min(now.threads, before.threads) << " threads more, "
        << (now.mapped - std::min(now.mapped, before.mapped)) / kMiB << " MiB more mapped";
  };
  // The first thread's stack, and the stacks the C library keeps for reuse, are mapped from here.
  for (int i = 0; i < 3; ++i) {
    HandStation station(t.service->port());
    station.send_text("null");
  }
  ASSERT_TRUE(t.all_let_go());
  auto before = held_now();
  for (int i = 0; i < 100; ++i) {
    HandStation station(t.service->port());
    station.send_text("null");
  }
  expect_back(before, "100 refused connections");

  // Handshakes that stall: each waits for its hello on a thread until its peer leaves.
  before = held_now();
  {
    std::vector<std::unique_ptr<HandStation>> stalled;
    for (int i = 0; i < 200; ++i)
      stalled.push_back(std::make_unique<HandStation>(t.service->port()));
  }
  expect_back(before, "200 stalled handshakes");
  t.expect_answering("the refused connections");
}

// The demo Station is admitted under any key, so peers with no credential may each name it and
// hold their connection: each newer admission ends the older session, so they take what one
// Station's session does, and the service serves on meanwhile.
TEST(StationTunnelBounds, PeersAdmittedAsOneStationHoldWhatOneSessionHolds) {
  Tunnels t;
  // The first session's thread stack, and the stacks the C library keeps for reuse, are mapped
  // from here.
  for (int i = 0; i < 3; ++i) {
    HandStation station(t.service->port());
    ASSERT_FALSE(station.connect_as(kDemoStationId).is_null());
  }
  ASSERT_TRUE(t.all_let_go());
  auto one = held_now();
  ++one.threads;  // the session of the latest
  std::vector<std::unique_ptr<HandStation>> held;
  for (int i = 0; i < 300; ++i) {
    auto& station = *held.emplace_back(std::make_unique<HandStation>(t.service->port()));
    ASSERT_FALSE(station.connect_as(kDemoStationId).is_null()) << "peer " << i << " not admitted";
  }
  Held now;
  // Each held session would keep a thread and its stack.
  EXPECT_TRUE(settled_back(one, 16 * kMiB, now))
      << now.threads - std::min(now.threads, one.threads) << " threads more than one session's, "
      << (now.mapped - std::min(now.mapped, one.mapped)) / kMiB << " MiB more mapped";
  EXPECT_TRUE(t.client(api::chat_list_stations, t.token)) << "no answer while they are held";
  EXPECT_TRUE(t.demo_listed("available"));
}

// A refusal holds from the moment it is made: a frame that completes while the refusal is on its
// way to the service's thread is dropped like the ones after it, never kept for whoever takes
// the connection's frames. The service's thread is held in a hook of the test's (the runner
// status a chat socket asks for) so that the frame completes just after the refusal is made.
TEST(StationTunnelBounds, AFrameThatCompletesAsARefusalIsMadeIsNotKept) {
  auto service = testing::started();
  auto& sockets = service->sockets();
  sockets.admit_token("t");
  testing::ChatSocket chat(service->port(), "c-1", "t");
  ASSERT_TRUE(sockets.accept_next());
  HandStation station(service->port());
  const auto tunnel = sockets.accept_next();
  ASSERT_TRUE(tunnel);

  // Every future is taken here, and the test ends only once the hook has let go of them.
  std::promise<void> in_first, sent, in_second, refused, out_second;
  auto sent_done = sent.get_future();
  auto refused_done = refused.get_future();
  int calls = 0;
  sockets.set_runner_online([&](std::string_view) {
    if (++calls == 1) {
      // The frame arrives while the service's thread is held here; it is read before the next
      // call, which then holds the thread with the frame's reading queued behind it.
      in_first.set_value();
      sent_done.wait();
      sockets.runner_status_changed();
    } else if (calls == 2) {
      in_second.set_value();
      refused_done.wait();
      out_second.set_value();
    }
    return false;
  });
  sockets.runner_status_changed();
  in_first.get_future().wait();
  EXPECT_TRUE(station.send_text("{}"));
  sent.set_value();
  in_second.get_future().wait();
  tunnel->refuse("refused");
  refused.set_value();
  out_second.get_future().wait();
  for (int i = 0; i < 500 && tunnel->frames_received() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(tunnel->frames_received(), 1u);
  EXPECT_FALSE(tunnel->next_frame(0ms)) << "a frame kept after the refusal";
  sockets.set_runner_online(nullptr);
}

}  // namespace
}  // namespace tarno::test_service
