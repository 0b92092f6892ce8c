// The two review dialogs in the in-memory document, over a pair of brokers of the test's own
// (with a clock the test moves). Reviews arrive from a thread that blocks in the review call, as
// the Station runtime's does; the buttons decide through the broker.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/recovery_review/owner_review_brokers.hpp"
#include "desktop/recovery_review/review_dialog.hpp"
#include "desktop/recovery_review/review_dialog_scripts.hpp"
#include "desktop/recovery_review/review_format.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::recovery_review {
namespace review_centers_test {

using namespace tarno::reactive;
using namespace std::chrono_literals;
using Decision = OwnerReviewDecision;

// The test clock's first reading, in milliseconds. Deadlines are absolute times on this clock, so
// tests write them as start_ms plus the time left.
constexpr std::int64_t start_ms = 1'800'000'000'000;
constexpr std::int64_t ten_minutes = 600'000;

// A started second counts as a whole one: 59'001 ms becomes 60 s and reads 01:00. The hours field
// appears only from 3600 s, so 3'599'000 ms stays 59:59 and one millisecond more gives 01:00:00.
// Hours are not wrapped into days, and a passed deadline reads as zero.
TEST(ReviewTimeLeft, RoundsUpToWholeSeconds) {
  const struct {
    std::int64_t left_ms;
    const char* text;
  } cases[] = {
      {0, "00:00"},
      {1, "00:01"},
      {999, "00:01"},
      {1000, "00:01"},
      {59'001, "01:00"},
      {3'599'000, "59:59"},
      {3'599'001, "01:00:00"},
      {-5000, "00:00"},
      {360'000'000, "100:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left_ms);
    EXPECT_EQ(time_left_text(start_ms + c.left_ms, start_ms), c.text);
  }
  // Far deadlines and clocks saturate instead of overflowing.
  EXPECT_EQ(time_left_text(std::numeric_limits<std::int64_t>::min(), start_ms), "00:00");
  // Subtracting -1 from the largest value does not fit in 64 bits. The expected text is that
  // largest value divided by 1000 and rounded down, 9223372036854775 s: 2562047788015 hours and
  // 775 s, which is 12:55. At this limit the rounding up of the cases above no longer shows.
  EXPECT_EQ(time_left_text(std::numeric_limits<std::int64_t>::max(), -1), "2562047788015:12:55");
}

// Polls because reviews arrive on other threads, which send the tests no signal. The limit runs on
// the real clock, not the test's, and turns a condition that is never met into false instead of a
// hang; a condition that already holds returns at once.
bool eventually(const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Ids are new for each call, so a test can tell from the Passage shown which of two reviews the
// dialog is on.
LocalRecoveryReview recovery_review(std::uint64_t targets, std::int64_t deadline_ms) {
  LocalRecoveryReview r;
  r.review_id = core::Uuid::new_v4();
  r.station_id = core::StationId::new_v4();
  r.passage_id = core::PassageId::new_v4();
  r.target_count = targets;
  r.deadline_ms = deadline_ms;
  r.operation = "restore";
  return r;
}

// The category counts add up to value_count (2 + 1 = 3), but the artifact sizes add up to 576 and
// not to output_bytes, so the size shown has to come from its own field. The first artifact's
// empty second field covers the case where the list leaves that part out.
LocalReleaseReview release_review(std::int64_t deadline_ms) {
  LocalReleaseReview r;
  r.review_id = core::Uuid::new_v4();
  r.station_id = core::StationId::new_v4();
  r.passage_id = core::PassageId::new_v4();
  r.action_id = core::ActionId::new_v4();
  r.action_hash = core::ContentHash::digest("action");
  r.model_policy = "local_only";
  r.tool = "filesystem.read";
  r.required_capability = core::Capability::FilesystemRead;
  r.categories = {{"a", 2}, {"b", 1}};
  r.artifacts = {{"artifact-1", "", 512}, {"artifact-2", "text/csv", 64}};
  r.value_count = 3;
  r.output_bytes = 2048;
  r.deadline_ms = deadline_ms;
  r.requester = {core::ActorKind::User, core::Uuid::new_v4()};
  r.recipient = {core::ActorKind::User, core::Uuid::new_v4()};
  return r;
}

// Pointers into the fixture, not owned. The page writes through two of them, and equality compares
// addresses, so the props stay equal while the contents change.
struct PageProps {
  ReviewBrokers* brokers;
  std::optional<Signal<ui::i18n::Lang>>* lang;
  std::vector<std::string>* keys_heard_outside;
  bool operator==(const PageProps&) const = default;
};

// The signed-in layout's place for the dialogs: the page content, then the two centres.
Node page(Scope& cx, const PageProps& p) {
  *p.lang = ui::i18n::provide_console_lang(cx);
  provide_context(cx, *p.brokers);
  auto* heard = p.keys_heard_outside;
  return h("div")
      .cls("app")
      .on(EventType::keydown, [heard](const Event& e) { heard->push_back(e.key); })
      .children({
          h("main").child("Workbench"),
          component(recovery_review_center),
          component(local_release_review_center),
      });
}

class ReviewCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    begin_session(brokers);
    app.mount(component(page, PageProps{&brokers, &lang, &keys_heard_outside}));
  }
  void TearDown() override {
    // Closing the session comes first because it makes review calls that are still blocked return
    // Closed; waiting before that would hang in tests that leave a review pending.
    close_session(brokers);
    for (auto& call : calls) call.wait();
    app.settle();
  }

  // A review call from a thread of its own; returns once the review is pending and the page has
  // caught up.
  std::shared_future<Decision> arrive(const LocalRecoveryReview& review) {
    // The count is taken before the call starts and exactly one more is awaited, so no other
    // review may end in the meantime.
    const auto before = brokers.recovery->snapshot().size();
    // The thread gets its own copy of the review. The async policy forces a real thread, as a
    // deferred call would not start until someone waited for it.
    auto call = std::async(std::launch::async, [this, review] {
                  return brokers.recovery->review_recovery(review);
                }).share();
    // The copy kept here lets a test ignore the returned future: the last future of a std::async
    // call blocks in its destructor until the call ends, which an undecided review would not do.
    calls.push_back(call);
    EXPECT_TRUE(eventually([&] { return brokers.recovery->snapshot().size() == before + 1; }));
    app.settle();
    armed();
    return call;
  }
  // The same steps for a release, with one difference: the call goes in through the recovery
  // broker, but the pending review is counted in the releases broker.
  std::shared_future<Decision> arrive(const LocalReleaseReview& review) {
    const auto before = brokers.releases->snapshot().size();
    auto call = std::async(std::launch::async, [this, review] {
                  return brokers.recovery->review_local_release(review);
                }).share();
    calls.push_back(call);
    EXPECT_TRUE(eventually([&] { return brokers.releases->snapshot().size() == before + 1; }));
    app.settle();
    armed();
    return call;
  }
  // The owner takes the moment it needs to see the review: its buttons are armed.
  void armed() { app.advance(kReviewArmingDelay); }

  const DomNode* dialog() const { return app.by_role("dialog"); }
  const DomNode* in_dialog(std::string_view role, std::string_view name) const {
    return within(dialog()).by_role(role, name);
  }
  // The text of the value next to a fact label.
  std::string fact(std::string_view label) const {
    const DomNode* dt = within(dialog()).by_text(label);
    if (dt == nullptr || dt->parent == nullptr || dt->parent->children.size() < 2) return "<none>";
    return dt->parent->children[1]->text_content();
  }
  const DomNode* badge() {
    const auto found = find_all_by_class(app.dom().body(), "native-recovery-queue");
    return found.empty() ? nullptr : found.front();
  }
  std::string last_script() {
    return app.dom().scripts().empty() ? "" : app.dom().scripts().back().script;
  }

  // Shared with the clock function stored in the brokers, and atomic because it is read on other
  // threads while the test moves it.
  std::shared_ptr<std::atomic<std::int64_t>> now =
      std::make_shared<std::atomic<std::int64_t>>(start_ms);
  ReviewBrokers brokers = make_review_brokers([now = now] { return now->load(); });
  std::optional<Signal<ui::i18n::Lang>> lang;
  std::vector<std::string> keys_heard_outside;
  std::vector<std::shared_future<Decision>> calls;
  // Declared last so that it is destroyed first, while the brokers, the language signal and the
  // key list the page points to still exist.
  TestApp app;
};

TEST_F(ReviewCenterTest, NothingPendingShowsNothingAndRunsTheClosingScript) {
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(find_all_by_class(app.dom().body(), "native-recovery-backdrop").empty());
  EXPECT_EQ(last_script(), closing_review_script);
}

TEST_F(ReviewCenterTest, TheButtonsDecideTheRecoveryReviewThroughTheBroker) {
  for (const auto& [button, decision] :
       {std::pair{"Approve recovery", Decision::Approved}, {"Deny recovery", Decision::Denied}}) {
    SCOPED_TRACE(button);
    // With 59'001 ms left the time rounds up to 60 s, the 01:00 expected below; the arming wait
    // inside arrive does not move this clock.
    const auto review = recovery_review(2, start_ms + 59'001);
    auto call = arrive(review);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->accessible_name(), "Review local recovery");
    EXPECT_EQ(dialog()->attr("aria-modal"), "true");
    EXPECT_EQ(dialog()->attr("aria-describedby"), "native-recovery-intro native-recovery-privacy");
    EXPECT_EQ(fact("Passage"), review.passage_id.to_string());
    EXPECT_EQ(fact("Operation"), "Restore prior local state");
    EXPECT_EQ(fact("Affected targets"), "2 local targets");
    EXPECT_EQ(fact("Time remaining"), "01:00");
    EXPECT_EQ(badge(), nullptr);
    EXPECT_EQ(in_dialog("button", "Deny recovery")->attr("data-review-first"), "true");
    EXPECT_EQ(last_script(), opening_review_script);

    app.click(in_dialog("button", button));
    EXPECT_EQ(call.get(), decision);
    app.settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(last_script(), closing_review_script);
  }
}

TEST_F(ReviewCenterTest, TheTargetCountReadsInTheLanguageOfItsUnit) {
  for (const auto& [count, text] : {std::pair<std::uint64_t, const char*>{0, "0 local targets"},
                                    {1, "1 local target"},
                                    {2, "2 local targets"}}) {
    const auto review = recovery_review(count, start_ms + ten_minutes);
    arrive(review);
    EXPECT_EQ(fact("Affected targets"), text);
    brokers.recovery->decide(review.review_id, Decision::Denied);
    app.settle();
  }
}

TEST_F(ReviewCenterTest, ASecondReviewKeepsTheFirstShownWithAQueueBadge) {
  const auto first = recovery_review(1, start_ms + ten_minutes);
  const auto second = recovery_review(2, start_ms + ten_minutes);
  arrive(first);
  // The last script is the opening one both before and after the second arrival, so only the
  // number of scripts shows that it ran again.
  const auto scripts_before = app.dom().scripts().size();
  arrive(second);
  EXPECT_EQ(fact("Passage"), first.passage_id.to_string());
  ASSERT_NE(badge(), nullptr);
  EXPECT_EQ(badge()->text_content(), "1 / 2");
  EXPECT_EQ(badge()->attr("aria-label"), "Recovery requests waiting for local review: 1 / 2");
  // The opening script ran again: it puts focus back on the deny button.
  EXPECT_GT(app.dom().scripts().size(), scripts_before);
  EXPECT_EQ(last_script(), opening_review_script);

  app.click(in_dialog("button", "Approve recovery"));
  // Approving removes the first review and the dialog moves to the second with no separate settle
  // call here. One review is left, so the badge goes too.
  EXPECT_EQ(fact("Passage"), second.passage_id.to_string());
  EXPECT_EQ(badge(), nullptr);
}

TEST_F(ReviewCenterTest, AReviewThatTimesOutClosesTheDialog) {
  auto call = arrive(recovery_review(1, start_ms + 50));
  ASSERT_NE(dialog(), nullptr);
  // The clock now equals the deadline, and that already counts as passed. The store wakes nobody,
  // so the blocked call returns only because the clock is read again while it waits.
  now->store(start_ms + 50);
  EXPECT_EQ(call.get(), Decision::DeadlinePassed);
  app.settle();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(last_script(), closing_review_script);
}

TEST_F(ReviewCenterTest, TheClockCountsDownWhileAReviewIsShown) {
  arrive(recovery_review(1, start_ms + 3'599'001));
  EXPECT_EQ(fact("Time remaining"), "01:00:00");
  // Leaves 3'599'000 ms, exactly 3599 s. Moving the clock alone does not touch the page: a timer
  // in the dialog, driven by app.advance, is what reads it again.
  now->store(start_ms + 1);
  app.advance(1000ms);
  EXPECT_EQ(fact("Time remaining"), "59:59");
}

TEST_F(ReviewCenterTest, EscapeIsStoppedAndChangesNothing) {
  auto call = arrive(recovery_review(1, start_ms + ten_minutes));
  // An empty keys_heard_outside shows that the event did not bubble to the handler on the page's
  // outer div, and a future that is not ready shows that the review was left undecided.
  const auto escape = app.keydown(in_dialog("button", "Approve recovery"), "Escape");
  EXPECT_TRUE(escape.default_prevented);
  EXPECT_TRUE(keys_heard_outside.empty());
  EXPECT_NE(dialog(), nullptr);
  EXPECT_EQ(call.wait_for(0s), std::future_status::timeout);
  // Tab keeps its default action, so keyboard focus can still move between the buttons.
  EXPECT_FALSE(app.keydown(in_dialog("button", "Approve recovery"), "Tab").default_prevented);
}

TEST_F(ReviewCenterTest, CloseSessionTakesTheDialogAway) {
  auto call = arrive(recovery_review(1, start_ms + ten_minutes));
  // The blocked call gets Closed, which is distinct from Denied. TearDown closes the same session
  // again, so a second close has to be harmless.
  close_session(brokers);
  EXPECT_EQ(call.get(), Decision::Closed);
  app.settle();
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ReviewCenterTest, AReviewTheStationWithdrawsClosesTheDialogWithANotice) {
  const auto notice = [&] { return app.by_role("status"); };
  auto recovery = recovery_review(1, start_ms + ten_minutes);
  auto release = release_review(start_ms + ten_minutes);
  // Each case pairs the call with the token inside the test's own review object. The review thread
  // holds a copy, so cancelling here works only because copies of a token share their state.
  struct Case {
    const char* name;
    std::function<std::shared_future<Decision>()> arrive;
    runtime::CancellationToken* withdrawn;
    const char* text;
  } cases[] = {
      {"recovery", [&] { return arrive(recovery); }, &recovery.withdrawn,
       "The Station's connection to the service ended, so this recovery review was closed. "
       "Nothing was recovered; the service can ask again."},
      {"local release", [&] { return arrive(release); }, &release.withdrawn,
       "The Station's connection to the service ended, so this release review was closed. The "
       "output stays on this Station."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = c.arrive();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(notice(), nullptr);
    c.withdrawn->cancel();
    EXPECT_EQ(call.get(), Decision::Closed);
    app.settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(last_script(), closing_review_script);
    ASSERT_NE(notice(), nullptr);
    EXPECT_NE(notice()->text_content().find(c.text), std::string::npos) << notice()->text_content();
    app.click(within(notice()).by_role("button", "Dismiss"));
    EXPECT_EQ(notice(), nullptr);
  }
  // A notice gives way to the next review.
  auto withdrawn = recovery_review(1, start_ms + ten_minutes);
  auto call = arrive(withdrawn);
  withdrawn.withdrawn.cancel();
  EXPECT_EQ(call.get(), Decision::Closed);
  app.settle();
  ASSERT_NE(notice(), nullptr);
  const auto next = recovery_review(2, start_ms + ten_minutes);
  arrive(next);
  EXPECT_EQ(notice(), nullptr);
  EXPECT_EQ(fact("Passage"), next.passage_id.to_string());
  brokers.recovery->decide(next.review_id, Decision::Denied);
  app.settle();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(notice(), nullptr);
}

TEST_F(ReviewCenterTest, TheDialogsSpeakTheInterfaceLanguage) {
  arrive(recovery_review(1, start_ms + ten_minutes));
  // The review is already on screen: setting the signal rewrites the open dialog, including the
  // singular unit for one target, with no new arrival.
  lang->set(ui::i18n::Lang::Fr);
  app.settle();
  EXPECT_NE(in_dialog("button", "Refuser la récupération"), nullptr);
  EXPECT_EQ(fact("Cibles concernées"), "1 cible locale");
  lang->set(ui::i18n::Lang::Pl);
  app.settle();
  EXPECT_NE(in_dialog("button", "Zatwierdź odzyskiwanie"), nullptr);
}

TEST_F(ReviewCenterTest, TheLocalReleaseDialogShowsTheExactActionAndSafeCounts) {
  const auto review = release_review(start_ms + 1000);
  arrive(review);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->accessible_name(), "Release local output?");
  EXPECT_TRUE(dialog()->has_class("native-local-release-dialog"));
  EXPECT_EQ(fact("Review ID"), review.review_id.to_string());
  EXPECT_EQ(fact("Requester ID"), review.requester.id.to_string());
  EXPECT_EQ(fact("Recipient ID"), review.recipient.id.to_string());
  EXPECT_EQ(fact("Destination"), "Exact Tarno Passage runtime");
  EXPECT_EQ(fact("Model policy"), "local_only");
  EXPECT_EQ(fact("Release purpose"), "Continue this Passage under its accepted Task Contract");
  EXPECT_EQ(fact("Passage"), review.passage_id.to_string());
  EXPECT_EQ(fact("Action ID"), review.action_id.to_string());
  EXPECT_EQ(fact("Tool"), "filesystem.read");
  EXPECT_EQ(fact("Capability"), "filesystem.read");
  EXPECT_EQ(fact("Action hash"), review.action_hash.to_hex());
  EXPECT_EQ(fact("Categories"), "a 2, b 1");
  EXPECT_EQ(fact("Values"), "3");
  EXPECT_EQ(fact("Output size"), "2048 B");
  EXPECT_EQ(fact("Artifacts"), "2");
  EXPECT_EQ(fact("Time remaining"), "00:01");
  // The first artifact's empty field leaves out its separator as well, so its line has two parts
  // and the second's has three.
  const auto items = find_all_by_tag(*dialog(), "li");
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0]->text_content(), "artifact-1 · 512 B");
  EXPECT_EQ(items[1]->text_content(), "artifact-2 · text/csv · 64 B");
  EXPECT_EQ(last_script(), opening_review_script);
}

