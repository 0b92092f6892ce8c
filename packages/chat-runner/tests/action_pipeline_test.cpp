// Signed actions through handle_down, from the service's signed envelope to the Station's signed
// answer.

#include "chat_runner/station_requests/action_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "chat_runner/station_requests/tunnel_log.hpp"
#include "log_capture.hpp"
#include "station_session_fixture.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

using core::ActionOutcome;
using core::EffectReport;
using core::StationDownMsgV2;
using testing::payload;
using testing::StationFixture;

// Compared word for word wherever an outcome is turned into an unknown effect, so a change of
// wording in the pipeline has to be made here too.
constexpr std::string_view kEvidenceSentence =
    "The Station cannot prove a complete side-effect record for this action. It will not mark "
    "the Passage successful or retry automatically.";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison with the expected text.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path) << text;
}

// Down messages are chosen by their position in the variant: 5 is an action, and further down 6 is
// a cancel and 9 a ping. Reordering the variant means changing these numbers.
StationDownMsgV2 action_message(const core::ActionEnvelope& envelope) {
  return StationDownMsgV2(std::in_place_index<5>, envelope);
}

// Gives each test a fresh Station and one session on its shared state. Tests send with
// session.down(), take answers with session.next(), and look into fixture.shared for what the
// answers do not show.
class ActionPipelineTest : public ::testing::Test {
 protected:
  // The signed result the message carries, checked against the action and the device key.
  core::ActionResult verified_result(const std::optional<core::StationUpMsgV2>& message,
                                     const core::ActionEnvelope& envelope) const {
    // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. A missing or wrong message is recorded as a failure and gives an
    // empty result, so the calling test carries on.
    EXPECT_TRUE(message);
    if (!message) return {};
    const auto* result = payload<core::ActionResult>(*message);
    if (!result) {
      const auto* denial = payload<core::ActionDenied>(*message);
      ADD_FAILURE() << "not a result: " << (denial ? denial->reason_code : "other message");
      return {};
    }
    // Two separate proofs: the result belongs to this very action, and the device key signed the
    // bytes of the result body.
    EXPECT_TRUE(result->validate_for_action(envelope));
    const auto bytes = core::ActionResult::signing_bytes_for(result->result).value();
    EXPECT_TRUE(
        core::verify_detached_signature(fixture.device_key(), result->station_signature, bytes));
    return *result;
  }
  // Gives text in each case so that a mismatch shows what came instead. Some tests also expect
  // "not a denial", to say that a message must not be a refusal.
  std::string denial_of(const std::optional<core::StationUpMsgV2>& message) const {
    if (!message) return "nothing";
    const auto* denial = payload<core::ActionDenied>(*message);
    return denial ? denial->reason_code : "not a denial";
  }
  // Holds both locks while it looks, since the session's tasks change these maps. An entry left in
  // either one after an action has ended would keep a place or a cancellation for nothing.
  bool in_flight_is_empty() const {
    std::lock_guard a(fixture.shared.in_flight->mutex);
    std::lock_guard b(fixture.shared.action_cancellations->mutex);
    return fixture.shared.in_flight->map.empty() && fixture.shared.action_cancellations->map.empty();
  }

  StationFixture fixture;
  // Declared after the fixture because it is built from the fixture's state; members are destroyed
  // in reverse order, so the session goes first.
  testing::Session session{fixture.shared};
};

TEST_F(ActionPipelineTest, ReadOfAChamberFileIsAnsweredWithASignedResult) {
  write_text(fixture.root / "notes.txt", "first line\n");
  const auto envelope = StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"notes.txt"})"));
  const auto result = verified_result(testing::run_to_end(session, envelope), envelope);
  EXPECT_EQ(result.result.outcome, (ActionOutcome{ActionOutcome::Completed{}}));
  // A read reports that nothing changed on the strength of its provider being read-only, not by
  // comparing files.
  EXPECT_EQ(result.result.effect, (EffectReport{EffectReport::NoChange{"read_only_provider"}}));
  EXPECT_NE(result.result.output.dump().find("first line"), std::string::npos);
  EXPECT_EQ(result.result.execution.provider, "workspace-filesystem");
  EXPECT_EQ(result.result.execution.attempt, 1u);
  // Not strictly less: both times are whole milliseconds, and a short read can start and finish
  // within the same one.
  EXPECT_LE(result.result.execution.started_at_ms, result.result.execution.completed_at_ms);
  EXPECT_TRUE(in_flight_is_empty());
}

// Follows one write through its whole trail: the new file content, the hashes of before and after
// in the result, the old content kept in the vault, and the effect log that ends by naming the
// result.
TEST_F(ActionPipelineTest, WriteIsJournalledWithItsPreimageAndBoundToTheResult) {
  write_text(fixture.root / "plan.txt", "old plan");
  const auto envelope = StationFixture::sign(
      StationFixture::intent("fs.write", R"({"path":"plan.txt","content":"new plan"})"));
  const auto result = verified_result(testing::run_to_end(session, envelope), envelope);
  EXPECT_EQ(result.result.outcome, (ActionOutcome{ActionOutcome::Completed{}}));
  EXPECT_EQ(result.result.effect, (EffectReport{EffectReport::Changed{}}));
  EXPECT_EQ(read_text(fixture.root / "plan.txt"), "new plan");
  ASSERT_EQ(result.result.changes.size(), 1u);
  const auto& change = result.result.changes[0];
  ASSERT_TRUE(change.file_delta);
  EXPECT_EQ(change.file_delta->before_hash, core::ContentHash::digest(std::string_view("old plan")));
  EXPECT_EQ(change.file_delta->after_hash, core::ContentHash::digest(std::string_view("new plan")));

  const auto& vault = *fixture.shared.recovery_vault;
  // The recovery plan is a variant, and an overwrite must carry the snapshot kind. Its material is
  // the handle under which the vault gives back the content from before the write.
  const auto* snapshot = std::get_if<core::GuaranteedSnapshot>(&change.recovery_plan);
  ASSERT_TRUE(snapshot);
  const auto preimage = vault.load_preimage(snapshot->material);
  ASSERT_TRUE(preimage);
  EXPECT_EQ(preimage->before, "old plan");
  const auto log = vault.read_effect(envelope.action.intent.action_id);
  ASSERT_TRUE(log);
  ASSERT_FALSE(log->entries.empty());
  // The binding has to be the last entry, and its hash must be that of the result which was sent,
  // so the log and the signed answer vouch for the same thing.
  const auto* bound = std::get_if<recovery::ResultBound>(&log->entries.back().record.event);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->action_result_hash, result.result_hash);
}

