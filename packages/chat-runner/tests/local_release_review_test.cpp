// Local release reviews end to end in process: an output retained by a "local_first" action,
// the service's signed review, the owner's decision through a scripted approval sink, the
// decision recorded in the capsule and the signed receipt the Station sends.

#include "chat_runner/station_requests/local_release_review.hpp"

#include <gtest/gtest.h>

#include "async_run.hpp"
#include "chat_runner/station_requests/review_tasks.hpp"
#include "core/crypto/verify_signature.hpp"
#include "local_data_fixture.hpp"
#include "station_requests_fixture.hpp"

namespace tarno::chat_runner {
namespace {

using core::LocalReleaseDecisionKind;
using policy::ReviewDecision;
using testing::boxed;
using testing::ScriptedApprovals;
using testing::TunnelStation;
using testing::value_of;
namespace requests = station_requests;

// Random for each run, yet shared by the Station, the retained outputs and the reviews, so they
// agree unless a test deliberately passes a different id.
const core::StationId kStation = core::StationId::new_v4();
const core::ChamberId kChamber = core::ChamberId::new_v4();
const core::Uuid kOwner = core::Uuid::new_v4();

// Holds one in-process Station and plays the other two parties: `retain` and `review_of` produce
// what the service would ask about, and the scripted approvals answer for the owner. Tests then
// inspect the signed receipt, the prompts shown and whether the Station paused.
class LocalReleaseReview : public ::testing::Test {
 protected:
  // The owner is a parameter so that a derived fixture can build a Station that has none.
  explicit LocalReleaseReview(std::optional<core::Uuid> owner = kOwner)
      : station_(kStation, {kChamber}, owner, approvals_) {}

