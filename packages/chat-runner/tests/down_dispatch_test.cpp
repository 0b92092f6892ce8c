/*
 * Sends messages down to a connected Station and checks where they show: the shared pause flag,
 * the mirror of the runner policy, the runtime's configuration revision and the answers the
 * session has to send. A test passes a message to session.down and then polls for an answer. A
 * configuration that cannot be applied leaves the old one in force, sets the pause and is not
 * acknowledged. The later tests call the heartbeat and signed availability code directly on the
 * same shared state, with chosen times.
 */
#include "chat_runner/station_requests/down_dispatch.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "chat_runner/station_requests/heartbeat.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "station_session_fixture.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

using core::StationDownMsgV2;
using testing::payload;

// Takes the policy as JSON text, so a test can send one that parses as JSON but is no runner
// policy. The text itself must be valid JSON, because value() is called on the result.
StationDownMsgV2 snapshot_with_policy(std::uint64_t revision, const std::string& policy) {
  auto snap = testing::snapshot(revision);
  snap.policy = json::parse(policy).value();
  return StationDownMsgV2(std::in_place_index<3>, std::move(snap));
}

// Pause and drain are built from the same StationControl, so only the variant index tells them
// apart. The index must be a constant in in_place_index, hence the branch; an index other than
// kPauseIndex gives a drain.
StationDownMsgV2 control(std::size_t index, core::StationId station) {
  core::StationControl message{station, 1, "maintenance"};
  if (index == core::kPauseIndex)
    return StationDownMsgV2(std::in_place_index<core::kPauseIndex>, message);
  return StationDownMsgV2(std::in_place_index<core::kDrainIndex>, message);
}

core::ConfigOperation set_policy(std::uint64_t revision, const std::string& policy) {
  return core::SetPolicy{revision, json::parse(policy).value()};
}

class DownDispatchTest : public ::testing::Test {
 protected:
  bool paused() const { return fixture.shared.paused->load(); }

  testing::StationFixture fixture;
  // Declared after the fixture because it is built from the fixture's shared state.
  testing::Session session{fixture.shared};
};

// Revision 5 is newer than the runtime's 1, so the policy alone causes the refusal. The object
// fails for want of shell_mode, which other tests here send by itself with success.
TEST_F(DownDispatchTest, SnapshotWhosePolicyIsNotARunnerPolicyIsRefusedAndPauses) {
  for (const char* policy : {"null", R"({"shell_allowlist":[]})", R"("ask")", "[1,2]"}) {
    SCOPED_TRACE(policy);
    // Cleared on each round, so that a pause left by the round before cannot pass for this one.
    fixture.shared.paused->store(false);
    session.down(snapshot_with_policy(5, policy));
    EXPECT_TRUE(paused());
    EXPECT_FALSE(session.poll());
    EXPECT_EQ(fixture.shared.runtime->config_revision(), 1u);
  }
  EXPECT_EQ(fixture.shared.policy->policy().fs_write_mode, "auto");
}

TEST_F(DownDispatchTest, SnapshotAppliedWhilePausedClearsThePauseAndIsAcknowledged) {
  session.down(control(core::kPauseIndex, testing::station_id()));
  ASSERT_TRUE(paused());
  // A policy may also come as an array, with its values in the order of the RunnerPolicy fields.
  session.down(snapshot_with_policy(7, R"(["ask", ["git"], "ask"])"));
  EXPECT_FALSE(paused());
  const auto ack = session.poll();
  ASSERT_TRUE(ack);
  ASSERT_TRUE(payload<core::ConfigApplied>(*ack));
  EXPECT_EQ(*payload<core::ConfigApplied>(*ack),
            (core::ConfigApplied{testing::station_id(), 7}));
  EXPECT_EQ(fixture.shared.policy->policy(), (core::RunnerPolicy{"ask", {"git"}, "ask"}));
}