TEST_F(ReviewCenterTest, ALocalReleaseWithoutArtifactsOrCategoriesShowsZeroAndNoList) {
  auto review = release_review(start_ms + ten_minutes);
  review.artifacts.clear();
  review.categories.clear();
  arrive(review);
  EXPECT_EQ(fact("Artifacts"), "0");
  EXPECT_EQ(fact("Categories"), "");
  EXPECT_TRUE(find_all_by_tag(*dialog(), "ul").empty());
  EXPECT_EQ(within(dialog()).by_text("Artifact details"), nullptr);
}

TEST_F(ReviewCenterTest, TheButtonsDecideTheLocalReleaseAndTheQueueMovesOn) {
  const auto first = release_review(start_ms + ten_minutes);
  auto first_call = arrive(first);
  auto second_call = arrive(release_review(start_ms + ten_minutes));
  // The review shown is the first in the queue and counts as number 1, so the badge goes from 1 /
  // 3 to 1 / 2 and then away as reviews are decided.
  arrive(release_review(start_ms + ten_minutes));
  ASSERT_NE(badge(), nullptr);
  EXPECT_EQ(badge()->text_content(), "1 / 3");
  EXPECT_EQ(badge()->attr("title"), "Output releases waiting for local review");
  EXPECT_EQ(fact("Review ID"), first.review_id.to_string());

  app.click(in_dialog("button", "Release output"));
  EXPECT_EQ(first_call.get(), Decision::Approved);
  app.settle();
  EXPECT_EQ(badge()->text_content(), "1 / 2");
  // The next review came on screen with its buttons unarmed, so without this wait the click would
  // decide nothing and second_call.get() would block.
  armed();
  app.click(in_dialog("button", "Keep on Station"));
  EXPECT_EQ(second_call.get(), Decision::Denied);
  app.settle();
  EXPECT_EQ(badge(), nullptr);
  EXPECT_NE(dialog(), nullptr);
  EXPECT_EQ(app.keydown(in_dialog("button", "Keep on Station"), "Escape").default_prevented, true);
  EXPECT_NE(dialog(), nullptr);
}

