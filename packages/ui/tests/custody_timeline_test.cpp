// The custody timeline panel and the custody seal evidence in the in-memory
// document: every stage, signatures verified or not, and the two-step
// cancellation of an offered handoff.

#include "ui/chat/custody_timeline.hpp"

#include <gtest/gtest.h>

#include "custody_fixtures.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/custody_copy.hpp"
#include "ui/chat/custody_seal_evidence.hpp"
#include "ui/chat/passage_text.hpp"

namespace tarno::ui::chat {
namespace custody_timeline_test {

using namespace tarno::reactive;
using testing::handoff;

// Reads the class of each child of the first rail, in document order, so one vector comparison
// checks every stage and its position. `at(0)` throws when the record has no rail, and an item
// without a class gives an empty string rather than being skipped.
std::vector<std::string> rail(const DomNode* record) {
  std::vector<std::string> out;
  const auto* list = find_all_by_class(*record, "custody-state-rail").at(0);
  for (const auto* li : list->children) out.push_back(li->attr("class").value_or(""));
  return out;
}

// The text of the dd after the dt `label`, inside `root`.
const DomNode* fact(const DomNode* root, std::string_view label) {
  // The match is on the exact visible text, so the label must be in the language currently shown.
  // The value is the second child of the dt's parent, which means each dt and dd pair needs a
  // wrapper of its own; with several pairs under one parent, every label would return the same
  // node.
  for (const auto* dt : find_all_by_tag(*root, "dt"))
    if (dt->text_content() == label) return dt->parent->children.at(1);
  // Callers use the result without a null check, so a label has to exist in the tree they pass.
  return nullptr;
}

// The service and signals are declared before `app`. Members are destroyed in reverse order, so
// the mounted tree, which holds pointers to them, goes first.
struct TimelineTest : ::testing::Test {
  testing::HandoffService service;
  // Counter handed to the panel. A successful cancellation raises it by one and a failed one
  // leaves it alone, which is how the tests see whether a reload was asked for.
  Signal<std::uint64_t> reload{0};
  Signal<i18n::Lang> lang{i18n::Lang::En};
  std::unique_ptr<TestApp> app;

