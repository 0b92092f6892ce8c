/*
 * Checks the opening handshake from the service's side: what the Station sends first, and how an
 * attempt ends when the service answers badly or must not be reached. The first test runs the
 * whole reconnecting Station through StationThread, so it can watch a second connection. The
 * others use Attempt, which makes one connect_once call on its own thread and hands back its
 * ConnectionOutcome, while the test's thread plays the service on the link that next_link returns.
 */
#include <gtest/gtest.h>

#include <future>

#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/unix_time.hpp"
#include "station_link_harness.hpp"

namespace tarno::chat_runner::testing {
namespace {

using Link = test_service::StationLink;

// One connection attempt on its own thread while the test plays the service.
class Attempt {
 public:
  Attempt(const RunnerConfig& config, std::shared_ptr<policy::PolicyMirror> policy,
          const station_link::TunnelSettings& settings)
      : outcome_(std::async(std::launch::async, [config, policy, settings, this] {
          auto context = station_link::build_connection_context(
              config, policy, std::make_shared<policy::HeadlessApprovals>());
          if (!context) {
            // Several tests expect Fatal, so the failure is recorded here as well; otherwise a
            // context that could not be built would pass for the refusal under test.
            ADD_FAILURE() << context.error().message;
            return ConnectionOutcome::Fatal;
          }
          runtime::Runtime runtime(2);
          return runtime.block_on(station_link::connect_once(config, *context, cancel_, settings));
        })) {}
  // Runs before the members are destroyed. A future from std::async blocks in its destructor until
  // the task returns, so an attempt still waiting on the service is cancelled first.
  ~Attempt() { cancel_.cancel(); }

  // Gives nullopt when the attempt is still running after `wait`, which equals no outcome and so
  // fails a comparison. get() uses the future up, so do not call this again once it has returned a
  // value.
  std::optional<ConnectionOutcome> outcome(std::chrono::milliseconds wait = 10s) {
    if (outcome_.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return outcome_.get();
  }
  void cancel() { cancel_.cancel(); }

 private:
  // Declared before outcome_, so it exists before the task starts and is destroyed only after the
  // future has waited for the task, which uses it through `this`.
  runtime::CancellationToken cancel_;
  std::future<ConnectionOutcome> outcome_;
};

nlohmann::json challenge_data(std::int64_t issued, std::int64_t expires) {
  return {{"challenge_id", test_service::new_uuid()},
          {"server_nonce", core::ChallengeNonce().to_base64()},
          {"issued_at_ms", issued},
          {"expires_at_ms", expires}};
}

TEST(TunnelHandshake, TheHelloNamesThisMachineAndTheSignedResponseIsAccepted) {
  TunnelFixture fixture;
  TunnelLogCapture log;
  StationThread station(fixture.config(), fixture.policy(), fixture.settings);
  auto link = fixture.next_link();
  Link::Accept accept;
  accept.station_id = station_id().to_string();
  const auto seen = link.accept(accept);
  ASSERT_TRUE(seen) << seen.error();

  const auto& hello = seen->hello;
  EXPECT_EQ(hello["supported_protocols"], (nlohmann::json{{"min", 2}, {"max", 2}}));
  EXPECT_EQ(hello["identity"]["kind"], "pairing");
  EXPECT_EQ(hello["identity"]["pairing_credential"], "pairing-secret");
  EXPECT_EQ(hello["app_version"], "0.2.1");
  EXPECT_EQ(hello["platform"], "linux");
  EXPECT_EQ(hello["config_revision"], 3);
#if defined(__x86_64__)
  EXPECT_EQ(hello["architecture"], "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(hello["architecture"], "aarch64");
#endif
  EXPECT_EQ(hello["architecture"], station_link::station_architecture());

  // The announcements carry the session's generation and the configured revision.
  const auto snapshot = link.next();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["message"]["type"], "capability_snapshot");
  EXPECT_EQ((*snapshot)["connection_generation"], 7);
  EXPECT_EQ((*snapshot)["message"]["data"]["config_revision"], 3);
  EXPECT_EQ((*snapshot)["message"]["data"]["station_id"], station_id().to_string());
  const auto status = link.next();
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["message"]["type"], "permission_status");
  EXPECT_EQ((*status)["connection_generation"], 7);