TEST_F(DownDispatchTest, SnapshotTheRuntimeRefusesKeepsTheMirrorsPolicy) {
  // The policy is readable here, so the refusal comes from the runtime. The mirror may change only
  // together with the runtime, or the two would disagree on what is allowed.
  session.down(snapshot_with_policy(1, R"({"shell_mode":"ask"})"));  // revision not newer
  EXPECT_TRUE(paused());
  EXPECT_FALSE(session.poll());
  EXPECT_EQ(fixture.shared.policy->policy().shell_mode, "allowlist");
}

TEST_F(DownDispatchTest, DeltaPutsItsPolicyInTheMirrorAndKeepsThePause) {
  fixture.shared.paused->store(true);
  // The delta leads from revision 1, where the fixture starts, to revision 4. The acknowledgement
  // names 4, not the 2 carried by the operation inside it.
  core::ConfigDelta delta{1, 4, {set_policy(2, R"({"shell_mode":"ask"})")}};
  session.down(StationDownMsgV2(std::in_place_index<4>, delta));
  const auto ack = session.poll();
  ASSERT_TRUE(ack);
  EXPECT_EQ(*payload<core::ConfigApplied>(*ack), (core::ConfigApplied{testing::station_id(), 4}));
  // The new policy replaces the old one as a whole. Fields left out take their defaults, so the
  // write mode becomes "ask_once" although it was "auto" before.
  EXPECT_EQ(fixture.shared.policy->policy(), (core::RunnerPolicy{"ask", {}, "ask_once"}));
  // Unlike a snapshot, an applied delta does not lift a pause that was already set.
  EXPECT_TRUE(paused());
}

// The runtime state refuses a delta that sets the policy twice, so neither reaches the mirror.
TEST_F(DownDispatchTest, DeltaWithTwoPoliciesOrAnUnreadablePolicyChangesNothing) {
  // Both start from the current revision 1, so only their policies can be at fault. The second
  // lacks shell_mode and cannot be read.
  const core::ConfigDelta deltas[] = {
      {1, 4,
       {set_policy(2, R"({"shell_mode":"ask"})"), set_policy(3, R"({"shell_mode":"never"})")}},
      {1, 4, {set_policy(2, R"({"fs_write_mode":"auto"})")}},
  };
  for (const auto& delta : deltas) {
    fixture.shared.paused->store(false);
    session.down(StationDownMsgV2(std::in_place_index<4>, delta));
    EXPECT_TRUE(paused());
    EXPECT_FALSE(session.poll());
    EXPECT_EQ(fixture.shared.policy->policy().shell_mode, "allowlist");
    EXPECT_EQ(fixture.shared.runtime->config_revision(), 1u);
  }
}

// The new random ids belong to other stations, so those messages must be ignored. A drain for this
// station sets the same flag as a pause, and neither is answered.
TEST_F(DownDispatchTest, PauseAndDrainActOnlyForThisStation) {
  session.down(control(core::kPauseIndex, core::StationId::new_v4()));
  session.down(control(core::kDrainIndex, core::StationId::new_v4()));
  EXPECT_FALSE(paused());
  session.down(control(core::kDrainIndex, testing::station_id()));
  EXPECT_TRUE(paused());
  EXPECT_FALSE(session.poll());
}

// These messages have no effect once a session runs, not even a denial or a key rotation that
// names this station.
TEST_F(DownDispatchTest, ControlFramesMidSessionChangeNothingAndSendNothing) {
  core::RotateCredential rotate{testing::station_id(), core::KeyId::from_text("next-key").value(),
                                {}, 0};
  session.down(StationDownMsgV2(std::in_place_index<0>));
  session.down(StationDownMsgV2(std::in_place_index<1>));
  session.down(StationDownMsgV2(std::in_place_index<2>, core::StationDenied{"nope", "No."}));
  session.down(StationDownMsgV2(std::in_place_index<10>, rotate));
  // Cancelling an action that is not running is not answered.
  core::CancelAction cancel{{core::ActionId::new_v4(), core::PassageId::new_v4(),
                             testing::station_id(), testing::chamber_id()},
                            "user"};
  session.down(StationDownMsgV2(std::in_place_index<6>, cancel));
  EXPECT_FALSE(paused());
  EXPECT_FALSE(session.poll());
}

