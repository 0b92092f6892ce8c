// Custody handoffs between two Stations in process: the offer answered by the source and the
// target, the commit recorded by the target, and actions admitted only under that custody.

#include "chat_runner/station_requests/custody_messages.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <functional>

#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/crypto/verify_signature.hpp"
#include "files.hpp"
#include "log_capture.hpp"
#include "runtime_state_fixture.hpp"
#include "station_requests_fixture.hpp"

namespace tarno::chat_runner {
namespace {

using testing::boxed;
using testing::only_message;
using testing::TunnelStation;
namespace cf = core::custody_fixtures;
namespace requests = station_requests;

// The source is built with this Chamber alone, while the target gets cf::kChamber, the Chamber the
// handoff moves the Passage to.
const core::ChamberId kSourceChamber =
    cf::id<core::ChamberId>("d0000000-0000-4000-8000-00000000000d");

// The service's offer of custody epoch `from` + 1, valid now.
core::SignedHandoffOffer offer_now(std::uint64_t from = 1,
                                   std::function<void(core::HandoffOfferBody&)> change = {}) {
  // Each call gets a fresh handoff_id, so two offers made with the same arguments still differ.
  // Tests below rely on that when they put one offer's signature or commit hash on another.
  auto body = cf::offer_body();
  body.handoff_id = core::Uuid::new_v4();
  body.from_epoch = core::CustodyEpoch(from);
  body.to_epoch = core::CustodyEpoch(from + 1);
  // The offer starts one second in the past and then lives 600 seconds. With the clock at
  // 1,000,000 ms it runs from 999,000 to 1,599,000.
  body.issued_at_ms = unix_time_ms() - 1'000;
  body.expires_at_ms = body.issued_at_ms + 600'000;
  // The change comes before signing, so altered fields carry a valid signature and a case tests
  // the field itself. An empty std::function throws when called, hence the check.
  if (change) change(body);
  return cf::sign_offer(std::move(body));
}

// Both Stations live in one process and the handlers are called directly; the test plays the
// service, carrying messages between them. What a Station sends is collected, and sent() also
// empties the collection, so a later empty sent() means nothing new was sent.
class Custody : public ::testing::Test {
 protected:
  // The whole handoff for `offer`: both Stations answer, the service commits what they sent.
  core::CustodyCommitProof handoff(const core::SignedHandoffOffer& offer) {
    // May be called more than once in a test: the source is still paused from its earlier release
    // and answers all the same. The target must not be paused, because a paused target gives no
    // receipt.
    requests::handle_custody_offer(source_.shared, offer, source_.up());
    requests::handle_custody_offer(target_.shared, offer, target_.up());
    const auto release = testing::boxed<core::SignedSourceRelease>(only_message(source_.sent()));
    const auto receipt =
        testing::boxed<core::TargetAcceptanceReceipt>(only_message(target_.sent()));
    // The commit is built over the answers actually received, and its time has to be set before
    // sign_commit, which covers it.
    auto body = cf::commit_body_for(offer, release, receipt.acceptance);
    body.committed_at_ms = unix_time_ms();
    // The source's public key travels in the proof, and the target checks the release against it.
    // A proof with the right release but another key is refused.
    return {offer,        release, receipt.acceptance, receipt.availability, cf::sign_commit(body),
            source_.key()};
  }

  // An action of the handed-over Passage under the committed custody of `proof`.
  core::SignedCustodyActionEnvelope custody_action(
      const core::CustodyCommitProof& proof,
      std::function<void(core::BoundedActionIntent&, core::CustodyActionBinding&)> change = {}) {
    // The action is issued at the very millisecond of the commit, the earliest time custody
    // allows; anything before it is denied. It then lives 300 seconds.
    auto intent = cf::custody_intent();
    intent.issued_at_ms = proof.commit.commit.committed_at_ms;
    intent.expires_at_ms = intent.issued_at_ms + 300'000;
    // The binding names the epoch the offer leads to, 2 for a default offer, and the hash of the
    // commit that made it current. Both must match the proof the target has stored.
    core::CustodyActionBinding binding{proof.offer.offer.to_epoch, proof.commit.commit_hash};
    if (change) change(intent, binding);
    // There are two layers of signature: the intent is signed as an ordinary action, then that
    // signed action is signed again together with the binding.
    return cf::sign_custody_action(cf::sign_action(std::move(intent)), binding);
  }