// A host command leaves no change records, so the Station cannot vouch for its effects.
TEST_F(ActionPipelineTest, HostShellCommandRunsAndReportsItsEffectAsUnknown) {
  const auto envelope = StationFixture::sign(
      StationFixture::intent("shell.exec", R"({"command":"echo from the host"})"), true);
  const auto result = verified_result(testing::run_to_end(session, envelope), envelope);
  EXPECT_EQ(result.result.outcome,
            (ActionOutcome{ActionOutcome::EffectUnknown{std::string(kEvidenceSentence)}}));
  EXPECT_EQ(result.result.effect,
            (EffectReport{EffectReport::Unknown{"complete_effect_evidence_unavailable"}}));
  // An unknown effect does not cost the caller the output: what the command printed is still in
  // the result.
  EXPECT_NE(result.result.output.dump().find("from the host"), std::string::npos);
  EXPECT_EQ(result.result.execution.provider, "host-shell");
}

// These refusals happen at admission: the first message back is the denial, with no acceptance
// before it, and nothing stays in flight afterwards.
TEST_F(ActionPipelineTest, RefusedActionsAreDeniedWithTheirReasonCodes) {
  auto expired = StationFixture::intent("fs.read", R"({"path":"a"})");
  // Issued two minutes ago and expired one minute ago: the times are in the right order, so expiry
  // is the fault being tested.
  expired.issued_at_ms = unix_time_ms() - 120'000;
  expired.expires_at_ms = unix_time_ms() - 60'000;
  struct Case {
    const char* name;
    core::ActionEnvelope envelope;
    std::string reason;
  } cases[] = {
      {"expired", StationFixture::sign(expired), "action_validation_failed"},
      {"other Chamber",
       StationFixture::sign([] {
         auto i = StationFixture::intent("fs.read", R"({"path":"a"})");
         // Changed before signing, so the signature is valid and the refusal comes from the
         // Chamber not being this Station's.
         i.chamber_id = core::ChamberId::new_v4();
         return i;
       }()),
       "action_validation_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.down(action_message(c.envelope));
    EXPECT_EQ(denial_of(session.next()), c.reason);
  }
  // Signed by another key.
  auto forged = StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a"})"));
  // Keeps the service's key id and signs the right bytes, but with another signer, so the key is
  // the one thing that is wrong.
  forged.cloud_signature = core::action_fixtures::cloud_signer().sign_detached(
      testing::service_key_id(), forged.signing_bytes().value());
  session.down(action_message(forged));
  EXPECT_EQ(denial_of(session.next()), "action_validation_failed");
  EXPECT_FALSE(session.poll());
  EXPECT_TRUE(in_flight_is_empty());
}

// The Chamber's provider serves "fs.list", but the owner did not allow it.
TEST_F(ActionPipelineTest, ToolTheOwnerDidNotAllowIsDeniedAfterAcceptance) {
  auto intent = StationFixture::intent("fs.read", R"({"path":"."})");
  // The tool is changed before signing, so the envelope passes validation and is accepted; the
  // owner's policy is what refuses it.
  intent.tool = "fs.list";
  const auto envelope = StationFixture::sign(intent);
  session.down(action_message(envelope));
  const auto accepted = session.next();
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(payload<core::ActionReference>(*accepted));
  EXPECT_EQ(denial_of(session.next()), "local_policy_denied");
  EXPECT_TRUE(in_flight_is_empty());
}

// The policy speaks after the action was accepted and reserved. That order matters to the second
// half: the reservation stays behind without a result, and a repeat finds it.
TEST_F(ActionPipelineTest, CommandTheOwnerPolicyRefusesIsDeniedAfterAcceptance) {
  const auto envelope = StationFixture::sign(
      StationFixture::intent("shell.exec", R"({"command":"rm -rf notes"})"));
  session.down(action_message(envelope));
  const auto accepted = session.next();
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(payload<core::ActionReference>(*accepted));
  const auto final = session.next();
  ASSERT_TRUE(final);
  const auto* denial = payload<core::ActionDenied>(*final);
  ASSERT_TRUE(denial);
  // Compared whole, so the reference, the code and the sentence shown to the caller are all held
  // fixed.
  EXPECT_EQ(*denial, (core::ActionDenied{action_reference(envelope), "local_policy_denied",
                                         "The Station owner policy denied this action."}));
  EXPECT_TRUE(in_flight_is_empty());

  // A denial stores no result: the repeat is answered as a reservation of unknown effect.
  session.down(action_message(envelope));
  const auto result = verified_result(session.next(), envelope);
  EXPECT_EQ(result.result.effect,
            (EffectReport{EffectReport::Unknown{"restart_after_action_reservation"}}));
  // This provider name marks an answer made from the reservation; the shell is not asked a second
  // time.
  EXPECT_EQ(result.result.execution.provider, "station-recovery");
}