TEST_F(DownDispatchTest, PingIsAnsweredWithASignedHeartbeat) {
  session.down(StationDownMsgV2(std::in_place_index<9>, core::StationPing{core::Uuid::new_v4(), 5}));
  const auto answer = session.poll();
  ASSERT_TRUE(answer);
  const auto* heartbeat = payload<core::Heartbeat>(*answer);
  ASSERT_TRUE(heartbeat);
  EXPECT_EQ(heartbeat->station_id, testing::station_id());
  EXPECT_EQ(heartbeat->active_actions, 0u);
  EXPECT_EQ(heartbeat->active_passages, 0u);
  EXPECT_EQ(heartbeat->config_revision, 1u);
  EXPECT_GT(heartbeat->observed_at_ms, 0);
  ASSERT_TRUE(heartbeat->availability);
  // The attestation is checked at the heartbeat's own time, so the test does not depend on how
  // long the answer took.
  EXPECT_TRUE(heartbeat->availability->verify(fixture.device_key(), heartbeat->observed_at_ms));
}

// Time 0 already counts as no usable clock: the heartbeat is still built, but without an
// attestation. The action count comes from the map of cancellation tokens, so one entry there
// makes one active action.
TEST_F(DownDispatchTest, HeartbeatBeforeTheEpochHasNoAttestationAndCountsActions) {
  fixture.shared.action_cancellations->map.emplace(core::ActionId::new_v4(),
                                                   runtime::CancellationToken());
  const auto heartbeat = heartbeat_at(fixture.shared, 0);
  EXPECT_EQ(heartbeat.observed_at_ms, 0);
  EXPECT_FALSE(heartbeat.availability);
  EXPECT_EQ(heartbeat.active_actions, 1u);
}

class SignedAvailabilityTest : public ::testing::Test {
 protected:
  testing::StationFixture fixture;
  // Read once for each test, so that the observed time and the expiry can be compared exactly.
  std::int64_t now = unix_time_ms();
};

TEST_F(SignedAvailabilityTest, VerifiesUnderTheDeviceKeyForNinetySeconds) {
  const auto signed_attestation = signed_availability(fixture.shared, now);
  ASSERT_TRUE(signed_attestation);
  const auto& attestation = signed_attestation->attestation;
  EXPECT_EQ(attestation.station_id, testing::station_id());
  EXPECT_EQ(attestation.observed_at_ms, now);
  EXPECT_EQ(attestation.expires_at_ms, now + 90'000);
  EXPECT_TRUE(attestation.decision.accepting_new_passages);
  EXPECT_TRUE(signed_attestation->verify(fixture.device_key(), now));
  // Another key must fail at the same moment, which shows that the signature is checked and not
  // just the times.
  EXPECT_FALSE(signed_attestation->verify(testing::service_key(), now));
}

// A paused Station still signs its availability. The attestation stays valid and says that no new
// passages are accepted.
TEST_F(SignedAvailabilityTest, APauseClosesTheDecision) {
  fixture.shared.paused->store(true);
  const auto signed_attestation = signed_availability(fixture.shared, now);
  ASSERT_TRUE(signed_attestation);
  EXPECT_FALSE(signed_attestation->attestation.decision.accepting_new_passages);
  EXPECT_TRUE(signed_attestation->verify(fixture.device_key(), now));
}

TEST_F(SignedAvailabilityTest, ExpiryIsSaturatedAtTheEndOfTime) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Adding 90,000 ms to a time 1,000 ms before the maximum would overflow a signed integer, so the
  // expiry stops at the maximum.
  const auto late = signed_availability(fixture.shared, kMax - 1'000);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->attestation.expires_at_ms, kMax);
}

TEST_F(SignedAvailabilityTest, AClockBeforeTheEpochGivesNone) {
  EXPECT_FALSE(signed_availability(fixture.shared, 0));
}

}  // namespace
}  // namespace tarno::chat_runner::station_requests
