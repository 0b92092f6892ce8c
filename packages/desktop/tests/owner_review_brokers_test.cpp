// The owner review brokers with real threads: a review call blocks on one thread while the test
// decides, closes or cancels from another. Deadlines are far away unless a test moves the
// injected clock past them; nothing here asserts how long anything takes.

#include "desktop/recovery_review/owner_review_brokers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "desktop/recovery_review/review_session.hpp"

namespace tarno::desktop::recovery_review {
namespace owner_review_brokers_test {

using Decision = OwnerReviewDecision;
using namespace std::chrono_literals;

// The injected clock stands still here until a test stores another value, so a deadline such as
// start_ms + 50 does not pass by that clock through real time going by.
constexpr std::int64_t start_ms = 1'800'000'000'000;
constexpr std::int64_t ten_minutes = 600'000;

// Waits (without a time limit that a slow machine could miss) until `ready` holds.
bool eventually(const std::function<bool()>& ready) {
  // Gives up with false after 60 seconds, so a condition that never holds fails the caller's
  // assertion instead of looping forever.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Draws new random ids on every call, so two calls give two distinct reviews. A test that needs
// the same review again must copy the result.
LocalRecoveryReview recovery_review(std::int64_t deadline_ms) {
  LocalRecoveryReview r;
  r.review_id = core::Uuid::new_v4();
  r.station_id = core::StationId::new_v4();
  r.passage_id = core::PassageId::new_v4();
  r.target_count = 2;
  r.deadline_ms = deadline_ms;
  r.operation = "restore";
  return r;
}

// The two hashes and the required capability keep their defaults. Two categories and one artifact
// are filled in because the mismatch test edits categories[1] and artifacts[0]; the value count of
// 3 is the 2 emails plus the 1 person name.
LocalReleaseReview release_review(std::int64_t deadline_ms) {
  LocalReleaseReview r;
  r.review_id = core::Uuid::new_v4();
  r.station_id = core::StationId::new_v4();
  r.passage_id = core::PassageId::new_v4();
  r.action_id = core::ActionId::new_v4();
  r.model_policy = "local_only";
  r.tool = "filesystem.read";
  r.categories = {{"email", 2}, {"person_name", 1}};
  r.artifacts = {{"report.csv", "text/csv", 512}};
  r.value_count = 3;
  r.output_bytes = 2048;
  r.deadline_ms = deadline_ms;
  r.requester = {core::ActorKind::User, core::Uuid::new_v4()};
  r.recipient = {core::ActorKind::User, core::Uuid::new_v4()};
  return r;
}

// The usual order in a test is begin_session, a blocking call started with one of the async
// helpers, a wait until it is pending, and then the decision, close or cancel. Without the wait,
// the test's action could run before the other thread has registered its review.
class BrokerTest : public ::testing::Test {
 protected:
  void TearDown() override { close_session(brokers); }

  // Launches on its own thread explicitly: a deferred task would not start until get(), and the
  // wait for it to become pending would fail. The review is captured by value, so the caller may
  // edit its own copy meanwhile; copies of the `withdrawn` token still share their state, which
  // the withdrawal test relies on.
  std::future<Decision> recover_async(const LocalRecoveryReview& review) {
    return std::async(std::launch::async,
                      [this, review] { return brokers.recovery->review_recovery(review); });
  }
  // Releases are asked for through the recovery broker too, while their pending list, revision and
  // decisions are reached through `brokers.releases`.
  std::future<Decision> release_async(const LocalReleaseReview& review) {
    return std::async(std::launch::async,
                      [this, review] { return brokers.recovery->review_local_release(review); });
  }
  bool recovery_pending(std::size_t n) {
    return eventually([&] { return brokers.recovery->snapshot().size() == n; });
  }
  bool releases_pending(std::size_t n) {
    return eventually([&] { return brokers.releases->snapshot().size() == n; });
  }

  // Atomic because broker threads read the time while a test stores a new one. Declared before
  // `brokers`, whose initializer copies this pointer; members are initialized in declaration
  // order.
  std::shared_ptr<std::atomic<std::int64_t>> now =
      std::make_shared<std::atomic<std::int64_t>>(start_ms);
  // The clock function holds its own reference to the shared time instead of capturing the
  // fixture.
  ReviewBrokers brokers = make_review_brokers([now = now] { return now->load(); });
  std::int64_t later = start_ms + ten_minutes;
};

TEST_F(BrokerTest, AReviewAtOrPastItsDeadlineTimesOutAtOnceAndStoresNothing) {
  begin_session(brokers);
  // Read after begin_session, which publishes a revision itself and would otherwise spoil the
  // comparison below.
  const auto recovery_before = brokers.recovery->revision();
  const auto release_before = brokers.releases->revision();
  // A deadline equal to the current time already counts as passed. The smallest 64-bit value also
  // checks the arithmetic: subtracting the current time from it would overflow. The calls run on
  // the test's own thread, since they must return without waiting.
  for (std::int64_t deadline :
       {start_ms, start_ms - 1, std::int64_t{0}, std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(deadline);
    EXPECT_EQ(brokers.recovery->review_recovery(recovery_review(deadline)),
              Decision::DeadlinePassed);
    EXPECT_EQ(brokers.recovery->review_local_release(release_review(deadline)),
              Decision::DeadlinePassed);
  }
  EXPECT_EQ(brokers.recovery->revision(), recovery_before);
  EXPECT_EQ(brokers.releases->revision(), release_before);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());
  EXPECT_TRUE(brokers.releases->snapshot().empty());
}

// Covers both closed states, a session that was not opened yet and one opened and closed again.
// The deadline is ten minutes ahead, so the answer cannot come from a timeout.
TEST_F(BrokerTest, WithoutAnOpenSessionAReviewIsClosedAtOnce) {
  EXPECT_EQ(brokers.recovery->review_recovery(recovery_review(later)), Decision::Closed);
  EXPECT_EQ(brokers.recovery->review_local_release(release_review(later)), Decision::Closed);
  begin_session(brokers);
  close_session(brokers);
  EXPECT_EQ(brokers.recovery->review_recovery(recovery_review(later)), Decision::Closed);
  EXPECT_EQ(brokers.recovery->review_local_release(release_review(later)), Decision::Closed);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());
  EXPECT_TRUE(brokers.releases->snapshot().empty());
}

TEST_F(BrokerTest, TheOwnersDecisionReachesEveryCallWaitingOnTheReview) {
  begin_session(brokers);
  for (Decision decision : {Decision::Approved, Decision::Denied}) {
    const auto recovery = recovery_review(later);
    auto first = recover_async(recovery);
    ASSERT_TRUE(recovery_pending(1));
    // No wait follows this call. Should it arrive after the decision, it gets the recorded answer,
    // so either order of the threads must give the same result. The release pair below works the
    // same way.
    auto second = recover_async(recovery);
    const auto release = release_review(later);
    auto release_first = release_async(release);
    ASSERT_TRUE(releases_pending(1));
    auto release_second = release_async(release);

    brokers.recovery->decide(recovery.review_id, decision);
    brokers.releases->decide(release.review_id, decision);
    EXPECT_EQ(first.get(), decision);
    EXPECT_EQ(second.get(), decision);
    EXPECT_EQ(release_first.get(), decision);
    EXPECT_EQ(release_second.get(), decision);
    EXPECT_TRUE(brokers.recovery->snapshot().empty());
    EXPECT_TRUE(brokers.releases->snapshot().empty());
  }
}

TEST_F(BrokerTest, AnAnsweredReviewSentAgainGetsTheSameAnswerWithoutBeingShown) {
  begin_session(brokers);
  const auto recovery = recovery_review(later);
  auto call = recover_async(recovery);
  ASSERT_TRUE(recovery_pending(1));
  brokers.recovery->decide(recovery.review_id, Decision::Approved);
  ASSERT_EQ(call.get(), Decision::Approved);
  // A later decision changes nothing.
  brokers.recovery->decide(recovery.review_id, Decision::Denied);
  // Read after the second decide, so the comparison below covers just the repeated call: it is
  // answered from the record and publishes nothing. Were it taken as a new review, it would block
  // this thread.
  const auto revision = brokers.recovery->revision();
  EXPECT_EQ(brokers.recovery->review_recovery(recovery), Decision::Approved);
  EXPECT_EQ(brokers.recovery->revision(), revision);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());
}

TEST_F(BrokerTest, ARecoveryReviewWithTheSameIdButOtherContentIsABindingMismatch) {
  begin_session(brokers);
  const auto shown = recovery_review(later);
  auto call = recover_async(shown);
  ASSERT_TRUE(recovery_pending(1));
  const std::vector<std::function<void(LocalRecoveryReview&)>> changes{
      [](auto& r) { r.station_id = core::StationId::new_v4(); },
      [](auto& r) { r.passage_id = core::PassageId::new_v4(); },
      [](auto& r) { r.target_count = 3; },
      [](auto& r) { r.deadline_ms += 1; },
      [](auto& r) { r.operation = "compensate"; },
  };
  // Each round edits a fresh copy of the shown review, so exactly one field differs. The changed
  // review is refused at once while the original call keeps waiting on its own thread.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    auto changed = shown;
    changes[i](changed);
    EXPECT_EQ(brokers.recovery->review_recovery(changed), Decision::BindingMismatch);
  }
  const auto pending = brokers.recovery->snapshot();
  ASSERT_EQ(pending.size(), 1U);
  // Still the original 2, not the 3 from the changed copy: a refused review does not overwrite
  // what the owner is looking at.
  EXPECT_EQ(pending[0].target_count, 2U);
  brokers.recovery->decide(shown.review_id, Decision::Denied);
  EXPECT_EQ(call.get(), Decision::Denied);
}