// The command appends a line on each run, so the file counts the runs: a second one would leave
// "ran" twice.
TEST_F(ActionPipelineTest, RedeliveryIsAnsweredFromTheCacheWithoutRunningAgain) {
  const auto envelope = StationFixture::sign(
      StationFixture::intent("shell.exec", R"({"command":"echo ran >> runs.txt"})"), true);
  const auto first = verified_result(testing::run_to_end(session, envelope), envelope);
  session.down(action_message(envelope));
  const auto again = session.next();
  EXPECT_EQ(verified_result(again, envelope), first);
  // Waits a moment for a message that must not come, such as an acceptance or a second result
  // behind the replay.
  EXPECT_FALSE(session.next(std::chrono::milliseconds(200)));
  EXPECT_EQ(read_text(fixture.root / "runs.txt"), "ran\n");

  // Even a cached answer waits while the Station is paused.
  fixture.shared.paused->store(true);
  session.down(action_message(envelope));
  EXPECT_EQ(denial_of(session.next()), "station_paused");
}

// The command would sleep for 30 seconds, so a result within 20 shows that the cancel stopped it.
// The clock starts after the acceptance, when there is an action to cancel.
TEST_F(ActionPipelineTest, CancelledActionEndsWithItsSignedResult) {
  const auto envelope = StationFixture::sign(
      StationFixture::intent("shell.exec", R"({"command":"sleep 30"})"), true);
  session.down(action_message(envelope));
  ASSERT_TRUE(session.next());  // accepted
  const auto started = std::chrono::steady_clock::now();
  session.down(StationDownMsgV2(std::in_place_index<6>,
                                core::CancelAction{action_reference(envelope), "user"}));
  const auto result = verified_result(session.next(), envelope);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // A may-mutate action stopped part-way cannot prove its effects.
  EXPECT_EQ(result.result.effect,
            (EffectReport{EffectReport::Unknown{"complete_effect_evidence_unavailable"}}));
  EXPECT_TRUE(result.result.outcome.is_effect_unknown());
  // The signed result has been sent by now, and the action must have given up its place and its
  // cancellation entry as well.
  EXPECT_TRUE(in_flight_is_empty());
  // Finished: a second cancel is ignored.
  session.down(StationDownMsgV2(std::in_place_index<6>,
                                core::CancelAction{action_reference(envelope), "user"}));
  EXPECT_FALSE(session.next(std::chrono::milliseconds(200)));
}

// Both later deliveries use the idempotency key of the running action. The same content gets the
// same acceptance again, while different content under that key is refused.
TEST_F(ActionPipelineTest, RepeatOfARunningActionIsAcceptedAgainAndAConflictIsRefused) {
  const auto intent = StationFixture::intent("shell.exec", R"({"command":"sleep 30"})");
  const auto envelope = StationFixture::sign(intent, true);
  session.down(action_message(envelope));
  ASSERT_TRUE(session.next());
  session.down(action_message(envelope));
  const auto again = session.next();
  ASSERT_TRUE(again);
  ASSERT_TRUE(payload<core::ActionReference>(*again));
  EXPECT_EQ(*payload<core::ActionReference>(*again), action_reference(envelope));

  // The copy keeps the idempotency key and changes just the command, from "sleep 30" to "sleep
  // 31". The action hash therefore differs, and that is what makes it a conflict.
  auto other = intent;
  other.arguments = json::parse(R"({"command":"sleep 31"})").value();
  session.down(action_message(StationFixture::sign(other, true)));
  EXPECT_EQ(denial_of(session.next()), "idempotency_conflict");
  {
    std::lock_guard lock(fixture.shared.action_cancellations->mutex);
    // One entry for three deliveries: neither the repeat nor the conflict has registered a run of
    // its own or replaced the first one's cancellation.
    EXPECT_EQ(fixture.shared.action_cancellations->map.size(), 1u);
  }
  // Ends the sleeping command and takes its result, so the test does not leave it running for the
  // rest of its 30 seconds.
  session.down(StationDownMsgV2(std::in_place_index<6>,
                                core::CancelAction{action_reference(envelope), "user"}));
  ASSERT_TRUE(session.next());
}

// The places are filled directly in the map, without running anything. A new key is refused once
// 16 are taken, but a repeat needs no new place because its key already has one.
TEST_F(ActionPipelineTest, SixteenActionsInFlightRefuseANewKeyButNotARepeat) {
  const auto held = StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a"})"));
  {
    std::lock_guard lock(fixture.shared.in_flight->mutex);
    auto& map = fixture.shared.in_flight->map;
    // The held entry carries the real hash and reference, so that its repeat is recognised as the
    // same action. With the loop from 1 to 15 that makes 16 entries.
    map.emplace(held.action.intent.idempotency_key,
                InFlightAction{held.action_hash, action_reference(held)});
    for (int i = 1; i < 16; ++i) map.emplace("other-" + std::to_string(i), InFlightAction{});
  }
  session.down(action_message(StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"b"})"))));
  EXPECT_EQ(denial_of(session.next()), "station_busy");
  session.down(action_message(held));
  const auto again = session.next();
  ASSERT_TRUE(again);
  EXPECT_TRUE(payload<core::ActionReference>(*again));
}

