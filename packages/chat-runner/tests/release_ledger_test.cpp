// Recording the owner's decision on a retained output, once, and answering its review again.

#include <gtest/gtest.h>

#include "local_data_fixture.hpp"

namespace tarno::chat_runner {
namespace {

using core::LocalReleaseDecisionKind;
using testing::CapsuleTest;
using testing::value_of;

// Starts each test with an open capsule that has retained one output and holds no decision on it.
// The reviews built here refer to that output through descriptor_, so they match it until a test
// changes the descriptor.
class LedgerTest : public CapsuleTest {
 protected:
  // Also called from inside a test to get another undecided release. Each call replaces both the
  // capsule and the descriptor, so a review built before the call still names the earlier release.
  void SetUp() override {
    capsule_ = open();
    auto made = capsule_->transform_output(passage_, action_, core::DataEgressMode::LocalFirst,
                                           value_of({{"text", "ann@example.com"}}), now_ms_,
                                           release_context());
    ASSERT_TRUE(made) << made.error().message;
    descriptor_ = *made->summary.release;
  }

  // Each call makes a new review id, while the hash depends on the seed alone. The window runs
  // from now_ms_ + 10 to now_ms_ + 1000, so a decision at now_ms_ + 20 falls inside it. A test
  // that needs the same review twice must keep the envelope.
  core::LocalReleaseReviewEnvelope review(std::string_view hash_seed = "review") const {
    core::LocalReleaseReviewEnvelope envelope;
    envelope.review.review_id = core::Uuid::new_v4();
    envelope.review.descriptor = descriptor_;
    envelope.review.issued_at_ms = now_ms_ + 10;
    envelope.review.expires_at_ms = now_ms_ + 1000;
    envelope.review_hash = core::ContentHash::digest(hash_seed);
    return envelope;
  }

  std::unique_ptr<local_data::LocalDataCapsule> capsule_;
  core::LocalReleaseDescriptor descriptor_;
};

// The window includes its start and excludes its end. With expiry at now_ms_ + 1000, an approval
// at that moment is refused and an expiry accepted; one millisecond earlier a denial is accepted
// and an expiry refused. A failure may be recorded from the moment of issue.
TEST_F(LedgerTest, DecisionWindows) {
  // Used only for its times. The loop builds a new review for each case, and the table fits those
  // as long as now_ms_ stays the same.
  const auto envelope = review();
  const auto issued = envelope.review.issued_at_ms;
  const auto expires = envelope.review.expires_at_ms;
  const struct {
    LocalReleaseDecisionKind kind;
    std::int64_t at;
    bool accepted;
  } cases[] = {
      {LocalReleaseDecisionKind::Approved, expires, false},
      {LocalReleaseDecisionKind::Approved, issued - 1, false},
      {LocalReleaseDecisionKind::Denied, expires - 1, true},
      {LocalReleaseDecisionKind::Expired, expires - 1, false},
      {LocalReleaseDecisionKind::Expired, expires, true},
      {LocalReleaseDecisionKind::Failed, issued - 1, false},
      {LocalReleaseDecisionKind::Failed, issued, true},
      {LocalReleaseDecisionKind::EffectUnknown, issued - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    SCOPED_TRACE(c.at);
    // A fresh release each time, so that an accepted decision does not decide the next case.
    SetUp();
    // The review is built after SetUp so that it carries the new descriptor.
    auto resolved = capsule_->resolve_release(review(), c.kind, "owner_decided", c.at);
    if (c.accepted) {
      EXPECT_TRUE(resolved) << resolved.error().message;
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().message, "local release decision is outside the exact review window");
    }
  }
}

TEST_F(LedgerTest, TheFirstDecisionWinsAndSurvivesARestart) {
  const auto envelope = review();
  // No decision yet is a successful answer holding nothing, not an error.
  EXPECT_EQ(capsule_->replay_release(envelope).value(), std::nullopt);
  auto consent = capsule_->release_consent_intent(descriptor_);
  ASSERT_TRUE(consent) << consent.error().message;
  EXPECT_EQ(consent->tool, "fs.read");
  EXPECT_EQ(consent->required_capability, core::Capability::FilesystemRead);

  auto approved = capsule_->resolve_release(envelope, LocalReleaseDecisionKind::Approved,
                                            "owner_approved", now_ms_ + 20);
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ(approved->decision, LocalReleaseDecisionKind::Approved);
  ASSERT_TRUE(approved->released_output);
  EXPECT_EQ(approved->released_output->tree().at("text"), "ann@example.com");
  EXPECT_TRUE(approved->commitment_salt);

  // The same review again, now saying denied: the approval recorded first comes back.
  auto again = capsule_->resolve_release(envelope, LocalReleaseDecisionKind::Denied, "late",
                                         now_ms_ + 30);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *approved);