  // A new output retained for release, made a second ago, by `station`.
  core::LocalReleaseDescriptor retain(const core::StationId& station = kStation) {
    local_data::LocalReleaseContext context;
    context.tool = "fs.read";
    context.station_id = station;
    context.contract_hash = core::ContentHash::digest(std::string_view("contract"));
    context.action_hash = core::ContentHash::digest(std::string_view("action"));
    context.output_limit = 1048576;
    context.required_capability = core::Capability::FilesystemRead;
    // Keeps the output in the Station's local store and gives back only a summary of it.
    // Backdating by one second lets a review issued at the creation time be already current, and
    // lets a short window be already over.
    auto made = station_.shared.local_data->transform_output(
        core::PassageId::new_v4(), core::ActionId::new_v4(), core::DataEgressMode::LocalFirst,
        output_, unix_time_ms() - 1'000, context);
    EXPECT_TRUE(made) << made.error().message;
    return *made->summary.release;
  }

  // The service's review of `descriptor`, open from `issued_at_ms` for `window_ms`.
  static core::LocalReleaseReviewEnvelope review_of(const core::LocalReleaseDescriptor& descriptor,
                                                    std::int64_t issued_at_ms,
                                                    std::int64_t window_ms = 300'000,
                                                    core::Uuid owner = kOwner) {
    // The hash and signature cover the complete body, so every field must be set before they are
    // computed. A test that wants a different owner or window passes it in here, since editing the
    // envelope afterwards would break the signature.
    core::LocalReleaseReviewBody body;
    body.review_id = core::Uuid::new_v4();
    body.descriptor = descriptor;
    body.requester = body.recipient = {core::ActorKind::User, core::Uuid::new_v4()};
    body.model_policy = "local-only:v1/strict@tarno_1.0";
    body.authorized_owner = {core::ActorKind::User, owner};
    body.issued_at_ms = issued_at_ms;
    body.expires_at_ms = issued_at_ms + window_ms;
    const auto hash = core::ContentHash::of_canonical(body).value();
    auto signature = testing::service_review_signature(
        core::LocalReleaseReviewEnvelope::kSigningDomain, body, hash);
    // The body is moved only now, after both the hash and the signature have read it.
    return {std::move(body), hash, std::move(signature)};
  }
  // Retains a fresh output on each call, so successive reviews never share a recorded decision.
  // Issued a second ago with a 300-second window, it has about 299 seconds left.
  core::LocalReleaseReviewEnvelope review_now() {
    const auto descriptor = retain();
    return review_of(descriptor, descriptor.created_at_ms);
  }

  // Runs the review on the calling thread and returns the message instead of sending it. An empty
  // result means that there is nothing to send.
  std::optional<core::StationUpMsgV2> process(const core::LocalReleaseReviewEnvelope& envelope,
                                              const runtime::CancellationToken& cancel = {}) {
    return requests::process_local_release_review(station_.shared, envelope, cancel);
  }

  // The receipt body of a sent receipt, after checking its signature.
  core::LocalReleaseReceiptBody receipt_of(const std::optional<core::StationUpMsgV2>& message) {
    // A non-fatal failure with an empty body, because the fatal assertions of the test library
    // cannot be used in a function that returns a value.
    if (!message) {
      ADD_FAILURE() << "nothing sent";
      return {};
    }
    const auto& receipt = boxed<core::SignedLocalReleaseReceipt>(*message);
    // The signed bytes are rebuilt from the receipt's own body, so a field changed after signing
    // would fail here. Every test that reads a receipt this way checks the signature as well.
    EXPECT_TRUE(core::verify_detached_signature(
        station_.key(), receipt.station_signature,
        core::SignedLocalReleaseReceipt::signing_bytes_for(receipt.receipt).value()));
    return receipt.receipt;
  }
  // Pairs the outcome with its reason, since one kind such as Failed covers several reasons and
  // comparing the kind alone would not tell them apart.
  static std::pair<LocalReleaseDecisionKind, std::string> decision(
      const core::LocalReleaseReceiptBody& receipt) {
    return {receipt.decision, receipt.reason_code};
  }

  // A mix of an e-mail address and a plain number. An approved receipt must return this value
  // exactly as it was before retention.
  json::Value output_ = value_of({{"text", "ann@example.com"}, {"count", 2}});
  // Must stay declared above the Station: members are initialised in declaration order, and the
  // Station's constructor takes this pointer.
  std::shared_ptr<ScriptedApprovals> approvals_ =
      std::make_shared<ScriptedApprovals>(ReviewDecision::Approved);
  TunnelStation station_;
};

TEST_F(LocalReleaseReview, AnApprovedReleaseCarriesTheOutputAndARepeatIsReSignedWithoutAsking) {
  const auto descriptor = retain();
  const auto envelope = review_of(descriptor, descriptor.created_at_ms);

  // Through the task the dispatch starts: the job on the blocking pool, the awaited send.
  testing::run_async(requests::run_local_release_review(station_.shared, station_.up(),
                                                        runtime::CancellationToken{}, envelope));
  const auto receipt = receipt_of(testing::only_message(station_.sent()));
  EXPECT_EQ(decision(receipt),
            std::pair(LocalReleaseDecisionKind::Approved, std::string("owner_approved")));
  // The Station supplies the original value from its own store; the review carried only the
  // descriptor.
  EXPECT_EQ(receipt.released_output, output_);
  EXPECT_EQ(receipt.review_id, envelope.review.review_id);
  EXPECT_EQ(receipt.descriptor, descriptor);
  EXPECT_FALSE(station_.paused());

  const auto shown = approvals_->releases();
  // The owner was prompted once. The check is fatal because the lines below index the entry.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].tool, "fs.read");
  EXPECT_EQ(shown[0].required_capability, core::Capability::FilesystemRead);
  EXPECT_EQ(shown[0].action_id, descriptor.action_id);
  EXPECT_EQ(shown[0].value_count, descriptor.value_count);
  // The owner's deadline is the review's signed expiry, not a separate time-out.
  EXPECT_EQ(shown[0].deadline_ms, envelope.review.expires_at_ms);
  EXPECT_EQ(shown[0].categories,
            (std::vector<std::pair<std::string, std::uint64_t>>(descriptor.category_counts.begin(),
                                                                descriptor.category_counts.end())));
  EXPECT_EQ(shown[0].requester, envelope.review.requester);

  // Asked again, even with the owner now refusing: the recorded decision, signed again.
  approvals_->decision = ReviewDecision::Denied;
  // Whole receipt bodies are compared, so the repeat must also keep the original decision and
  // output. Signatures are left out of the comparison because `receipt_of` returns the body alone.
  EXPECT_EQ(receipt_of(process(envelope)), receipt);
  EXPECT_EQ(approvals_->releases().size(), 1u);
}

TEST_F(LocalReleaseReview, ADeclinedReleaseKeepsTheOutput) {
  approvals_->decision = ReviewDecision::Denied;
  const auto envelope = review_now();
  testing::run_async(requests::run_local_release_review(station_.shared, station_.up(),
                                                        runtime::CancellationToken{}, envelope));
  const auto receipt = receipt_of(testing::only_message(station_.sent()));
  EXPECT_EQ(decision(receipt),
            std::pair(LocalReleaseDecisionKind::Denied, std::string("owner_denied")));
  EXPECT_FALSE(receipt.released_output);
  // The salt is withheld together with the output; neither appears in a refusal.
  EXPECT_FALSE(receipt.commitment_salt);
  EXPECT_FALSE(station_.paused());
}

TEST_F(LocalReleaseReview, EveryOtherOwnerAnswerIsRecorded) {
  const struct {
    ReviewDecision decision;
    LocalReleaseDecisionKind kind;
    const char* reason;
  } cases[] = {
      {ReviewDecision::CannotReview, LocalReleaseDecisionKind::Failed,
       "native_local_release_unsupported"},
      {ReviewDecision::DeadlinePassed, LocalReleaseDecisionKind::Expired,
       "local_release_review_expired"},
      {ReviewDecision::Closed, LocalReleaseDecisionKind::Failed, "native_local_release_closed"},
      {ReviewDecision::BindingMismatch, LocalReleaseDecisionKind::Failed,
       "native_local_release_binding_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    approvals_->decision = c.decision;
    // Each case needs its own output, because a release that already has a decision would be
    // answered from the record and the new scripted answer would never be asked for.
    const auto envelope = review_now();
    const auto receipt = receipt_of(process(envelope));
    EXPECT_EQ(decision(receipt), std::pair(c.kind, std::string(c.reason)));
    // The owner's review timed out before the deadline by this clock: dated at the deadline,
    // the only time from which the capsule records an expiry.
    if (c.decision == ReviewDecision::DeadlinePassed) {
      EXPECT_EQ(receipt.decided_at_ms, envelope.review.expires_at_ms);
    }
    // Recorded: a repeat gets the same answer from the capsule.
    EXPECT_EQ(receipt_of(process(envelope)), receipt);
  }
  // Four cases are processed twice each, yet there are four prompts: no repeat reached the owner.
  EXPECT_EQ(approvals_->releases().size(), std::size(cases));
  EXPECT_FALSE(station_.paused());
}

TEST_F(LocalReleaseReview, AHeadlessStationRefusesEveryRelease) {
  // Built without the approvals argument, so there is nobody to ask. It has its own local store,
  // which is why the output is retained here directly and not through `retain`, which uses the
  // fixture's Station.
  TunnelStation headless(kStation, {kChamber}, kOwner);
  local_data::LocalReleaseContext context;
  context.tool = "fs.read";
  context.station_id = kStation;
  context.output_limit = 1048576;
  const auto made = headless.shared.local_data->transform_output(
      core::PassageId::new_v4(), core::ActionId::new_v4(), core::DataEgressMode::LocalFirst,
      output_, unix_time_ms() - 1'000, context);
  ASSERT_TRUE(made) << made.error().message;
  const auto envelope = review_of(*made->summary.release, made->summary.release->created_at_ms);
  const auto answer = requests::process_local_release_review(headless.shared, envelope, {});
  // Fatal because the next line dereferences the answer. The reason expected there is the same one
  // given when a prompt cannot review releases.
  ASSERT_TRUE(answer);
  EXPECT_EQ(boxed<core::SignedLocalReleaseReceipt>(*answer).receipt.reason_code,
            "native_local_release_unsupported");
}

TEST_F(LocalReleaseReview, AReviewThatExpiresWhileTheOwnerLooksExpiresEvenWhenApproved) {
  const auto descriptor = retain();
  // The window is chosen so that the expiry falls 1.5 s from now whatever the creation time. With
  // creation at 9,000 and the clock at 10,000 the window is 2,500 and the expiry 11,500. That
  // leaves time to reach the owner before the deadline.
  const auto envelope = review_of(descriptor, descriptor.created_at_ms,
                                  unix_time_ms() + 1'500 - descriptor.created_at_ms);
  // Holds the prompt open until the deadline, after which the script still answers Approved. The
  // deadline must therefore be checked again after the owner's answer, not only before the
  // question.
  approvals_->while_deciding = [&] { testing::sleep_until_ms(envelope.review.expires_at_ms); };
  const auto receipt = receipt_of(process(envelope));
  // The reason differs from the one for a review already expired on arrival, so the receipt shows
  // at which point time ran out.
  EXPECT_EQ(decision(receipt),
            std::pair(LocalReleaseDecisionKind::Expired,
                      std::string("local_release_review_expired_before_decision")));
  EXPECT_FALSE(receipt.released_output);
  EXPECT_EQ(approvals_->releases().size(), 1u);
}

TEST_F(LocalReleaseReview, ReviewsAnsweredWithoutAskingTheOwner) {
  runtime::CancellationToken cancelled;
  cancelled.cancel();
  // Takes the signature of a second, genuine review. It is well formed but covers a different
  // body, so only real verification can reject it.
  const auto forged = [&] {
    auto envelope = review_now();
    envelope.cloud_signature = review_now().cloud_signature;
    return envelope;
  }();
  // Retained in this Station's store but under another Station's id, so the release is found and
  // the binding is what fails.
  const auto elsewhere = retain(core::StationId::new_v4());
  const auto owned = retain();
  const auto future = retain();
  const auto past = retain();

  // A failed signature or binding pauses the Station; a review at the wrong time or a cancelled
  // session does not. With a failed signature no receipt is sent at all, while the other cases are
  // answered with a signed refusal. The expired case has a 1 ms window on an output created a
  // second ago.
  const struct {
    const char* name;
    core::LocalReleaseReviewEnvelope envelope;
    runtime::CancellationToken cancel;
    std::optional<std::pair<LocalReleaseDecisionKind, std::string>> answer;  // none: not sent
    bool pauses;
  } cases[] = {
      {"service signature fails", forged, {}, std::nullopt, true},
      {"another Station's release",
       review_of(elsewhere, elsewhere.created_at_ms),
       {},
       std::pair(LocalReleaseDecisionKind::Failed, std::string("local_release_binding_failed")),
       true},
      {"another owner",
       review_of(owned, owned.created_at_ms, 300'000, core::Uuid::new_v4()),
       {},
       std::pair(LocalReleaseDecisionKind::Failed, std::string("local_release_binding_failed")),
       true},
      {"issued in the future",
       review_of(future, unix_time_ms() + 60'000, 1'000),
       {},
       std::pair(LocalReleaseDecisionKind::Failed, std::string("local_release_review_not_current")),
       false},
      {"expired before the owner was asked",
       review_of(past, past.created_at_ms, 1),
       {},
       std::pair(LocalReleaseDecisionKind::Expired, std::string("local_release_review_expired")),
       false},
      {"session cancelled", review_now(), cancelled,
       std::pair(LocalReleaseDecisionKind::Failed, std::string("local_release_session_cancelled")),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pause flag persists between calls, so it is cleared to let each case show its own
    // effect.
    station_.shared.paused->store(false);
    const auto answer = process(c.envelope, c.cancel);
    if (c.answer) {
      EXPECT_EQ(decision(receipt_of(answer)), *c.answer);
    } else {
      EXPECT_FALSE(answer);
    }
    EXPECT_EQ(station_.paused(), c.pauses);
  }
  EXPECT_TRUE(approvals_->releases().empty());

  // A refusal built from the review alone is not recorded: the release stays undecided.
  EXPECT_EQ(
      station_.shared.local_data->replay_release(review_of(future, future.created_at_ms)).value(),
      std::nullopt);
}

// The reviews still name `kOwner`, but this Station has no owner to compare it with.
class OwnerlessLocalReleaseReview : public LocalReleaseReview {
 protected:
  OwnerlessLocalReleaseReview() : LocalReleaseReview(std::nullopt) {}
};

// Having no owner is treated differently from having the wrong one: both are refused as Failed,
// but only the mismatch pauses the Station.
TEST_F(OwnerlessLocalReleaseReview, IsRefusedWithoutPausing) {
  const auto receipt = receipt_of(process(review_now()));
  EXPECT_EQ(decision(receipt), std::pair(LocalReleaseDecisionKind::Failed,
                                         std::string("local_owner_mapping_missing")));
  EXPECT_FALSE(station_.paused());
  EXPECT_TRUE(approvals_->releases().empty());
}

// The decision is recorded at the instant it was judged in time by, not at a later reading of
// the clock that may have crossed the deadline in between.
TEST_F(LocalReleaseReview, ADecisionIsRecordedAtTheTimeItWasJudgedBy) {
  const auto descriptor = retain();
  // Created about 1,000 ms ago and open for 200 ms, so the deadline normally lies some 800 ms in
  // the past already. The wait below guarantees it on any schedule.
  const auto envelope = review_of(descriptor, descriptor.created_at_ms, 200);
  testing::sleep_until_ms(envelope.review.expires_at_ms + 1);
  // Calls the recording step directly with a decision time 1 ms before the deadline, while the
  // clock is past it. If this step read the clock again, the approval would count as late.
  const auto receipt = receipt_of(
      requests::resolve_local_release(station_.shared, envelope, LocalReleaseDecisionKind::Approved,
                                      "owner_approved", envelope.review.expires_at_ms - 1));
  EXPECT_EQ(decision(receipt),
            std::pair(LocalReleaseDecisionKind::Approved, std::string("owner_approved")));
  // The receipt must carry the time passed in, which ties the recorded date to the instant used
  // for the deadline check.
  EXPECT_EQ(receipt.decided_at_ms, envelope.review.expires_at_ms - 1);
}

}  // namespace
}  // namespace tarno::chat_runner