// Only actions that run take one of the 16 places. A repeat of a finished action waits for the
// cache like any delivery, but is answered from it: with 15 actions running and such a repeat
// waiting, a new action is still admitted and runs.
TEST_F(ActionPipelineTest, ARepeatAnsweredFromTheCacheTakesNoPlaceOfARunningAction) {
  write_text(fixture.root / "a.txt", "a\n");
  write_text(fixture.root / "b.txt", "b\n");
  const auto finished =
      StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a.txt"})"));
  const auto stored = verified_result(testing::run_to_end(session, finished), finished);
  {
    std::lock_guard lock(fixture.shared.in_flight->mutex);
    // Fills 15 places, which leaves exactly one. If the repeat took it, the new action would be
    // refused as busy.
    for (int i = 1; i < 16; ++i)
      fixture.shared.in_flight->map.emplace("other-" + std::to_string(i), InFlightAction{});
  }
  const auto fresh = StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"b.txt"})"));
  {
    // Neither delivery hears from the cache before both have been admitted.
    const auto cache = fixture.shared.terminal_results->get();
    // The repeat goes first, so it is already waiting for the cache when the new action asks for
    // the last place.
    session.down(action_message(finished));
    session.down(action_message(fresh));
  }
  // The replayed result, "action_accepted" and the new action's result, in any order; every
  // message is taken before anything is judged, so that no task outlives a failed test.
  std::vector<core::StationUpMsgV2> messages;
  // Stops at three messages or after ten seconds without one. A lost answer then fails the count
  // below and does not hang the test.
  while (messages.size() < 3) {
    auto message = session.next(std::chrono::seconds(10));
    if (!message) break;
    messages.push_back(std::move(*message));
  }
  std::optional<core::ActionResult> replayed, ran;
  bool accepted = false;
  for (const auto& message : messages) {
    // A refusal such as "station_busy" would mean that the waiting repeat had used up the last
    // place.
    EXPECT_EQ(denial_of(message), "not a denial");
    if (const auto* reference = payload<core::ActionReference>(message)) {
      EXPECT_EQ(*reference, action_reference(fresh));
      accepted = true;
    } else if (const auto* result = payload<core::ActionResult>(message)) {
      if (result->result.action_id == finished.action.intent.action_id)
        replayed = verified_result(message, finished);
      else
        ran = verified_result(message, fresh);
    }
  }
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_TRUE(accepted);
  // Both sides are compared as results, signature included, so the replay has to be the stored
  // answer and not a newly made one. If no replay came, the empty optional fails here.
  EXPECT_EQ(replayed, stored);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(std::holds_alternative<ActionOutcome::Completed>(ran->result.outcome.value));
}

// Repeats that arrive while the cache has not yet answered the first delivery are answered as
// the first one is, once it is: never "action_accepted" for an action that will not run.
TEST_F(ActionPipelineTest, RepeatsWhileTheCacheDecidesAreAnsweredAsTheFirstDelivery) {
  write_text(fixture.root / "a.txt", "a\n");
  // What the first delivery turns out to be: finished has a stored result, restarted has a
  // reservation without a result, runs is new to the cache, and busy finds the places gone by the
  // time the cache has answered.
  enum class First { finished, restarted, runs, busy };
  for (const auto first : {First::finished, First::restarted, First::runs, First::busy}) {
    SCOPED_TRACE(static_cast<int>(first));
    const auto envelope =
        StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a.txt"})"));
    const auto& key = envelope.action.intent.idempotency_key;
    auto& in_flight = *fixture.shared.in_flight;
    // Takes the places from "from" up to but not including "to": (0, 15) fills 15 and (15, 16)
    // adds the sixteenth.
    const auto hold_places = [&](int from, int to) {
      std::lock_guard lock(in_flight.mutex);
      for (int i = from; i < to; ++i)
        in_flight.map.emplace("other-" + std::to_string(i), InFlightAction{});
    };
    std::optional<core::ActionResult> stored;
    if (first == First::finished)
      stored = verified_result(testing::run_to_end(session, envelope), envelope);
    if (first == First::restarted) {
      // A reservation made one second ago and given no result is what a restart in the middle of
      // an action leaves behind.
      ASSERT_TRUE(fixture.shared.terminal_results->begin(key, envelope, unix_time_ms() - 1'000));
    }
    if (first == First::busy) hold_places(0, 15);
    {
      // Nothing hears from the cache until the first delivery is in flight, still deciding, with
      // both repeats waiting for its answer (down() returns once handle_down has admitted the
      // delivery); the last free place goes meanwhile.
      const auto cache = fixture.shared.terminal_results->get();
      for (int i = 0; i < 3; ++i) session.down(action_message(envelope));
      // Taken after the deliveries were admitted, so being busy can be noticed only when the cache
      // has answered, and the waiting repeats must hear the same refusal.
      if (first == First::busy) hold_places(15, 16);
      std::lock_guard lock(in_flight.mutex);
      const auto found = in_flight.map.find(key);
      ASSERT_NE(found, in_flight.map.end());
      // Three deliveries of one key share one entry: the first is the one deciding, the other two
      // are kept in its list.
      EXPECT_TRUE(found->second.deciding);
      EXPECT_EQ(found->second.repeats.size(), 2u) << "the repeats wait for the first answer";
    }
    // An action that runs gives three acceptances and one result, so four messages. Otherwise each
    // of the three deliveries gets one final answer.
    const std::size_t expected = first == First::runs ? 4 : 3;
    std::vector<core::StationUpMsgV2> messages;
    while (messages.size() < expected) {
      auto message = session.next(std::chrono::seconds(10));
      if (!message) break;
      messages.push_back(std::move(*message));
    }
    EXPECT_FALSE(session.next(std::chrono::milliseconds(200)));
    {
      std::lock_guard lock(in_flight.mutex);
      // In the busy case the 16 filler entries are still there, but the refused action's own entry
      // must be gone. In the other cases nothing may remain.
      EXPECT_EQ(in_flight.map.size(), first == First::busy ? 16u : 0u);
      // The fillers belong to no task that would remove them, and the next round needs the places
      // free.
      in_flight.map.clear();
    }
    ASSERT_EQ(messages.size(), expected);
    const auto accepted = std::count_if(messages.begin(), messages.end(), [](const auto& m) {
      return payload<core::ActionReference>(m) != nullptr;
    });
    EXPECT_EQ(accepted, first == First::runs ? 3 : 0);
    if (first == First::finished || first == First::restarted) {
      // After a restart there is no earlier result to compare with, so the first answer becomes
      // the measure and the others must equal it.
      if (!stored) stored = verified_result(messages.front(), envelope);
      for (const auto& message : messages) EXPECT_EQ(verified_result(message, envelope), *stored);
    }
    // The action runs once for three deliveries, and its result comes after the three acceptances.
    if (first == First::runs) verified_result(messages.back(), envelope);
    if (first == First::busy) {
      for (const auto& message : messages) EXPECT_EQ(denial_of(message), "station_busy");
    }
  }
}