TEST_F(BrokerTest, ALocalReleaseWithTheSameIdButAnyFieldChangedIsABindingMismatch) {
  begin_session(brokers);
  const auto shown = release_review(later);
  auto call = release_async(shown);
  ASSERT_TRUE(releases_pending(1));
  // The binding reaches into nested data: a category count going from 1 to 2, a category dropped,
  // or an artifact growing from 512 to 513 bytes must each be noticed, even though the totals stay
  // as they were.
  const std::vector<std::function<void(LocalReleaseReview&)>> changes{
      [](auto& r) { r.station_id = core::StationId::new_v4(); },
      [](auto& r) { r.passage_id = core::PassageId::new_v4(); },
      [](auto& r) { r.action_id = core::ActionId::new_v4(); },
      [](auto& r) { r.action_hash = core::ContentHash::digest("other"); },
      [](auto& r) { r.contract_hash = core::ContentHash::digest("other"); },
      [](auto& r) { r.model_policy = "standard"; },
      [](auto& r) { r.tool = "filesystem.write"; },
      [](auto& r) { r.required_capability = core::Capability::FilesystemWrite; },
      [](auto& r) { r.categories[1].second = 2; },
      [](auto& r) { r.categories.pop_back(); },
      [](auto& r) { r.artifacts[0].media_type.clear(); },
      [](auto& r) { r.artifacts[0].size_bytes = 513; },
      [](auto& r) {
        // An added entry has to count as well as an edited one, so comparing just the artifacts
        // both sides have in common would not be enough.
        r.artifacts.push_back({"more", "", 1});
      },
      [](auto& r) { r.value_count = 4; },
      [](auto& r) { r.output_bytes = 2049; },
      [](auto& r) { r.deadline_ms += 1; },
      [](auto& r) { r.requester.kind = core::ActorKind::Station; },
      [](auto& r) { r.recipient.id = core::Uuid::new_v4(); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    auto changed = shown;
    changes[i](changed);
    EXPECT_EQ(brokers.recovery->review_local_release(changed), Decision::BindingMismatch);
  }
  // The refused copies neither replaced nor closed the shown review, so the owner can still decide
  // it and the waiting call gets that decision.
  ASSERT_EQ(brokers.releases->snapshot().size(), 1U);
  brokers.releases->decide(shown.review_id, Decision::Approved);
  EXPECT_EQ(call.get(), Decision::Approved);
}

TEST_F(BrokerTest, CloseSessionReleasesAWaitingCallAndKeepsTheReviewRefused) {
  begin_session(brokers);
  const auto recovery = recovery_review(later);
  const auto release = release_review(later);
  auto recovery_call = recover_async(recovery);
  auto release_call = release_async(release);
  ASSERT_TRUE(recovery_pending(1));
  ASSERT_TRUE(releases_pending(1));
  // The baselines are read once both reviews are pending. Taken earlier, they would miss the
  // revision published when a review is added, and the check for exactly one more would fail.
  const auto recovery_before = brokers.recovery->revision();
  const auto release_before = brokers.releases->revision();

  close_session(brokers);
  EXPECT_EQ(recovery_call.get(), Decision::Closed);
  EXPECT_EQ(release_call.get(), Decision::Closed);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());
  EXPECT_TRUE(brokers.releases->snapshot().empty());
  // Closing the session publishes once per broker here, with one review pending in each.
  EXPECT_EQ(brokers.recovery->revision(), recovery_before + 1);
  EXPECT_EQ(brokers.releases->revision(), release_before + 1);

  // A review of the earlier session never comes back, also in a new one.
  begin_session(brokers);
  EXPECT_EQ(brokers.recovery->review_recovery(recovery), Decision::Closed);
  EXPECT_EQ(brokers.recovery->review_local_release(release), Decision::Closed);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());
}