  // The accepted id is kept; the next connection claims it and the credential stays home.
  FileTokenStore store(fixture.state / "runner-token");
  // The Station stores the id on its own thread, so the file may trail the acceptance. Dropping
  // the connection before it is there could let the next hello offer the pairing credential again.
  EXPECT_TRUE(eventually([&] {
    auto id = store.load_station_id();
    return id && *id == station_id();
  }));
  link.peer().drop();
  auto again = fixture.next_link();
  const auto second = again.accept(accept);
  ASSERT_TRUE(second) << second.error();
  // Compares the whole object, so a pairing_credential left beside the id would fail too.
  EXPECT_EQ(second->hello["identity"],
            (nlohmann::json{{"kind", "registered"}, {"station_id", station_id().to_string()}}));
  EXPECT_LT(station.stop(), 1000ms);
  ASSERT_TRUE(station.result());
  EXPECT_TRUE(*station.result());
}

// Each way the service can answer the hello badly, and what the attempt makes of it.
TEST(TunnelHandshake, OutcomesOfABadService) {
  struct Case {
    std::string name;
    std::function<void(Link&)> service;
    ConnectionOutcome outcome;
  };
  const auto accept_with = [](auto change) {
    return [change](Link& link) {
      Link::Accept accept;
      accept.station_id = station_id().to_string();
      change(accept);
      (void)link.accept(accept);
    };
  };
  const Case cases[] = {
      {"denied hello",
       [](Link& link) {
         link.next();
         link.send("denied", {{"reason_code", "station_revoked"}, {"safe_message", "no"}}, 1);
       },
       ConnectionOutcome::Fatal},
      {"small-order service key", accept_with([](Link::Accept& a) { a.small_order_key = true; }),
       ConnectionOutcome::Fatal},
      {"another Station id",
       accept_with([](Link::Accept& a) { a.station_id = test_service::new_uuid(); }),
       ConnectionOutcome::Fatal},
      {"acceptance without a challenge",
       [](Link& link) {
         link.next();
         link.send("hello_accepted", {{"negotiated_protocol", 2}}, 1);
       },
       ConnectionOutcome::Failed},
      {"expired challenge",
       [](Link& link) {
         link.next();
         const auto now = unix_time_ms();
         // Issued ten seconds ago and expired five seconds ago: the two times are in order, and
         // only the expiry has passed.
         link.send("challenge", challenge_data(now - 10'000, now - 5'000), 1);
       },
       ConnectionOutcome::Fatal},
      {"challenge of generation 0",
       [](Link& link) {
         link.next();
         const auto now = unix_time_ms();
         link.send("challenge", challenge_data(now, now + 60'000), 0);
       },
       ConnectionOutcome::Failed},
      {"frame over 2 MiB instead of a challenge",
       [](Link& link) {
         link.next();
         link.peer().send_oversized(2 * 1024 * 1024 + 1);
       },
       ConnectionOutcome::Failed},
      {"silence", [](Link& link) { link.next(); }, ConnectionOutcome::Failed},
  };
  for (const auto& c : cases) {
    TunnelFixture fixture;
    // The silence case lasts as long as this limit; one second leaves ample room within the ten
    // that outcome() waits.
    fixture.settings.handshake_receive_limit = 1s;
    Attempt attempt(fixture.config(), fixture.policy(), fixture.settings);
    auto link = fixture.next_link();
    c.service(link);
    EXPECT_EQ(attempt.outcome(), c.outcome) << c.name;
  }
}

TEST(TunnelHandshake, PlainWebSocketOffLoopbackIsNeverOpened) {
  TunnelFixture fixture;
  auto config = fixture.config();
  // The fixture's own URL is plain WebSocket too, but on loopback. This host is from a range
  // reserved for documentation, so no service stands behind the expected outcome.
  config.tunnel_url = "ws://192.0.2.1/chat/runners/connect";
  Attempt attempt(config, fixture.policy(), fixture.settings);
  EXPECT_EQ(attempt.outcome(), ConnectionOutcome::Fatal);
}

TEST(TunnelHandshake, AnUnpairedStationWithoutCredentialStops) {
  TunnelFixture fixture;
  auto config = fixture.config();
  // The configured station_id stays set but does not make the Station paired: with no id stored in
  // the fixture's new state folder, the hello still needs a credential.
  config.station_v2->pairing_credential.reset();
  Attempt attempt(config, fixture.policy(), fixture.settings);
  EXPECT_EQ(attempt.outcome(), ConnectionOutcome::Fatal);
  // Takes the first connection off the service's queue, so the next_link below returns the second
  // attempt's.
  fixture.next_link();  // the first attempt's connection
  // The install token stands in for a missing pairing credential.
  config.install_token = "install-secret";
  Attempt second(config, fixture.policy(), fixture.settings);
  auto link = fixture.next_link();
  const auto hello = link.next();
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["message"]["data"]["identity"]["pairing_credential"], "install-secret");
}

}  // namespace
}  // namespace tarno::chat_runner::testing