// Every repeat a deciding delivery keeps is answered with it, all at once: the up queue holds
// all of those answers, so none is dropped even when nothing reads the queue meanwhile.
TEST_F(ActionPipelineTest, EveryRepeatKeptWhileTheCacheDecidesIsAnsweredThroughTheUpQueue) {
  write_text(fixture.root / "a.txt", "a\n");
  const auto envelope =
      StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a.txt"})"));
  const auto& key = envelope.action.intent.idempotency_key;
  const auto stored = verified_result(testing::run_to_end(session, envelope), envelope);
  // Uses a channel of its own with the real queue's capacity, so that the test decides when it is
  // read. Nothing takes from it until the tasks have finished, which is the hardest case for the
  // space in it.
  auto [up, queue] = runtime::make_channel<core::StationUpMsgV2>(kUpQueueCapacity);
  std::size_t kept = 0;
  runtime::Runtime runtime(2);
  runtime.block_on([&]() -> boost::asio::awaitable<void> {
    runtime::CancellationToken cancel;
    runtime::TaskSet tasks(co_await boost::asio::this_coro::executor, cancel);
    {
      // More deliveries than the queue holds, all while the cache has not answered the first.
      const auto cache = fixture.shared.terminal_results->get();
      for (std::size_t i = 0; i < kUpQueueCapacity + 8; ++i)
        handle_down(fixture.shared, action_message(envelope), up, tasks, cancel);
      // Counted while the cache is still held: once it is free, the first delivery is decided and
      // its list of repeats goes. The lock is declared after the cache and so is released before
      // it.
      std::lock_guard lock(fixture.shared.in_flight->mutex);
      if (const auto found = fixture.shared.in_flight->map.find(key);
          found != fixture.shared.in_flight->map.end())
        kept = found->second.repeats.size();
    }
    // Waits for the tasks to end before the queue is read, so an empty queue further down means
    // that no more answers are coming.
    while (co_await tasks.join_next()) {
    }
  }());
  std::size_t answered = 0;
  for (auto message = queue.try_receive(); message; message = queue.try_receive()) {
    ++answered;
    EXPECT_EQ(verified_result(message, envelope), stored);
  }
  // Guards the next check: had the key not been found in the map, kept would be 0 and the test
  // would say nothing about repeats.
  EXPECT_GT(kept, 0u);
  // The kept repeats plus the first delivery. Of the kUpQueueCapacity + 8 deliveries sent, those
  // that were not kept add no answer to the queue.
  EXPECT_EQ(answered, kept + 1) << "every delivery kept is answered";
}

// A service that redelivers a finished action three times back to back (as after a reconnect)
// hears its stored result three times, whenever the cache answers.
TEST_F(ActionPipelineTest, AFinishedActionDeliveredThriceBackToBackIsReplayedThrice) {
  write_text(fixture.root / "a.txt", "a\n");
  const auto envelope =
      StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a.txt"})"));
  const auto stored = verified_result(testing::run_to_end(session, envelope), envelope);
  // The cache is not held here, so how the deliveries and its answer interleave is left to the
  // scheduler. Many rounds give different timings a chance to occur.
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 3; ++i) session.down(action_message(envelope));
    for (int i = 0; i < 3; ++i) {
      const auto message = session.next(std::chrono::seconds(10));
      ASSERT_TRUE(message) << "round " << round;
      // An acceptance would promise a run that is not going to happen, since the action finished
      // before the first round.
      ASSERT_FALSE(payload<core::ActionReference>(*message)) << "accepted in round " << round;
      EXPECT_EQ(verified_result(message, envelope), stored);
    }
  }
  EXPECT_FALSE(session.next(std::chrono::milliseconds(200)));
  EXPECT_TRUE(in_flight_is_empty());
}

// Writes the reservation straight into the cache, as an earlier process would have left it, and
// then delivers the action as if for the first time.
TEST_F(ActionPipelineTest, ReservationLeftByARestartIsAnsweredOnceAsUnknownEffect) {
  const auto envelope = StationFixture::sign(
      StationFixture::intent("fs.write", R"({"path":"x.txt","content":"x"})"));
  const auto reserved_at = unix_time_ms() - 5'000;
  ASSERT_TRUE(fixture.shared.terminal_results->begin(envelope.action.intent.idempotency_key,
                                                     envelope, reserved_at));
  session.down(action_message(envelope));
  const auto result = verified_result(session.next(), envelope);
  EXPECT_EQ(result.result.outcome,
            (ActionOutcome{ActionOutcome::EffectUnknown{
                "The Station restarted after reserving this action and cannot prove whether its "
                "local side effect completed. It will not retry automatically."}}));
  // The start is the time of the reservation, five seconds back, not the time at which the answer
  // was made.
  EXPECT_EQ(result.result.execution.started_at_ms, reserved_at);
  EXPECT_GE(result.result.execution.completed_at_ms, reserved_at);
  // The missing file shows that the redelivery did not carry out the write.
  EXPECT_FALSE(std::filesystem::exists(fixture.root / "x.txt"));
  session.down(action_message(envelope));
  // The first answer was stored, so the second delivery gets the same signed result and not one
  // with a new completion time.
  EXPECT_EQ(verified_result(session.next(), envelope), result);
}