TEST_F(BrokerTest, CancelPendingKeepsTheSessionOpenForNewReviews) {
  begin_session(brokers);
  const auto first = recovery_review(later);
  auto first_call = recover_async(first);
  auto release_call = release_async(release_review(later));
  ASSERT_TRUE(recovery_pending(1));
  ASSERT_TRUE(releases_pending(1));

  // Unlike close_session, this ends the reviews now pending but leaves the session open. The
  // cancelled id stays refused, while a review with a new id is accepted without another
  // begin_session.
  cancel_pending(brokers);
  EXPECT_EQ(first_call.get(), Decision::Closed);
  EXPECT_EQ(release_call.get(), Decision::Closed);
  EXPECT_EQ(brokers.recovery->review_recovery(first), Decision::Closed);

  const auto next = recovery_review(later);
  auto next_call = recover_async(next);
  ASSERT_TRUE(recovery_pending(1));
  // The cancelled review is no longer in the snapshot, so the single entry at index 0 must be the
  // new one.
  EXPECT_EQ(brokers.recovery->snapshot()[0].review_id, next.review_id);
  brokers.recovery->decide(next.review_id, Decision::Approved);
  EXPECT_EQ(next_call.get(), Decision::Approved);
}

// Withdrawal comes from the review's own token, not from the owner or the session. It also differs
// from a cancel in what it leaves behind: the id is not refused for good, and the same review can
// be asked again.
TEST_F(BrokerTest, AReviewTheStationWithdrawsIsClosedAndCanBeAskedAgain) {
  begin_session(brokers);
  auto recovery = recovery_review(later);
  auto release = release_review(later);
  auto recovery_call = recover_async(recovery);
  auto release_call = release_async(release);
  ASSERT_TRUE(recovery_pending(1));
  ASSERT_TRUE(releases_pending(1));

  // The connection the reviews came on ended.
  recovery.withdrawn.cancel();
  release.withdrawn.cancel();
  EXPECT_EQ(recovery_call.get(), Decision::Closed);
  EXPECT_EQ(release_call.get(), Decision::Closed);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());
  EXPECT_TRUE(brokers.releases->snapshot().empty());
  // Each broker counts its withdrawals separately, and ending one waiting call adds one.
  EXPECT_EQ(brokers.recovery->withdrawn(), 1u);
  EXPECT_EQ(brokers.releases->withdrawn(), 1u);

  // Withdrawn before it is asked: closed at once, never shown.
  EXPECT_EQ(brokers.recovery->review_recovery(recovery), Decision::Closed);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());

  // The same review asked again on a new connection is shown again and decided.
  recovery.withdrawn = runtime::CancellationToken();
  // Just the token was replaced. The review is accepted under its old id, so the token is not part
  // of the content that is compared for a binding mismatch.
  auto again = recover_async(recovery);
  ASSERT_TRUE(recovery_pending(1));
  brokers.recovery->decide(recovery.review_id, Decision::Approved);
  EXPECT_EQ(again.get(), Decision::Approved);
}