  // The first capsule is closed before the second opens, so the replayed approval has to come from
  // what was stored on disk.
  capsule_.reset();
  auto reopened = open();
  auto replayed = reopened->replay_release(envelope);
  ASSERT_TRUE(replayed) << replayed.error().message;
  ASSERT_TRUE(*replayed);
  EXPECT_EQ(**replayed, *approved);

  // Same output, but another review id and hash. The recorded approval is not handed to it: both
  // replaying and deciding are errors.
  const auto other = review("another review");
  EXPECT_EQ(reopened->replay_release(other).error().message,
            "local release was already decided for another review");
  EXPECT_EQ(reopened->resolve_release(other, LocalReleaseDecisionKind::Denied, "x", now_ms_ + 20)
                .error()
                .message,
            "local release was already decided for another review");
}

// The denial itself succeeds, but its result carries neither the output nor the hash and salt that
// belong to a release.
TEST_F(LedgerTest, ADenialRevealsNothing) {
  auto denied = capsule_->resolve_release(review(), LocalReleaseDecisionKind::Denied,
                                          "owner_denied", now_ms_ + 20);
  ASSERT_TRUE(denied) << denied.error().message;
  EXPECT_FALSE(denied->released_output);
  EXPECT_FALSE(denied->released_output_hash);
  EXPECT_FALSE(denied->commitment_salt);
}

TEST_F(LedgerTest, ReviewsThatDoNotMatchTheRetainedOutput) {
  auto changed = review();
  // The handle is still known, so the changed count is reported as a mismatch rather than as a
  // missing release.
  changed.review.descriptor.value_count += 1;
  EXPECT_EQ(capsule_->replay_release(changed).error().message,
            "local release review does not match retained output");
  EXPECT_EQ(capsule_->release_consent_intent(changed.review.descriptor).error().message,
            "local release review does not match retained output");

  auto unknown = review();
  unknown.review.descriptor.handle = "lr_unknown";
  // For an unknown handle a replay just finds no decision, while asking for consent or deciding
  // needs the retained output and fails.
  EXPECT_EQ(capsule_->replay_release(unknown).value(), std::nullopt);
  EXPECT_EQ(capsule_->release_consent_intent(unknown.review.descriptor).error().message,
            "local release handle is unavailable");
  EXPECT_EQ(capsule_->resolve_release(unknown, LocalReleaseDecisionKind::Denied, "x", now_ms_ + 20)
                .error()
                .message,
            "local release handle is unavailable");
}

TEST_F(LedgerTest, ABlankToolCannotBeConsentedTo) {
  auto context = release_context();
  context.tool = "  ";
  // The output is retained even with a blank tool name; the refusal comes later, when the consent
  // intent is built from it.
  auto made = capsule_->transform_output(passage_, action_, core::DataEgressMode::LocalFirst,
                                         value_of(1), now_ms_, context);
  ASSERT_TRUE(made);
  EXPECT_EQ(capsule_->release_consent_intent(*made->summary.release).error().message,
            "local release action identity is unavailable");
}

TEST_F(LedgerTest, AFailedWriteLeavesTheReleaseUndecided) {
  // The state folder is swapped for a link to itself under the open capsule. Its contents stay
  // reachable by the same path, yet the next write must fail.
  std::filesystem::rename(dir_ / "state", dir_ / "real-state");
  std::filesystem::create_directory_symlink(dir_ / "real-state", dir_ / "state");
  const auto envelope = review();
  // The time lies inside the review window, so the decision is not refused for being early or
  // late.
  ASSERT_FALSE(capsule_->resolve_release(envelope, LocalReleaseDecisionKind::Approved, "ok",
                                         now_ms_ + 20));
  // After a failed write the capsule stops answering, even for a replay, until it is opened anew.
  EXPECT_EQ(capsule_->replay_release(envelope).error().message,
            "Station local data capsule requires a restart after a persistence failure");
  // Removes the link alone and not the folder it points to. It has to go first, since a directory
  // cannot be renamed onto a link.
  std::filesystem::remove(dir_ / "state");
  std::filesystem::rename(dir_ / "real-state", dir_ / "state");
  auto reopened = open();
  // The failed approval left no trace: the reopened capsule finds the review undecided.
  EXPECT_EQ(reopened->replay_release(envelope).value(), std::nullopt);
}

}  // namespace
}  // namespace tarno::chat_runner