// A write killed between "prepared" and "observed" leaves a log that can take no result: after
// the restart its redelivery is answered as an unknown effect with no recoverable change, the
// answer is stored, and the Station does not pause at this or any later delivery.
TEST_F(ActionPipelineTest, AWriteCutShortBeforeItsOutcomeIsAnUnknownEffectNotAPause) {
  // How far the write got: the effect's folder exists but has no log, the log was begun, or the
  // log also says that the change was started. In none of them was an outcome recorded.
  enum class Cut { ClaimedFolder, Prepared, Started };
  for (const auto cut : {Cut::ClaimedFolder, Cut::Prepared, Cut::Started}) {
    SCOPED_TRACE(static_cast<int>(cut));
    const auto envelope = StationFixture::sign(
        StationFixture::intent("fs.write", R"({"path":"x.txt","content":"x"})"));
    const auto& intent = envelope.action.intent;
    const recovery::EffectIdentity identity{intent.station_id, intent.chamber_id,
                                            intent.passage_id, intent.step_id,
                                            intent.action_id,  envelope.action_hash};
    const auto& vault = *fixture.shared.recovery_vault;
    const auto reserved_at = unix_time_ms() - 5'000;
    if (cut == Cut::ClaimedFolder) {
      // The folder alone, with nothing in it, stands for a stop after the action's place was
      // claimed and before the first log entry.
      ASSERT_TRUE(std::filesystem::create_directory(vault.effect_dir(intent.action_id)));
    } else {
      const recovery::EffectMaterialBinding binding{
          "rv1-" + std::string(32, '0'), core::ContentHash::digest(std::string_view("material")),
          core::ContentHash::digest(std::string_view("plan")), core::FileOperation::Create};
      ASSERT_TRUE(vault.begin_effect(identity, {binding}, reserved_at));
      if (cut == Cut::Started) {
        ASSERT_TRUE(vault.append_effect(intent.action_id, recovery::Started{}, reserved_at));
      }
    }
    ASSERT_TRUE(fixture.shared.terminal_results->begin(intent.idempotency_key, envelope, reserved_at));

    session.down(action_message(envelope));
    const auto result = verified_result(session.next(), envelope);
    EXPECT_EQ(result.result.effect,
              (EffectReport{EffectReport::Unknown{"restart_after_action_reservation"}}));
    // The log may name prepared material, but without an observed outcome no change may be
    // claimed.
    EXPECT_TRUE(result.result.changes.empty());
    EXPECT_FALSE(fixture.shared.paused->load());
    // Delivered again because the first answer has to be stored for good: a failure to store it
    // would show as another answer or as a pause.
    session.down(action_message(envelope));
    EXPECT_EQ(verified_result(session.next(), envelope), result);
    EXPECT_FALSE(fixture.shared.paused->load());
  }
}

// Once an action has finished, a clash over its key is found by the cache and not among the
// running actions. It is refused as a durability error, and the Station pauses, unlike the plain
// conflict with a running action's key.
TEST_F(ActionPipelineTest, KeyOfAFinishedActionReusedForOtherContentPausesTheStation) {
  write_text(fixture.root / "a.txt", "a");
  auto intent = StationFixture::intent("fs.read", R"({"path":"a.txt"})");
  const auto envelope = StationFixture::sign(intent);
  verified_result(testing::run_to_end(session, envelope), envelope);
  // A new action id changes the signed content while the idempotency key stays the same, which is
  // the clash the cache has to notice.
  intent.action_id = core::ActionId::new_v4();
  session.down(action_message(StationFixture::sign(intent)));
  EXPECT_EQ(denial_of(session.next()), "local_durability_error");
  EXPECT_TRUE(fixture.shared.paused->load());
}

TEST_F(ActionPipelineTest, AdmissionReportsItsRefusalsThroughTheTunnelsLogger) {
  // The pattern "%v" keeps the bare message without time or level, so the expected lines can be
  // written out exactly.
  testing::LogCapture log(tunnel_logger(), "%v");
  auto expired = StationFixture::intent("fs.read", R"({"path":"a.txt"})");
  expired.issued_at_ms = unix_time_ms() - 120'000;
  expired.expires_at_ms = unix_time_ms() - 60'000;
  session.down(action_message(StationFixture::sign(expired)));
  EXPECT_EQ(denial_of(session.next()), "action_validation_failed");
  EXPECT_EQ(
      log.count("Station action validation failed action_id=" + expired.action_id.to_string()), 1u);

  write_text(fixture.root / "a.txt", "a");
  auto intent = StationFixture::intent("fs.read", R"({"path":"a.txt"})");
  const auto envelope = StationFixture::sign(intent);
  verified_result(testing::run_to_end(session, envelope), envelope);
  intent.action_id = core::ActionId::new_v4();
  session.down(action_message(StationFixture::sign(intent)));
  EXPECT_EQ(denial_of(session.next()), "local_durability_error");
  // The line must name the action that was refused, which is the new id, not the finished action
  // that owns the key. A count of 1 also rules out the failure being logged twice.
  EXPECT_EQ(log.count("Station write-ahead action marker failed action_id=" +
                      intent.action_id.to_string()),
            1u);
}

// Bad arguments make the provider fail, yet for a tool that may change files a failure is no proof
// that nothing changed. The answer therefore says unknown and does not say failed.
TEST_F(ActionPipelineTest, WriteWithoutContentReportsUnknownEffectNotFailure) {
  const auto envelope =
      StationFixture::sign(StationFixture::intent("fs.write", R"({"path":"plan.txt"})"));
  const auto result = verified_result(testing::run_to_end(session, envelope), envelope);
  EXPECT_EQ(result.result.outcome,
            (ActionOutcome{ActionOutcome::EffectUnknown{std::string(kEvidenceSentence)}}));
  EXPECT_EQ(result.result.effect,
            (EffectReport{EffectReport::Unknown{"complete_effect_evidence_unavailable"}}));
}