TEST_F(BrokerTest, ApprovingARecoveryReviewAtItsDeadlineRecordsATimeOut) {
  begin_session(brokers);
  const auto review = recovery_review(start_ms + 50);
  auto call = recover_async(review);
  ASSERT_TRUE(recovery_pending(1));
  // The clock is moved before the decision and lands exactly on the deadline, 50 ms after the
  // start. That instant is already too late, so the approval must not come through.
  now->store(start_ms + 50);
  brokers.recovery->decide(review.review_id, Decision::Approved);
  EXPECT_EQ(call.get(), Decision::DeadlinePassed);
  EXPECT_TRUE(brokers.recovery->snapshot().empty());
}

TEST_F(BrokerTest, ApprovingALocalReleaseAtItsDeadlineHasNoEffectAndTheCallTimesOut) {
  begin_session(brokers);
  const auto review = release_review(start_ms + 50);
  auto call = release_async(review);
  ASSERT_TRUE(releases_pending(1));
  now->store(start_ms + 50);
  brokers.releases->decide(review.review_id, Decision::Approved);
  // The waiting call marks it timed out itself when its wait ends.
  EXPECT_EQ(call.get(), Decision::DeadlinePassed);
  EXPECT_TRUE(brokers.releases->snapshot().empty());
  // Turns the clock back to 50 ms before the deadline. A fresh deadline check would now let the
  // review wait, so the timeout returned next can only come from the recorded outcome.
  now->store(start_ms);
  EXPECT_EQ(brokers.recovery->review_local_release(review), Decision::DeadlinePassed);
}