  // Mounts a panel for the fixed Passage "passage-1", the id that the cancellation test later
  // expects in the request.
  void mount(std::vector<api::PassageHandoffView> handoffs) {
    app = std::make_unique<TestApp>(component(
        testing::custody_host,
        testing::CustodyHostProps{
            &service, &lang, CustodyTimelinePanel({"passage-1", std::move(handoffs), reload})}));
  }
  // Searches the document again on every call, so a test that clicks or advances the clock reads
  // the records as they are now and not nodes kept from an earlier render.
  std::vector<const DomNode*> records() {
    return find_all_by_class(app->dom().body(), "custody-handoff-record");
  }
};

TEST_F(TimelineTest, NoHandoffs) {
  mount({});
  EXPECT_NE(app->by_text("No custody handoffs for this Passage."), nullptr);
  // The quiet chip carries the number of handoffs, so an empty list still shows "0" beside the
  // message.
  EXPECT_EQ(testing::with_classes(app->dom().body(), "workbench-state quiet").at(0)->text_content(),
            "0");
  // Setting the signal only marks the change; `settle` lets the tree update before the French
  // heading is looked up.
  lang.set(i18n::Lang::Fr);
  app->settle();
  EXPECT_NE(app->by_role("heading", "Chronologie de garde"), nullptr);
}

// First stage of the flow: one event, no hashes or signatures yet, and cancellation still on
// offer.
TEST_F(TimelineTest, OfferedHandoffWaitsForTheSourceOwner) {
  auto offered = handoff("h1", "offered", {"offered"});
  mount({offered});
  const auto* r = records().at(0);
  // The stage matching the status is "current" even though its own event has already occurred. The
  // four after it have no event and stay "pending".
  EXPECT_EQ(rail(r),
            (std::vector<std::string>{"current", "pending", "pending", "pending", "pending"}));
  EXPECT_NE(within(r).by_text("Waiting for the source owner release on the Station."), nullptr);
  // The no-fallback notice is missing while the handoff is only offered; the committed case below
  // has exactly one.
  EXPECT_TRUE(find_all_by_class(*r, "custody-no-fallback").empty());
  EXPECT_EQ(testing::with_classes(*r, "workbench-state live").size(), 1U);
  EXPECT_NE(within(r).by_role("button", "Cancel handoff"), nullptr);
  // An absent commit hash and an absent signature are both spelled out as "Pending" in this panel.
  // The seal evidence further down leaves them empty instead.
  EXPECT_EQ(fact(r, "Commit")->text_content(), "Pending");
  EXPECT_EQ(fact(r, "Source signature")->text_content(), "Pending");
  EXPECT_EQ(fact(r, "Expires")->children.at(0)->attr("datetime"), "2025-01-31T09:30:00Z");
  const auto* target = fact(r, "Target Station and Chamber")->children.at(0);
  // Only the first 12 bytes of an id are shown: "target-station-0002" becomes "target-stati",
  // while "chamber-9" has 9 and stays whole. The title keeps both in full.
  EXPECT_EQ(target->text_content(), "target-stati / chamber-9");
  EXPECT_EQ(target->attr("title"), "target-station-0002 / chamber-9");
}

TEST_F(TimelineTest, CommittedHandoffWithItsWholeLedger) {
  auto committed =
      handoff("h1", "committed", {"offered", "source_released", "target_accepted", "committed"});
  // Hashes of 64 equal characters make the shortened text and the full title easy to tell apart by
  // length alone.
  committed.commit_hash = std::string(64, 'a');
  committed.source_signature = testing::signature(std::string(64, '1'), true);
  committed.target_signature = testing::signature(std::string(64, '2'), true);
  // Index 2 is the target_accepted event. A time of zero is a real instant and must come out as
  // the start of 1970, not as a blank.
  committed.timeline[2].occurred_at_ms = 0;
  mount({committed});
  const auto* r = records().at(0);
  // Three stages have an event and lie before the status, so they are complete. The fifth slot is
  // the failure stage, which a committed handoff never fills.
  EXPECT_EQ(rail(r),
            (std::vector<std::string>{"complete", "complete", "complete", "current", "pending"}));
  EXPECT_EQ(testing::with_classes(*r, "workbench-state good").size(), 1U);
  EXPECT_EQ(find_all_by_class(*r, "custody-no-fallback").size(), 1U);
  // `by_role` without a name matches any button, so this rules out every action on a committed
  // handoff, not just cancellation.
  EXPECT_EQ(within(r).by_role("button"), nullptr);
  EXPECT_EQ(find_all_by_class(*r, "custody-owner-status").at(0)->children.at(1)->text_content(),
            "Committed");
  EXPECT_EQ(fact(r, "Commit")->text_content(), "aaaaaaaaaaaa");
  EXPECT_EQ(fact(r, "Commit")->children.at(0)->attr("title"), std::string(64, 'a'));
  EXPECT_EQ(fact(r, "Offer")->children.at(0)->attr("title"), committed.offer_hash);
  EXPECT_EQ(testing::with_classes(*r, "custody-signature verified").size(), 2U);
  EXPECT_TRUE(testing::with_classes(*r, "custody-signature unverified").empty());
  // `text_content` joins the label and the key without a space: "Verified" followed by the first
  // 12 of 64 ones.
  EXPECT_EQ(fact(r, "Source signature")->text_content(), "Verified111111111111");
  // The ledger: sequence, time, stage label, short hash.
  const auto* third = find_all_by_class(*r, "custody-event-ledger").at(0)->children.at(2);
  // The third row has index 2 but shows sequence 3.
  EXPECT_EQ(third->children.at(0)->text_content(), "3");
  EXPECT_EQ(third->children.at(1)->text_content(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(third->children.at(2)->text_content(), "Target accepted");
  // The "#" is added after shortening: "e3" and ten "f" make the 12 bytes, and the title holds the
  // hash without the "#".
  EXPECT_EQ(third->children.at(3)->text_content(), "#e3ffffffffff");
  EXPECT_EQ(third->children.at(3)->attr("title"), "e3" + std::string(63, 'f'));
}

// A status alone does not mark the earlier stages done: only the events do.
TEST_F(TimelineTest, StagesWithoutTheirEventAreNotComplete) {
  // Committed, but with no event for source_released or target_accepted, so the rail has to show a
  // gap between the first and fourth stages.
  auto partial = handoff("h1", "committed", {"offered", "committed"});
  auto cancelled = handoff("h2", "cancelled", {"offered"});
  // A status the panel has no stage for, and no events at all.
  auto unknown = handoff("h3", "manual_review");
  mount({partial, cancelled, unknown});
  EXPECT_EQ(rail(records().at(0)),
            (std::vector<std::string>{"complete", "pending", "pending", "current", "pending"}));
  // The offered event completes the first stage; the cancelled status takes the fifth slot rather
  // than any of the normal four.
  EXPECT_EQ(rail(records().at(1)),
            (std::vector<std::string>{"complete", "pending", "pending", "pending", "current"}));
  // An unknown status lands in the failure slot too, so it can't pass for progress. With no
  // events, even "offered" stays pending.
  EXPECT_EQ(rail(records().at(2)),
            (std::vector<std::string>{"pending", "pending", "pending", "pending", "current"}));
  // Cancelled and unknown handoffs must look the same: marked bad, called "Failed", and without a
  // button.
  for (const auto* r : {records().at(1), records().at(2)}) {
    EXPECT_EQ(testing::with_classes(*r, "workbench-state bad").size(), 1U);
    EXPECT_EQ(within(r).all_by_text("Failed").size(), 4U);  // header, chip, rail, owner line
    EXPECT_TRUE(find_all_by_class(*r, "custody-no-fallback").empty());
    EXPECT_EQ(within(r).by_role("button"), nullptr);
  }
}

TEST_F(TimelineTest, UnverifiedSignaturesAreNotCalledVerified) {
  auto released = handoff("h1", "source_released", {"offered", "source_released"});
  // The second argument is the verified flag. A signature that is present but not verified must
  // show its key without claiming success.
  released.source_signature = testing::signature(std::string(64, '1'), false);
  // Five bytes are below the 12-byte limit, so this key appears uncut after its label.
  released.target_signature = testing::signature("short", true);
  mount({released});
  const auto* r = records().at(0);
  const auto* source = fact(r, "Source signature");
  // The class and the wording are checked separately, since styling alone could contradict the
  // text.
  EXPECT_EQ(source->children.at(0)->attr("class"), "custody-signature unverified");
  EXPECT_EQ(source->text_content(), "Not verified111111111111");
  EXPECT_EQ(fact(r, "Target signature")->text_content(), "Verifiedshort");
  EXPECT_NE(
      within(r).by_text(
          "The source cannot resume. Waiting for the target owner acceptance on the Station."),
      nullptr);
  lang.set(i18n::Lang::De);
  app->settle();
  EXPECT_NE(app->by_text("Nicht verifiziert"), nullptr);
}

// Walks one panel through arming, expiry, arming a second record, sending, and success. The steps
// build on each other, so their order and the clock totals matter.
TEST_F(TimelineTest, CancellationIsArmedThenConfirmed) {
  mount({handoff("h1", "offered", {"offered"}), handoff("h2", "offered", {"offered"})});
  app->click(within(records().at(0)).by_role("button", "Cancel handoff"));
  EXPECT_NE(within(records().at(0)).by_role("button", "Confirm cancellation"), nullptr);
  // Unconfirmed, the arming ends after three seconds.
  app->advance(std::chrono::milliseconds(3000));
  // The label goes back to "Cancel handoff", so the next click arms again and sends nothing.
  EXPECT_NE(within(records().at(0)).by_role("button", "Cancel handoff"), nullptr);

  // Arming another handoff within the delay: the first timer leaves it armed.
  app->click(within(records().at(0)).by_role("button", "Cancel handoff"));
  // Two of the first timer's three seconds pass before the other record is armed.
  app->advance(std::chrono::milliseconds(2000));
  app->click(within(records().at(1)).by_role("button", "Cancel handoff"));
  // 3.5 seconds have now passed since h1 was armed, so its timer would have fired, but only 1.5
  // since h2 was. If the old timer cleared whatever is armed, h2 would lose its confirm button
  // here.
  app->advance(std::chrono::milliseconds(1500));
  // Only one record is armed at a time: arming h2 put h1 back to its first label.
  EXPECT_NE(within(records().at(0)).by_role("button", "Cancel handoff"), nullptr);
  const auto* confirm = within(records().at(1)).by_role("button", "Confirm cancellation");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->attr("class"), "btn-c danger");

  app->click(confirm);
  // Asserted rather than expected, because the lines below index the first request.
  ASSERT_EQ(service.cancelled.size(), 1U);
  EXPECT_EQ(service.cancelled[0].passage_id, "passage-1");
  EXPECT_EQ(service.cancelled[0].handoff_id, "h2");
  // The request carries the hash of the offer the user saw, for h2 and not for h1, which was armed
  // first.
  EXPECT_EQ(service.cancelled[0].input.expected_offer_hash, "offer-h2" + std::string(40, '0'));
  // In flight: every cancel button is disabled and a second confirm does nothing.
  for (const auto* b : find_all_by_tag(app->dom().body(), "button"))
    EXPECT_TRUE(b->has_attr("disabled"));
  // The button still reads "Confirm cancellation" while the request runs, so it can be found and
  // pressed, yet the request count stays at one.
  app->click(within(records().at(1)).by_role("button", "Confirm cancellation"));
  EXPECT_EQ(service.cancelled.size(), 1U);

  // Answers the first recorded request; until this call it stays in flight.
  service.succeed(0);
  app->settle();
  EXPECT_EQ(reload.peek(), 1U);
  // Success ends the arming. The record is still offered because the panel keeps the handoffs it
  // was mounted with and only asks for a reload through the counter.
  EXPECT_NE(within(records().at(1)).by_role("button", "Cancel handoff"), nullptr);
  EXPECT_EQ(app->by_role("alert"), nullptr);
}

TEST_F(TimelineTest, FailedCancellationShowsTheErrorAndKeepsTheCounter) {
  mount({handoff("h1", "offered", {"offered"})});
  app->click(app->by_role("button", "Cancel handoff"));
  app->click(app->by_role("button", "Confirm cancellation"));
  // The failure text is shown as it came, so the test can compare it word for word.
  service.fail(0, "the offer hash no longer matches");
  app->settle();
  EXPECT_EQ(reload.peek(), 0U);
  // A missing alert has to stop the test here, before its text is read through the pointer.
  ASSERT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(), "the offer hash no longer matches");
  // Still armed until its timer ends; a retry clears the error while it runs.
  app->click(app->by_role("button", "Confirm cancellation"));
  // One click was enough for the second request, since no time has passed on the test clock and
  // the record never lost its arming.
  EXPECT_EQ(service.cancelled.size(), 2U);
  EXPECT_EQ(app->by_role("alert"), nullptr);
}

// Holds the handoff by value and the language as a signal. The defaulted comparison covers both,
// as component props in these tests do.
struct EvidenceProps {
  api::PassageHandoffView handoff;
  Signal<i18n::Lang> lang;
  bool operator==(const EvidenceProps&) const = default;
};

// The language has to be in the context before the evidence is built below it, because the
// component gets only the handoff as an argument.
Node evidence_host(Scope& cx, const EvidenceProps& p) {
  provide_context(cx, p.lang);
  return CustodySealEvidence({p.handoff});
}

TEST(CustodySealEvidence, ShowsTheEpochCommitAndSignaturesTruthfully) {
  Signal<i18n::Lang> lang(i18n::Lang::En);
  // No events are passed: what is checked here comes from the epoch, the commit hash and the
  // signatures alone.
  auto committed = handoff("h1", "committed");
  committed.commit_hash = std::string(64, 'a');
  committed.source_signature = testing::signature(std::string(64, '1'), true);
  // One signature verified and one not, so a component that applied a single flag to both would
  // fail.
  committed.target_signature = testing::signature(std::string(64, '2'), false);
  TestApp app(component(evidence_host, EvidenceProps{committed, lang}));
  const auto* root = &app.dom().body();
  EXPECT_NE(app.by_role("heading", "Custody timeline"), nullptr);
  EXPECT_EQ(fact(root, "Custody epoch")->text_content(), "4");
  EXPECT_EQ(fact(root, "Commit")->children.at(0)->attr("title"), std::string(64, 'a'));
  const auto* source = fact(root, "Source signature");
  EXPECT_EQ(source->children.at(0)->attr("class"), "custody-signature verified");
  // In the evidence the label and the key are separate children, so the short key and its full
  // title can be read on their own.
  EXPECT_EQ(source->children.at(1)->text_content(), "111111111111");
  EXPECT_EQ(source->children.at(1)->attr("title"), std::string(64, '1'));
  const auto* target = fact(root, "Target signature");
  EXPECT_EQ(target->children.at(0)->attr("class"), "custody-signature unverified");
  EXPECT_EQ(target->children.at(0)->text_content(), "Not verified");
}

TEST(CustodySealEvidence, AbsentCommitAndSignaturesAreEmpty) {
  Signal<i18n::Lang> lang(i18n::Lang::Pl);
  auto offered = handoff("h1", "offered");
  offered.source_signature = testing::signature("abc", false);
  TestApp app(component(evidence_host, EvidenceProps{offered, lang}));
  const auto* root = &app.dom().body();
  // The commit value has a child element even without a hash, with empty text and an empty title.
  const auto* commit = fact(root, "Zatwierdzenie")->children.at(0);
  EXPECT_EQ(commit->text_content(), "");
  EXPECT_EQ(commit->attr("title"), "");
  EXPECT_EQ(fact(root, "Podpis źródła")->text_content(), "Niezweryfikowanoabc");
  // Unlike the commit, a missing signature leaves its dd with no child at all, so no "not
  // verified" claim appears for something that does not exist.
  EXPECT_TRUE(fact(root, "Podpis celu")->children.empty());
}

TEST(CustodyCopy, EveryTextInEveryLanguage) {
  using C = custody_copy::CustodyCopy;
  // Pointers to members let one loop read the same field from every language's table.
  constexpr std::string_view C::*fields[] = {&C::status_offered,
                                             &C::status_source_released,
                                             &C::status_target_accepted,
                                             &C::status_committed,
                                             &C::status_failed,
                                             &C::reason_station_maintenance,
                                             &C::reason_capacity_rebalance,
                                             &C::reason_owner_request,
                                             &C::reason_policy_change,
                                             &C::reason_incident_isolation,
                                             &C::sheet_title,
                                             &C::sheet_intro,
                                             &C::target_heading,
                                             &C::target_hint,
                                             &C::remaining_heading,
                                             &C::remaining_hint,
                                             &C::include_all,
                                             &C::reason_heading,
                                             &C::reason_hint,
                                             &C::step_prepare,
                                             &C::step_review,
                                             &C::review_heading,
                                             &C::back,
                                             &C::acknowledgement,
                                             &C::irreversible_note,
                                             &C::start,
                                             &C::starting,
                                             &C::close,
                                             &C::custody_epoch,
                                             &C::checkpoint,
                                             &C::error_target,
                                             &C::error_steps,
                                             &C::error_reason,
                                             &C::error_plan_changed,
                                             &C::timeline_heading,
                                             &C::no_handoffs,
                                             &C::source_station,
                                             &C::offer,
                                             &C::commit,
                                             &C::pending,
                                             &C::expires,
                                             &C::source_signature,
                                             &C::target_signature,
                                             &C::verified,
                                             &C::owner_decision,
                                             &C::waiting_source,
                                             &C::waiting_target,
                                             &C::cancel_note,
                                             &C::cancel_handoff,
                                             &C::confirm_cancellation,
                                             &C::not_verified,
                                             &C::move_custody,
                                             &C::pause_before_moving,
                                             &C::refresh_failed,
                                             &C::no_longer_movable};
  // Ties the list to the struct: a string_view added to the struct but not listed here makes the
  // sizes differ and stops the build. It relies on the struct holding nothing but string_views.
  static_assert(sizeof(C) == sizeof(fields) / sizeof(fields[0]) * sizeof(std::string_view));
  for (auto lang : i18n::all_langs)
    for (auto field : fields)
      EXPECT_FALSE((custody_copy::get(lang).*field).empty()) << i18n::lang_code(lang);
  EXPECT_EQ(custody_copy::FR.sheet_title, "Transférer la garde du Passage");
  EXPECT_EQ(custody_copy::FR.start, "Démarrer le transfert");
}

TEST(PassageText, ShortFormsAndInstants) {
  // Twelve bytes is the limit and still fits whole; the thirteenth is what triggers the cut.
  EXPECT_EQ(short_form("123456789012"), "123456789012");
  EXPECT_EQ(short_form("1234567890123"), "123456789012");
  // The 12th byte inside "é": shown whole rather than cut.
  EXPECT_EQ(short_form("12345678901é3"), "12345678901é3");
  // "é" takes two bytes in UTF-8, here the 11th and 12th, so the cut falls right after it and no
  // character is split.
  EXPECT_EQ(short_form("1234567890é23"), "1234567890é");
  EXPECT_EQ(instant_text(0), "1970-01-01T00:00:00Z");
  // The 999 milliseconds are dropped, not rounded up to the next second.
  EXPECT_EQ(instant_text(1738315800999), "2025-01-31T09:30:00Z");
  // Before 1970 the value is rounded down: -1 ms belongs to the last second of 1969, where
  // division towards zero would give 1970.
  EXPECT_EQ(instant_text(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(instant_text(253402300799000), "9999-12-31T23:59:59Z");
  // One second past the end of year 9999 the date no longer fits four digits, so the plain
  // millisecond number is shown instead.
  EXPECT_EQ(instant_text(253402300800000), "253402300800000");
  // The extremes take the same way out, so no calendar arithmetic can overflow on them.
  EXPECT_EQ(instant_text(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(instant_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

}  // namespace custody_timeline_test
}  // namespace tarno::ui::chat