// The first run measures the output under the fixture's own limit. The next two run the same read
// with a limit of exactly that length and of one byte less.
TEST_F(ActionPipelineTest, OutputLimitIsInclusive) {
  write_text(fixture.root / "a.txt", "some text");
  const auto measure = StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a.txt"})"));
  const auto full = verified_result(testing::run_to_end(session, measure), measure);
  // Measured on the serialized JSON, which is longer than the file's text because it includes the
  // names and quotes around it.
  const auto length = json::to_text(full.result.output).value().size();
  for (const auto limit : {length, length - 1}) {
    SCOPED_TRACE(limit);
    auto intent = StationFixture::intent("fs.read", R"({"path":"a.txt"})");
    intent.resource_limits.max_output_bytes = limit;
    const auto envelope = StationFixture::sign(intent);
    const auto result = verified_result(testing::run_to_end(session, envelope), envelope);
    if (limit == length) {
      EXPECT_EQ(result.result.outcome, (ActionOutcome{ActionOutcome::Completed{}}));
      EXPECT_EQ(result.result.output, full.result.output);
    } else {
      // The action did complete, and the outcome says so: exceeding the limit withholds the output
      // but does not turn the action into a failure.
      EXPECT_EQ(result.result.outcome,
                (ActionOutcome{ActionOutcome::CompletedOutputWithheld{
                    "output_limit_exceeded",
                    "The action completed, but its protected result exceeded the approved output "
                    "limit."}}));
      // Withheld output is replaced by an empty object, so no shortened part of it is sent.
      EXPECT_EQ(result.result.output, json::parse("{}").value());
    }
  }
}

// The action completes as usual, but the signed result carries a release for the owner to decide
// on in place of the text that was read.
TEST_F(ActionPipelineTest, LocalFirstOutputStaysOnTheStationForTheOwnersRelease) {
  write_text(fixture.root / "a.txt", "private words");
  auto intent = StationFixture::intent("fs.read", R"({"path":"a.txt"})");
  intent.data_egress = core::DataEgressMode::LocalFirst;
  const auto envelope = StationFixture::sign(intent);
  const auto result = verified_result(testing::run_to_end(session, envelope), envelope);
  EXPECT_EQ(result.result.outcome, (ActionOutcome{ActionOutcome::Completed{}}));
  EXPECT_TRUE(result.result.local_data.owner_release_required);
  EXPECT_TRUE(result.result.local_data.release);
  EXPECT_TRUE(result.result.artifacts.empty());
  // Searches the whole serialized output, so the text would be found under whatever member it had
  // slipped into.
  EXPECT_EQ(result.result.output.dump().find("private words"), std::string::npos);
}