// The two brokers differ on a repeated begin: recovery publishes just for the first, so its
// watchers are not woken again, while releases publishes both times.
TEST_F(BrokerTest, BeginSessionTwicePublishesOnceForRecoveryAndTwiceForReleases) {
  const auto recovery_before = brokers.recovery->revision();
  const auto release_before = brokers.releases->revision();
  begin_session(brokers);
  begin_session(brokers);
  EXPECT_EQ(brokers.recovery->revision(), recovery_before + 1);
  EXPECT_EQ(brokers.releases->revision(), release_before + 2);
}

// A decided recovery review leaves the map at the first purge after its deadline, so its id is
// free again; a decided local release is kept, so its id stays bound to what was shown.
TEST_F(BrokerTest, DecidedRecoveryReviewsArePurgedAfterTheirDeadlineReleasesAreNot) {
  begin_session(brokers);
  const auto recovery = recovery_review(start_ms + 1000);
  const auto release = release_review(start_ms + 1000);
  auto recovery_call = recover_async(recovery);
  auto release_call = release_async(release);
  ASSERT_TRUE(recovery_pending(1));
  ASSERT_TRUE(releases_pending(1));
  brokers.recovery->decide(recovery.review_id, Decision::Denied);
  brokers.releases->decide(release.review_id, Decision::Denied);
  ASSERT_EQ(recovery_call.get(), Decision::Denied);
  ASSERT_EQ(release_call.get(), Decision::Denied);

  // One millisecond past both deadlines. Nothing is purged by hand; the review calls below have to
  // cope with the expired entries themselves.
  now->store(start_ms + 1001);
  auto recovery_again = recovery;
  // The old deadline would time out at once, so both copies get a later one. For an entry still in
  // the map that change alone is a binding mismatch, which is how the test tells a purged id from
  // a kept one.
  recovery_again.deadline_ms = later;
  auto release_again = release;
  release_again.deadline_ms = later;
  auto again = recover_async(recovery_again);
  ASSERT_TRUE(recovery_pending(1)) << "the purged id is a new review";
  // Called directly on this thread because it must return at once. Had the decided release been
  // dropped, this would be a new review and the call would wait.
  EXPECT_EQ(brokers.recovery->review_local_release(release_again), Decision::BindingMismatch);
  brokers.recovery->decide(recovery.review_id, Decision::Approved);
  EXPECT_EQ(again.get(), Decision::Approved);
}