// A double click on Approve with two reviews queued: the first click decides the review shown,
// the second reaches the page after the next review has replaced it and decides nothing, whether
// it is still aimed at the element the owner clicked or lands on the new dialog's button. The
// next review is decided only once its buttons are armed.
TEST_F(ReviewCenterTest, ADoubleClickDecidesOnlyTheReviewShown) {
  struct Queue {
    const char* approve;
    std::function<std::vector<std::shared_future<Decision>>()> arrive_two;
    std::function<std::size_t()> waiting;
  };
  const Queue queues[] = {
      {"Approve recovery",
       [this] {
         // The elements of a braced list are evaluated from left to right, so this review is
         // queued first and shown first.
         return std::vector{arrive(recovery_review(1, start_ms + ten_minutes)),
                            arrive(recovery_review(2, start_ms + ten_minutes))};
       },
       [this] { return brokers.recovery->snapshot().size(); }},
      {"Release output",
       [this] {
         return std::vector{arrive(release_review(start_ms + ten_minutes)),
                            arrive(release_review(start_ms + ten_minutes))};
       },
       [this] { return brokers.releases->snapshot().size(); }},
  };
  for (const auto& queue : queues) {
    SCOPED_TRACE(queue.approve);
    auto decisions = queue.arrive_two();
    // Kept as an id because the dialog it belongs to is replaced before the second dispatch, when
    // a node pointer could be stale.
    const NodeId clicked = in_dialog("button", queue.approve)->id;
    app.root().dispatch_event(clicked, click_event());
    app.settle();
    EXPECT_EQ(decisions[0].get(), Decision::Approved);
    ASSERT_NE(dialog(), nullptr);
    app.root().dispatch_event(clicked, click_event());  // the second click of the double click
    app.settle();
    app.click(in_dialog("button", queue.approve));  // or landing on the new dialog's button
    EXPECT_EQ(queue.waiting(), 1u);
    EXPECT_EQ(decisions[1].wait_for(0s), std::future_status::timeout);

    armed();
    app.click(in_dialog("button", queue.approve));
    EXPECT_EQ(decisions[1].get(), Decision::Approved);
    app.settle();
    EXPECT_EQ(dialog(), nullptr);
  }
}

TEST_F(ReviewCenterTest, APendingRecoveryReviewHidesTheLocalReleaseDialog) {
  const auto release = release_review(start_ms + ten_minutes);
  const auto recovery = recovery_review(1, start_ms + ten_minutes);
  arrive(release);
  arrive(recovery);
  // The release arrived first, yet the recovery review takes its place rather than opening a
  // second dialog.
  ASSERT_EQ(find_all_by_role(app.dom().body(), "dialog").size(), 1U);
  EXPECT_EQ(dialog()->accessible_name(), "Review local recovery");
  // The local release dialog's clock does not bring it back while recovery waits.
  app.advance(1000ms);
  ASSERT_EQ(find_all_by_role(app.dom().body(), "dialog").size(), 1U);
  EXPECT_EQ(dialog()->accessible_name(), "Review local recovery");

  // Deciding the recovery review shows the local release at once, without a clock tick.
  app.click(in_dialog("button", "Deny recovery"));
  ASSERT_EQ(find_all_by_role(app.dom().body(), "dialog").size(), 1U);
  EXPECT_EQ(dialog()->accessible_name(), "Release local output?");
  EXPECT_EQ(last_script(), opening_review_script);
}

}  // namespace review_centers_test
}  // namespace tarno::desktop::recovery_review