// The session ends while the action runs: its result is stored anyway, and the next
// connection's delivery of the key gets it.
TEST_F(ActionPipelineTest, ResultOfAnActionWhoseSessionEndedIsReplayedOnTheNextConnection) {
  const auto envelope = StationFixture::sign(
      StationFixture::intent("shell.exec", R"({"command":"sleep 30"})"), true);
  session.down(action_message(envelope));
  ASSERT_TRUE(session.next());
  session.end();
  const auto& key = envelope.action.intent.idempotency_key;
  std::optional<core::ActionResult> stored;
  // Waits at most 400 times 50 ms, which is 20 seconds. That is less than the command's 30, so a
  // result found here comes from the action being stopped with its session.
  for (int i = 0; i < 400 && !stored; ++i) {
    const auto entries = fixture.shared.terminal_results->snapshot().value().entries;
    if (const auto found = entries.find(key); found != entries.end()) stored = found->second.result;
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(stored);

  // Only the two maps that belong to a connection are new. The result cache is still the first
  // connection's, and that is where the replay has to come from.
  auto next_connection = fixture.shared;
  next_connection.in_flight = std::make_shared<InFlightActions>();
  next_connection.action_cancellations = std::make_shared<ActionCancellations>();
  testing::Session next(next_connection);
  next.down(action_message(envelope));
  EXPECT_EQ(verified_result(next.next(), envelope), *stored);
}

// The reservation is written off the session's task: while the cache is held (as a slow disk
// would hold it), the session still answers at once, and the action goes on once it is free.
TEST_F(ActionPipelineTest, ReservationDoesNotHoldUpTheSession) {
  write_text(fixture.root / "a.txt", "a");
  const auto envelope = StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a.txt"})"));
  // Signals that the other thread really has the cache. Without the wait, the action could be
  // delivered first and the test would prove nothing.
  std::promise<void> holding;
  std::thread holder([&] {
    const auto held = fixture.shared.terminal_results->get();
    holding.set_value();
    // Longer than the 1000 ms allowed below: a session that waited for the cache would answer
    // after about 1500 ms and fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  holding.get_future().wait();
  const auto started = std::chrono::steady_clock::now();
  session.down(action_message(envelope));
  // Sent after the action but answered before it: the heartbeat comes back while the reservation
  // is still waiting.
  session.down(StationDownMsgV2(std::in_place_index<9>, core::StationPing{core::Uuid::new_v4(), 1}));
  const auto answered = session.next();
  const auto took = std::chrono::steady_clock::now() - started;
  // Joined before the first ASSERT, because a failed one returns at once and destroying a thread
  // that can still be joined ends the process.
  holder.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(std::holds_alternative<core::Heartbeat>(*answered));
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  const auto accepted = session.next();
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(payload<core::ActionReference>(*accepted));
  verified_result(session.next(), envelope);
  EXPECT_TRUE(in_flight_is_empty());
}

// Admission checks the service's signature; the action's task checks the action again when it
// starts, but not the signature a second time.
TEST_F(ActionPipelineTest, TheTaskDoesNotCheckTheSignatureAgain) {
  write_text(fixture.root / "a.txt", "a");
  const auto envelope = StationFixture::sign(StationFixture::intent("fs.read", R"({"path":"a.txt"})"));
  const auto& key = envelope.action.intent.idempotency_key;
  // run_action is called directly, without the admission that would have reserved the key, so the
  // test makes the reservation itself.
  ASSERT_TRUE(fixture.shared.terminal_results->begin(key, envelope, unix_time_ms()));
  // A key that would refuse the signature, were it checked.
  auto state = fixture.shared.clone();
  state.cloud_signing_key.public_key = core::action_fixtures::cloud_key().public_key;
  // Shows that this key does refuse the envelope. Otherwise the result below would say nothing
  // about whether the signature was checked.
  ASSERT_FALSE(state.runtime->validate_action(envelope, state.cloud_signing_key, unix_time_ms()));
  auto [up, receiver] = runtime::make_channel<core::StationUpMsgV2>(4);
  runtime::Runtime runtime(1);
  // Returns when the action's task has ended, so its result is already in the channel and one
  // receive that does not wait is enough. The four places spare the sender from needing a reader.
  runtime.block_on(run_action(ActionTask{state, up, envelope, std::nullopt, action_reference(envelope),
                                         key, runtime::CancellationToken()}));
  verified_result(receiver.try_receive(), envelope);
}

// Details inside an error, such as "down" or "action timed out", must not appear in the message.
// Several kinds share a code: a disabled tool and a disabled capability both count as a denial by
// local policy.
TEST(ProviderErrorCodes, EachKindHasItsCodeAndSafeSentence) {
  using providers::ProviderError;
  // The general sentence for kinds that have none of their own, among them an unknown tool and a
  // policy denial, so the code is what tells these apart.
  const std::string other = "The local provider could not complete the action.";
  struct Case {
    ProviderError error;
    std::string code, message;
  } cases[] = {
      {ProviderError::UnknownTool{"x"}, "unknown_tool", other},
      {ProviderError::ToolDisabled{"x"}, "local_policy_denied", other},
      {ProviderError::CapabilityDisabled{providers::ProviderCapability::FilesystemRead},
       "local_policy_denied", other},
      {ProviderError::Unavailable{"down"}, "provider_unavailable",
       "The selected local provider is unavailable."},
      {ProviderError::InvalidConfiguration{"x"}, "provider_configuration", other},
      {ProviderError::InvalidArguments{"x"}, "invalid_arguments",
       "The signed action arguments do not match the local provider schema."},
      {ProviderError::Execution{"action timed out"}, "execution_failed", other},
      {ProviderError::Cancelled{}, "cancelled", "The local action was cancelled."},
      {ProviderError::RecoveryUnavailable{}, "local_recovery_unavailable",
       "The Station could not prepare durable local recovery evidence."},
      {ProviderError::StationDescriptor{core::DomainError::empty_field("x")},
       "provider_configuration", other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.debug());
    EXPECT_EQ(provider_error_code(c.error), c.code);
    EXPECT_EQ(safe_provider_message(c.error), c.message);
  }
}

// Covers the step that decides what a result may claim. It weighs the tool's expected effect, the
// number of recorded changes and the error; where they do not add up to proof, the effect is
// unknown and the outcome is replaced to match.
TEST(DescribeEffect, FromExpectationChangesAndOutcome) {
  using providers::ProviderError;
  const ActionOutcome completed{ActionOutcome::Completed{}};
  const ActionOutcome failed{ActionOutcome::Failed{"execution_failed", "x"}};
  const ActionOutcome withheld{ActionOutcome::CompletedOutputWithheld{"output_limit_exceeded", "x"}};
  const ActionOutcome unknown{ActionOutcome::EffectUnknown{std::string(kEvidenceSentence)}};
  const ProviderError timed_out = ProviderError::Execution{"action timed out"};
  // This error alone lets a failed write claim no change, because it means the write stopped
  // before anything was altered. After the timeout the same write is unknown.
  const ProviderError recovery = ProviderError::RecoveryUnavailable{};
  const auto read = StationFixture::intent("fs.read", "{}");
  const auto write = StationFixture::intent("fs.write", "{}");
  const auto shell = StationFixture::intent("shell.exec", "{}");
  struct Case {
    const char* name;
    // A reference to one of the three intents above, which outlive the table.
    const core::BoundedActionIntent& intent;
    std::size_t changes;
    // Null means that the provider reported no error. It is separate from the outcome: withheld
    // output has no provider error behind it.
    const ProviderError* error;
    ActionOutcome outcome;
    EffectReport effect;
    // The outcome after the description: the one passed in when the effect is proved, otherwise
    // the unknown-effect outcome. For example, a read with 1 recorded change goes in as completed
    // and comes out as unknown, since a read should have left none.
    ActionOutcome described;
  } cases[] = {
      {"write with changes", write, 1, nullptr, completed, {EffectReport::Changed{}}, completed},
      {"write that could not journal", write, 0, &recovery, failed,
       {EffectReport::NoChange{"pre_mutation_recovery_failed"}}, failed},
      {"write of the same content", write, 0, nullptr, completed,
       {EffectReport::NoChange{"file_content_unchanged"}}, completed},
      {"withheld write of the same content", write, 0, nullptr, withheld,
       {EffectReport::NoChange{"file_content_unchanged"}}, withheld},
      {"read that timed out", read, 0, &timed_out, failed,
       {EffectReport::NoChange{"read_only_provider"}}, failed},
      {"read with changes", read, 1, nullptr, completed,
       {EffectReport::Unknown{"complete_effect_evidence_unavailable"}}, unknown},
      {"write that failed", write, 0, &timed_out, failed,
       {EffectReport::Unknown{"complete_effect_evidence_unavailable"}}, unknown},
      {"shell without changes", shell, 0, nullptr, completed,
       {EffectReport::Unknown{"complete_effect_evidence_unavailable"}}, unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto described = describe_effect(c.intent, c.changes, c.error, c.outcome);
    // Both halves are checked in each case, because an unknown effect beside a completed outcome
    // would contradict itself.
    EXPECT_EQ(described.effect, c.effect);
    EXPECT_EQ(described.outcome, c.described);
  }
}

}  // namespace
}  // namespace tarno::chat_runner::station_requests