TEST_F(BrokerTest, AFarDeadlineWaitsWithoutOverflowUntilCancelled) {
  begin_session(brokers);
  // So long a wait does not fit in 64 bits once converted to nanoseconds. A wrapped, negative wait
  // would end immediately as a timeout, so staying pending until the cancel shows that the length
  // is handled.
  auto call = recover_async(recovery_review(std::numeric_limits<std::int64_t>::max()));
  ASSERT_TRUE(recovery_pending(1));
  cancel_pending(brokers);
  EXPECT_EQ(call.get(), Decision::Closed);
}

// With the clock fixed at 0, a deadline of 0 is already due and a deadline of 1 is still ahead.
TEST(BrokerClock, BeforeNineteenSeventyNowIsZero) {
  auto brokers = make_review_brokers([] { return std::int64_t{0}; });
  begin_session(brokers);
  EXPECT_EQ(brokers.recovery->review_recovery(recovery_review(0)), Decision::DeadlinePassed);
  std::future<Decision> call = std::async(
      std::launch::async, [&] { return brokers.recovery->review_recovery(recovery_review(1)); });
  ASSERT_TRUE(eventually([&] { return brokers.recovery->snapshot().size() == 1; }));
  // Needed before get(): the fixed clock never reaches the deadline of 1, however much real time
  // passes, so closing the session is what ends the call.
  close_session(brokers);
  EXPECT_EQ(call.get(), Decision::Closed);
}

TEST(BrokerClock, UnixTimeIsMillisecondsSince1970) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = unix_time_ms();
  // The two bounds also catch a wrong unit: seconds would fall far below `before`, and
  // microseconds far above the 60'000 ms allowance.
  EXPECT_GE(now, before);
  EXPECT_LT(now, before + 60'000);
}

TEST(RevisionWatch, ABumpOnAnotherThreadCompletesTheWaitWithTheNewValue) {
  RevisionChannel channel;
  // Moves the revision to 1 before anyone subscribes. The subscription starts from there, so its
  // first next() waits for 2 instead of reporting the 1 it began with.
  channel.bump();
  auto subscription = channel.subscribe();
  // The callback may run on another thread, so the value comes back through a promise and not a
  // plain variable.
  std::promise<std::uint64_t> got;
  subscription.next().then([&got](std::uint64_t value) { got.set_value(value); });
  std::thread([&channel] { channel.bump(); }).join();
  EXPECT_EQ(got.get_future().get(), 2U);
  // Changes made while nobody waited are seen at once, coalesced.
  channel.bump();
  channel.bump();
  std::optional<std::uint64_t> at_once;
  // Revisions 3 and 4 arrived with no wait in place, so the subscriber gets just the latest, 4.
  // The callback runs inside then() itself, which is why a plain local is enough this time.
  subscription.next().then([&at_once](std::uint64_t value) { at_once = value; });
  EXPECT_EQ(at_once, 4U);
}

TEST(DesktopOwnerReviews, TheRegistryIsTheProcessBrokerAndCancelsItsReviews) {
  const auto registry = desktop_owner_reviews();
  // Compares addresses: the registry must hand out the very broker that recovery_reviews()
  // returns, or cancelling through one would not end reviews shown through the other.
  ASSERT_EQ(registry->approvals().get(), recovery_reviews().get());
  EXPECT_FALSE(registry->approvals()->locally_confirm("shell.exec", "shell.exec: ls"));

  begin_session();
  // These brokers are not given the test's clock, so the deadline is set from the real time and
  // not from start_ms.
  auto review = recovery_review(unix_time_ms() + ten_minutes);
  auto call = std::async(std::launch::async,
                         [&] { return registry->approvals()->review_recovery(review); });
  ASSERT_TRUE(eventually([] { return recovery_reviews()->snapshot().size() == 1; }));
  registry->cancel_pending();
  EXPECT_EQ(call.get(), Decision::Closed);
  // The overloads without arguments act on brokers shared by the whole process, so the session is
  // closed here to keep it from staying open for tests that run later.
  close_session();
}

}  // namespace owner_review_brokers_test
}  // namespace tarno::desktop::recovery_review