  // Does not run io_, so work queued there stays pending and only the messages sent during the
  // call itself come back.
  std::vector<core::StationUpMsgV2> send_action(const core::SignedCustodyActionEnvelope& envelope) {
    requests::handle_custody_action(target_.shared, envelope, target_.up(), tasks_, cancel_);
    return target_.sent();
  }

  TunnelStation source_{cf::kSource, {kSourceChamber}};
  TunnelStation target_{cf::kTarget, {cf::kChamber}};
  boost::asio::io_context io_;
  runtime::CancellationToken cancel_;
  // Declared after io_ and cancel_ because it is built from both; members are constructed in this
  // order and destroyed in reverse.
  runtime::TaskSet tasks_{io_.get_executor(), cancel_};
};

// Goes through the steps of handoff() by hand, so that each answer can be checked before the
// commit is made from it.
TEST_F(Custody, TwoStationsHandOverAPassageEachSigningWithItsOwnKey) {
  const auto offer = offer_now();
  requests::handle_custody_offer(source_.shared, offer, source_.up());
  requests::handle_custody_offer(target_.shared, offer, target_.up());
  const auto release = boxed<core::SignedSourceRelease>(only_message(source_.sent()));
  const auto receipt = boxed<core::TargetAcceptanceReceipt>(only_message(target_.sent()));
  // The source stays paused after releasing; the target goes on taking work.
  EXPECT_TRUE(source_.paused());
  EXPECT_FALSE(target_.paused());

  // The service checks each answer with the key of the Station that sent it.
  const auto now = unix_time_ms();
  // The offer is verified first because the checks of the release and of the acceptance both take
  // the verified offer, not the raw one.
  const auto verified =
      offer.verify_for_state(cf::service_key(), cf::state_for(offer.offer), now).value();
  EXPECT_TRUE(release.verify_for_offer(verified, source_.key(), now));
  // The same release must fail under the other Station's key; otherwise the check above would also
  // pass if both Stations shared one identity.
  EXPECT_FALSE(release.verify_for_offer(verified, target_.key(), now));
  EXPECT_TRUE(
      receipt.acceptance.verify_for_offer(verified, target_.key(), 1, receipt.availability, now));
  EXPECT_EQ(receipt.availability.attestation.station_id, cf::kTarget);
  EXPECT_EQ(receipt.acceptance.acceptance.target_chamber_id, cf::kChamber);

  // The commit proof built from what the two Stations sent is recorded by the target.
  auto body = cf::commit_body_for(offer, release, receipt.acceptance);
  body.committed_at_ms = unix_time_ms();
  const core::CustodyCommitProof proof{
      offer,        release, receipt.acceptance, receipt.availability, cf::sign_commit(body),
      source_.key()};
  requests::handle_custody_commit(target_.shared, proof);
  EXPECT_FALSE(target_.paused());
  EXPECT_TRUE(target_.sent().empty());
  // A commit is not answered with a message, so the stored proof, keyed by Passage, is the
  // evidence that it was taken. at() throws if nothing was recorded.
  EXPECT_EQ(target_.shared.custody_proofs->map.at(cf::kPassage), proof);

  // An action under that custody passes custody checks and reaches admission.
  const auto envelope = custody_action(proof);
  const auto reply = only_message(send_action(envelope));
  // This test gives the target no config snapshot or policy, so admission may still refuse the
  // action for a reason of its own. Only a refusal on custody grounds would be wrong here.
  if (const auto* refused = std::get_if<core::ActionDenied>(&reply)) {
    EXPECT_NE(refused->reason_code, "custody_authority_invalid");
    EXPECT_EQ(refused->action, requests::action_reference(envelope.action));
  }

  // Its result goes back signed a second time, with the binding, by the new custodian.
  const auto result_body = cf::result_body_for(envelope.action.action.intent);
  // The inner signature covers the result body alone. custody_result_message then adds the outer
  // one, over the finished result and the binding together.
  const auto result_bytes = core::ActionResult::signing_bytes_for(result_body).value();
  const auto result =
      core::ActionResult::make(result_body, target_.identity->sign(result_bytes)).value();
  const auto message = requests::custody_result_message(target_.shared, result, envelope.custody);
  ASSERT_TRUE(message) << message.error().message;
  const auto& wrapped = boxed<core::SignedCustodyActionResult>(*message);
  EXPECT_EQ(wrapped.result, result);
  EXPECT_EQ(wrapped.custody, envelope.custody);
  EXPECT_TRUE(core::verify_detached_signature(
      target_.key(), wrapped.custody_signature,
      core::SignedCustodyActionResult::signing_bytes_for(result, envelope.custody).value()));
}

// Under committed custody an action runs through admission and its task on the new custodian,
// and its result, fresh or replayed from the cache, goes back as "custody_action_result".
TEST_F(Custody, ACustodyActionRunsAndItsResultIsSignedUnderTheBinding) {
  // For the action to run to completion, the Chamber is assigned to the target, its data egress
  // mode equals the one set on the intent below, and the policy goes both into the snapshot and
  // into the Station's policy store.
  auto snapshot = testing::snapshot(1, {testing::cloud_chamber(cf::kChamber)});
  snapshot.chambers.front().station_id = cf::kTarget;
  snapshot.chambers.front().data_egress = core::DataEgressMode::LocalFirst;
  snapshot.policy = json::parse(R"({"shell_mode":"deny","fs_write_mode":"auto"})").value();
  ASSERT_TRUE(target_.shared.runtime->apply_config_snapshot(snapshot));
  ASSERT_TRUE(target_.shared.policy->try_set(
      json::from_value<core::RunnerPolicy>(snapshot.policy).value()));
  testing::write_file(target_.root / "notes.md", "custody notes\n");

  const auto proof = handoff(offer_now());
  requests::handle_custody_commit(target_.shared, proof);
  ASSERT_FALSE(target_.paused());
  const auto envelope = custody_action(proof, [](auto& intent, auto&) {
    intent.tool = "fs.read";
    intent.data_egress = core::DataEgressMode::LocalFirst;
  });

  const auto run = [&] {
    requests::handle_custody_action(target_.shared, envelope, target_.up(), tasks_, cancel_);
    // A run() that has used up its work leaves the io_context stopped, and the next run() would
    // return at once. Without restart() the second delivery could not run anything it queued.
    io_.restart();
    io_.run();
    return target_.sent();
  };
  const auto first = run();
  // Order matters: the acceptance is sent first, the result once the task has run. The size is
  // asserted because both elements are indexed below.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(std::get<core::ActionReference>(first[0]), requests::action_reference(envelope.action));
  const auto& wrapped = boxed<core::SignedCustodyActionResult>(first[1]);
  EXPECT_EQ(wrapped.custody, envelope.custody);
  EXPECT_EQ(wrapped.result.result.action_id, envelope.action.action.intent.action_id);
  EXPECT_EQ(wrapped.result.result.action_hash, envelope.action.action_hash);
  EXPECT_EQ(wrapped.result.result.outcome, (core::ActionOutcome{core::ActionOutcome::Completed{}}));
  // Two signatures by the same Station key over different bytes: this one ties the result to the
  // custody binding, the next covers the result body alone.
  EXPECT_TRUE(core::verify_detached_signature(
      target_.key(), wrapped.custody_signature,
      core::SignedCustodyActionResult::signing_bytes_for(wrapped.result, envelope.custody)
          .value()));
  EXPECT_TRUE(core::verify_detached_signature(
      target_.key(), wrapped.result.station_signature,
      core::ActionResult::signing_bytes_for(wrapped.result.result).value()));

  // Delivered again: the stored result, wrapped again, without "action_accepted".
  const auto again = run();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(boxed<core::SignedCustodyActionResult>(again[0]), wrapped);
  EXPECT_FALSE(target_.paused());
}

TEST_F(Custody, ABusySourceWaitsAndAnswersTheNextOfferOnceIdle) {
  const auto offer = offer_now();
  // One entry in this map is enough to make the source count as busy; no action is really running,
  // and its id has nothing to do with the offer.
  source_.shared.action_cancellations->map.emplace(core::ActionId::new_v4(),
                                                   runtime::CancellationToken{});
  requests::handle_custody_offer(source_.shared, offer, source_.up());
  // The offer pauses the source at once, even though its release has to wait.
  EXPECT_TRUE(source_.paused());
  EXPECT_TRUE(source_.sent().empty());

  source_.shared.action_cancellations->map.clear();
  // The release is sent in answer to a new delivery of the same offer. Being paused by the first
  // delivery does not stop the source from answering.
  requests::handle_custody_offer(source_.shared, offer, source_.up());
  const auto release = boxed<core::SignedSourceRelease>(only_message(source_.sent()));
  EXPECT_EQ(release.release.handoff_id, offer.offer.handoff_id);
}

TEST_F(Custody, OffersThatAreNotAnsweredAndThoseThatPause) {
  auto forged = offer_now();
  forged.tarno_signature = offer_now().tarno_signature;  // another offer's signature
  auto elsewhere = [](core::HandoffOfferBody& body) {
    body.source_station_id = core::StationId::new_v4();
    body.target_station_id = core::StationId::new_v4();
  };
  auto forged_elsewhere = offer_now(1, elsewhere);
  // Swapped in after signing, so the body names two unknown Stations under a signature that does
  // not cover it. Unlike the validly signed offer to other Stations, this one pauses: the names
  // count only once the signature holds.
  forged_elsewhere.tarno_signature = forged.tarno_signature;
  const struct {
    const char* name;
    core::SignedHandoffOffer offer;
    bool paused_before;
    // The state expected after the call, not a change of state: the last case starts paused and
    // stays so.
    bool pauses;
  } cases[] = {
      {"bad signature", forged, false, true},
      {"bad signature naming other Stations", forged_elsewhere, false, true},
      {"expired",
       offer_now(1,
                 [](core::HandoffOfferBody& body) {
                   // Both times move back by 700 seconds, so the window keeps its length but ended
                   // 101 seconds ago: 1 + 700 - 600.
                   body.issued_at_ms -= 700'000;
                   body.expires_at_ms -= 700'000;
                 }),
       false, true},
      {"naming other Stations", offer_now(1, elsewhere), false, false},
      {"for a Chamber the target lacks",
       offer_now(1,
                 [](core::HandoffOfferBody& body) {
                   body.target_chamber_id = core::ChamberId::new_v4();
                 }),
       false, false},
      {"to a paused target", offer_now(), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set afresh for each case, or the pause left by one would hide the result of the next.
    target_.shared.paused->store(c.paused_before);
    requests::handle_custody_offer(target_.shared, c.offer, target_.up());
    EXPECT_EQ(target_.paused(), c.pauses);
    EXPECT_TRUE(target_.sent().empty());
  }
}

TEST_F(Custody, CommitsMoveOnlyOneEpochForward) {
  const auto first = handoff(offer_now(1));
  requests::handle_custody_commit(target_.shared, first);
  // The same proof again changes nothing.
  requests::handle_custody_commit(target_.shared, first);
  EXPECT_FALSE(target_.paused());
  EXPECT_EQ(target_.shared.custody_proofs->map.at(cf::kPassage), first);

  // Epoch 4 over a stored epoch 2 is refused and pauses.
  const auto skipped = handoff(offer_now(3));
  // The target answered the offer from epoch 3 although it holds epoch 2; the gap is caught only
  // here, at the commit.
  requests::handle_custody_commit(target_.shared, skipped);
  EXPECT_TRUE(target_.paused());
  EXPECT_EQ(target_.shared.custody_proofs->map.at(cf::kPassage), first);

  // Epoch 3 follows epoch 2 and replaces it.
  target_.shared.paused->store(false);
  // The pause had to be lifted first, since a paused target would not answer this offer and
  // handoff() would have no receipt.
  const auto next = handoff(offer_now(2));
  requests::handle_custody_commit(target_.shared, next);
  EXPECT_FALSE(target_.paused());
  EXPECT_EQ(target_.shared.custody_proofs->map.at(cf::kPassage), next);
  EXPECT_TRUE(target_.sent().empty());
}

TEST_F(Custody, CommitsThatDoNotVerifyPauseAndAreNotRecorded) {
  const auto good = handoff(offer_now());
  auto forged = good;
  // Taken from a second, complete handoff, so it is a genuine service signature, but over another
  // commit.
  forged.commit.tarno_signature = handoff(offer_now()).commit.tarno_signature;
  auto wrong_source_key = good;
  wrong_source_key.source_key = target_.key();
  const struct {
    const char* name;
    TunnelStation* station;
    // A reference, so the proofs above must outlive the table.
    const core::CustodyCommitProof& proof;
  } cases[] = {
      {"forged commit", &target_, forged},
      {"release under another key", &target_, wrong_source_key},
      {"delivered to the source", &source_, good},
  };
  // Told through the link's own logger only (made first: a named logger copies the default
  // logger's sinks when it is made).
  testing::LogCapture link_log(requests::tunnel_logger(), "%v");
  testing::LogCapture default_log(spdlog::default_logger(), "%v");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source is paused since its release and the target since the case before; without this
    // reset the check for a pause would prove nothing.
    c.station->shared.paused->store(false);
    requests::handle_custody_commit(c.station->shared, c.proof);
    EXPECT_TRUE(c.station->paused());
    EXPECT_TRUE(c.station->shared.custody_proofs->map.empty());
    EXPECT_TRUE(c.station->sent().empty());
  }
  // The two proofs that fail verification give the first message. The good proof delivered to the
  // source gives the second, because it names the other Station as target.
  EXPECT_EQ(link_log.count("custody commit rejected"), 2u);
  EXPECT_EQ(link_log.count("custody commit names another target"), 1u);
  EXPECT_EQ(default_log.lines(), std::vector<std::string>{});
}

TEST_F(Custody, ActionsOutsideTheCommittedCustodyAreDenied) {
  const auto proof = handoff(offer_now());
  // A real commit hash from a handoff that is never committed here, so it is well formed and still
  // matches nothing stored.
  const auto other_commit = handoff(offer_now()).commit.commit_hash;
  const struct {
    const char* name;
    bool committed;
    std::function<void(core::BoundedActionIntent&, core::CustodyActionBinding&)> change;
  } cases[] = {
      {"no commit for the Passage", false, {}},
      {"another commit hash", true,
       [&](auto&, core::CustodyActionBinding& binding) {
         binding.handoff_commit_hash = other_commit;
       }},
      {"a later epoch", true,
       [](auto&, core::CustodyActionBinding& binding) { binding.epoch = core::CustodyEpoch(3); }},
      {"a step the offer did not allow", true,
       [](core::BoundedActionIntent& intent, auto&) { intent.step_id = core::StepId::new_v4(); }},
      {"issued before the commit", true,
       [](core::BoundedActionIntent& intent, auto&) { intent.issued_at_ms -= 10'000; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the stored proof lets each case decide for itself whether custody is committed; the
    // first case leaves the map empty.
    target_.shared.custody_proofs->map.clear();
    if (c.committed) requests::handle_custody_commit(target_.shared, proof);
    const auto envelope = custody_action(proof, c.change);
    const auto reply = only_message(send_action(envelope));
    ASSERT_TRUE(std::holds_alternative<core::ActionDenied>(reply));
    // All the cases get the same code and the same sentence, so the reply does not tell which
    // check failed.
    EXPECT_EQ(std::get<core::ActionDenied>(reply),
              (core::ActionDenied{requests::action_reference(envelope.action),
                                  "custody_authority_invalid",
                                  "The action does not match the Station's current Passage "
                                  "custody."}));
  }
  // A custody signature by another key is refused the same way.
  requests::handle_custody_commit(target_.shared, proof);
  auto forged = custody_action(proof);
  // Only the custody signature is replaced; the action inside keeps its own valid one, so the
  // refusal must come from the outer layer.
  forged.custody_signature = cf::service_signer().sign_detached(cf::service_key().key_id, "x");
  const auto reply = only_message(send_action(forged));
  ASSERT_TRUE(std::holds_alternative<core::ActionDenied>(reply));
  EXPECT_EQ(std::get<core::ActionDenied>(reply).reason_code, "custody_authority_invalid");
  // A denied action leaves the Station running, unlike an offer or commit that fails verification.
  EXPECT_FALSE(target_.paused());
}

TEST_F(Custody, AResultCannotBeBoundToAnEpochBeforeAnyHandoff) {
  const auto intent = cf::custody_intent();
  const auto body = cf::result_body_for(intent);
  // The result itself is properly signed by the Station, which leaves the binding as the reason
  // for refusal.
  const auto result =
      core::ActionResult::make(
          body, target_.identity->sign(core::ActionResult::signing_bytes_for(body).value()))
          .value();
  // Epoch 1 is where the first handoff starts from, and the lowest epoch a handoff leads to is 2.
  // No commit can stand behind this binding, so the call returns an error and no message.
  const auto message = requests::custody_result_message(
      target_.shared, result, core::CustodyActionBinding{core::CustodyEpoch(1), {}});
  EXPECT_FALSE(message);
}

}  // namespace
}  // namespace tarno::chat_runner
