// The Passage details drawer in the in-memory DOM with fake timers: its phases
// for each Passage state, the 2-second poll, closing, the focus scripts and
// the release of held output.

#include "ui/chat/passage_details/passage_details.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "passage_details_fakes.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::chat {
namespace passage_details_test {

using namespace tarno::reactive;
using namespace std::chrono_literals;
using testing::FakePassageDetails;

// The service is compared by address, so equal props mean the same fake and not one with equal
// content.
struct HostProps {
  FakePassageDetails* service;
  PassageDetailsProps drawer;
  bool operator==(const HostProps&) const = default;
};

// Puts the fake calls in the context for the drawer below it, and shows "waiting" for as long as
// the drawer has no first result.
Node host(Scope& cx, const HostProps& p) {
  provide_context(cx, p.service->calls());
  return suspense(h("p").child("waiting"), PassageDetails(p.drawer));
}

// app comes last so that it is destroyed before the service and signals it uses. It is a pointer
// so that a test can change the signals before mounting, or mount several times.
struct DrawerTest : ::testing::Test {
  FakePassageDetails service;
  Signal<std::optional<std::string>> passage_id{std::optional<std::string>("p1")};
  realtime::TurnsSignal turns{realtime::TurnList{}};
  Signal<bool> streaming{false};
  Signal<bool> open{true};
  int closes = 0;
  std::unique_ptr<TestApp> app;

  void mount() {
    app = std::make_unique<TestApp>(component(
        host, HostProps{&service,
                        {passage_id, turns, streaming, open, Callback<>([this] { ++closes; })}}));
  }
  void settle() { app->settle(); }
  // Joins the data-state of the phases in page order into one string. There are six, and the tests
  // rely on the fourth being Act and the fifth Verify.
  std::string phases() {
    std::string out;
    for (const auto* li : find_all_by_class(app->dom().body(), "passage-phase"))
      out += (out.empty() ? "" : " ") + *li->attr("data-state");
    return out;
  }
  // Reads the first screen-reader-only element, so the status has to come before any other such
  // element in the page.
  std::string status() {
    return find_all_by_class(app->dom().body(), "chat-sr-only")[0]->text_content();
  }
  // Exactly one poll interval.
  void tick() { app->advance(2000ms); }
  // Answers a whole fetch, so one must already be in flight, started by mounting, by a tick or by
  // a change of Passage.
  void show(api::PassageView p, std::vector<api::PassageEventView> e = {},
            std::vector<api::GateView> g = {}) {
    service.answer(std::move(p), std::move(e), std::move(g));
    settle();
  }
};

// Only "get p1" is logged until the Passage has been answered: the three calls run one after
// another, not together.
TEST_F(DrawerTest, WaitsForItsFirstFetchThenShowsTheMap) {
  mount();
  EXPECT_TRUE(app->by_text("waiting"));
  EXPECT_EQ(service.log, (std::vector<std::string>{"get p1"}));
  show(testing::passage("p1", "running"));
  EXPECT_EQ(service.log, (std::vector<std::string>{"get p1", "events p1", "gates p1"}));
  EXPECT_FALSE(app->by_text("waiting"));
  EXPECT_EQ(app->by_id("passage-details-title")->text_content(), "Passage Map");
  EXPECT_EQ(phases(), "complete complete complete current pending pending");
  EXPECT_EQ(status(), "Act");
}

struct StateCase {
  std::string state;
  std::vector<api::PassageEventView> events;
  std::vector<std::string> gates;
  std::string phases;
  std::string status;
  // The text expected in the Verify phase unless a row overrides it. The rows that do are the two
  // in which that phase is complete.
  std::string verify_detail = "Required verification has not run";
};

// Gates count as waiting only with the exact status "pending"; "Pending" and the number 3 leave
// Act current. A waiting gate blocks Act even while Verify is current, and the status then speaks
// of the approval. Held output does the same without any gate. In the cancelled row, "step"
// without its dot and "Action.taken" with a capital leave Act pending.
TEST_F(DrawerTest, PhasesAndStatusFollowThePassage) {
  const std::vector<StateCase> cases{
      {"draft", {}, {}, "complete current pending pending pending pending", "Inspect"},
      {"checking", {}, {}, "complete complete pending pending pending pending", "Inspect"},
      {"running", {}, {}, "complete complete complete current pending pending", "Act"},
      {"running",
       {},
       {R"({"id":"g1","status":"pending","binding":{"capability":"fs.write"}})"},
       "complete complete complete blocked pending pending",
       "Approval Needed"},
      {"running",
       {},
       {R"({"id":"g1","status":"Pending"})", R"({"status":3})"},
       "complete complete complete current pending pending",
       "Act"},
      {"verifying",
       {},
       {R"({"id":"g1","status":"pending"})"},
       "complete complete complete blocked current pending",
       "Approval Needed"},
      {"sealed",
       {testing::event(1, "step.started")},
       {},
       "complete complete complete complete complete complete",
       "Seal",
       "Actions recorded"},
      {"failed", {}, {}, "complete complete complete pending blocked pending", "Inspect"},
      {"failed",
       {testing::event(1, "passage.verification_failed")},
       {},
       "complete complete complete pending complete pending",
       "Inspect",
       "Actions recorded"},
      {"cancelled",
       {testing::event(1, "step"), testing::event(2, "Action.taken")},
       {},
       "complete complete complete pending pending pending",
       "Inspect"},
      {"rolled_back",
       {testing::event(1, "step.")},
       {},
       "complete complete complete complete pending pending",
       "Inspect"},
      {"running",
       {testing::held_output(1)},
       {},
       "complete complete complete blocked pending pending",
       "Approval Needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state + " " + c.phases);
    mount();
    std::vector<api::GateView> gates;
    for (const auto& g : c.gates) gates.push_back(testing::gate(g));
    show(testing::passage("p1", c.state), c.events, gates);
    EXPECT_EQ(phases(), c.phases);
    EXPECT_EQ(status(), c.status);
    const auto lis = find_all_by_class(app->dom().body(), "passage-phase");
    // Searched for and not compared, because the phase's text holds more than this detail.
    EXPECT_NE(lis[4]->text_content().find(c.verify_detail), std::string::npos);
    // The mounted drawer has callbacks into service, so it goes first; the fake is then replaced
    // to start the next row with an empty log and no open calls.
    app.reset();
    service = {};
  }
}

// The allowed gate gets no row. A gate without a capability is still listed, under the fallback
// word "action".
TEST_F(DrawerTest, WaitingGatesLinkToTheirPagesInListOrder) {
  mount();
  show(testing::passage("p1", "running"), {},
       {testing::gate(R"({"id":"g1","status":"pending","binding":{"capability":"fs.write"}})"),
        testing::gate(R"({"status":"pending"})"),
        testing::gate(R"({"id":"g3","status":"allowed"})")});
  const auto rows = find_all_by_class(app->dom().body(), "passage-gate");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(find_all_by_tag(*rows[0], "code")[0]->text_content(), "fs.write");
  EXPECT_EQ(find_all_by_tag(*rows[0], "a")[0]->attr("href"), "/chat/app/gates/g1");
  EXPECT_EQ(find_all_by_tag(*rows[0], "a")[0]->text_content(), "Passage details");
  EXPECT_EQ(find_all_by_tag(*rows[1], "code")[0]->text_content(), "action");
  EXPECT_EQ(find_all_by_tag(*rows[1], "a")[0]->attr("href"), "/chat/app/gates/");
}

// With no Passage to ask about, the phases come from the conversation's latest reply: its tool
// call completes the second and third phases and becomes evidence, and its approval request blocks
// Act.
TEST_F(DrawerTest, WithoutAPassageNothingIsFetchedAndTheLiveReplyMovesThePhases) {
  passage_id.set(std::nullopt);
  mount();
  settle();
  EXPECT_TRUE(service.log.empty());
  EXPECT_EQ(phases(), "current current pending pending pending pending");
  EXPECT_EQ(status(), "Inspect");

  auto reply = realtime::ChatTurn::assistant();
  reply.items.emplace_back(realtime::ToolCallItem{"read_file", "{\"path\":\"a\"}", {}, {}});
  reply.items.emplace_back(realtime::ApprovalItem{"ap-1", "shell", "Run make"});
  realtime::append_turn(turns, reply);
  streaming.set(true);
  settle();
  EXPECT_EQ(phases(), "current complete complete blocked pending pending");
  EXPECT_EQ(status(), "Approval Needed");
  const auto rows = find_all_by_class(app->dom().body(), "passage-gate");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0]->text_content().find("Run make"), std::string::npos);
  EXPECT_NE(rows[0]->text_content().find("ap-1"), std::string::npos);
  const auto evidence = find_all_by_class(app->dom().body(), "passage-evidence");
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_EQ(evidence[0]->text_content(), "read_file{\"path\":\"a\"}");

  // The reply cut off by a lost connection blocks Verify.
  reply.streaming = false;
  reply.error = std::string(realtime::kConnectionLost);
  // Replaces the turn already in the list instead of adding one. Once the reply has ended with the
  // error, its approval no longer blocks Act.
  realtime::set_turn(turns.peek()[0], reply);
  streaming.set(false);
  settle();
  EXPECT_EQ(phases(), "current complete complete complete blocked pending");

  // A full poll interval passes to show that the timer, too, fetches nothing without a Passage.
  tick();
  settle();
  EXPECT_TRUE(service.log.empty());
}

TEST_F(DrawerTest, PollsEveryTwoSecondsInPlaceAndNeverOverlaps) {
  // The drawer stays closed for the whole test, so polling does not depend on it being open.
  open.set(false);
  mount();
  show(testing::passage("p1", "running"));
  tick();
  settle();
  EXPECT_EQ(service.fetches(), 2u);
  // Still the last bundle while the next fetch runs: no placeholder.
  EXPECT_FALSE(app->by_text("waiting"));
  EXPECT_EQ(status(), "Act");
  // Ticks while the fetch is in flight start nothing.
  tick();
  tick();
  settle();
  EXPECT_EQ(service.fetches(), 2u);
  show(testing::passage("p1", "verifying"));
  EXPECT_EQ(status(), "Verify");
  tick();
  settle();
  EXPECT_EQ(service.fetches(), 3u);
}

// No tick is needed: the change of id itself starts the fetch. Meanwhile the phases are those of
// having no Passage, since the sealed state of p1 would be wrong for p2.
TEST_F(DrawerTest, AnotherPassageIsFetchedAtOnceAndTheOldOneIsNotShownForIt) {
  mount();
  show(testing::passage("p1", "sealed"));
  passage_id.set(std::string("p2"));
  settle();
  EXPECT_EQ(service.log.back(), "get p2");
  // Until p2 has answered, nothing of p1 stands for it.
  EXPECT_EQ(phases(), "current current pending pending pending pending");
  show(testing::passage("p2", "running"));
  EXPECT_EQ(status(), "Act");
}

// The refused events call stops the sequence, so the gates are never asked for. The drawer falls
// back to its view without a Passage and raises no alert, and the next poll tries again from the
// start.
TEST_F(DrawerTest, AFailedCallEndsTheFetchAndShowsNoPassage) {
  mount();
  service.passage.answer(testing::passage("p1", "running"));
  service.events.answer(std::unexpected(api::ServiceCallError{}));
  settle();
  EXPECT_EQ(service.log, (std::vector<std::string>{"get p1", "events p1"}));
  EXPECT_EQ(phases(), "current current pending pending pending pending");
  EXPECT_FALSE(app->by_role("alert"));
  tick();
  settle();
  show(testing::passage("p1", "running"));
  EXPECT_EQ(status(), "Act");
}

// Closing is left to the owner: the clicks only call on_close, and the drawer stays open until the
// open signal changes. The focus script runs when the drawer first appears and when open changes.
TEST_F(DrawerTest, CloseButtonsCallOnCloseAndOpenDecidesTheFocusScript) {
  mount();
  // The drawer is still waiting for its first fetch, so there is nothing to move focus into yet.
  EXPECT_FALSE(app->dom().find_script("passage-details-drawer"));
  show(testing::passage("p1", "running"));
  EXPECT_EQ(app->dom().scripts().back().script, kPassageDetailsOpenScript);
  const auto* drawer = app->by_id("passage-details-drawer");
  EXPECT_TRUE(drawer->has_class("open"));
  EXPECT_EQ(drawer->attr("aria-modal"), "true");
  app->click(app->by_id("passage-details-close"));
  app->click(app->by_role("button", "Close Passage details"));
  EXPECT_EQ(closes, 2);

  // Taken as a baseline, so that closing can be shown to add exactly one script and the later poll
  // none.
  const auto scripts = app->dom().scripts().size();
  open.set(false);
  settle();
  EXPECT_EQ(app->dom().scripts().size(), scripts + 1);
  EXPECT_EQ(app->dom().scripts().back().script, kPassageDetailsCloseScript);
  EXPECT_FALSE(app->by_id("passage-details-drawer")->has_class("open"));
  // Takes the backdrop out of the tab order while the drawer is closed.
  EXPECT_EQ(find_all_by_class(app->dom().body(), "passage-details-backdrop")[0]->attr("tabindex"),
            "-1");
  // Polls do not run the scripts again.
  tick();
  show(testing::passage("p1", "running"));
  EXPECT_EQ(app->dom().scripts().size(), scripts + 1);
}

// The search runs back from the newest step: the third has an object as content, and its "x" is
// not used instead; the second is blank; so the first one's text is shown. All three still appear
// as evidence, labelled with type and seq.
TEST_F(DrawerTest, OutcomeOfTheLastSuccessfulStepWithAFallBackOverBlankOnes) {
  mount();
  show(testing::passage("p1", "running"),
       {testing::event(1, "step.succeeded", R"({"output":{"result":{"text":"First result"}}})"),
        testing::event(2, "step.succeeded", R"({"output":{"result":{"content":"  "}}})"),
        testing::event(3, "step.succeeded", R"({"output":{"result":{"content":{},"text":"x"}}})")});
  const auto outcome = find_all_by_class(app->dom().body(), "passage-outcome");
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0]->attr("aria-label"), "Review the outcome");
  EXPECT_EQ(find_all_by_tag(*outcome[0], "p")[0]->text_content(), "First result");
  const auto rows = find_all_by_class(app->dom().body(), "passage-evidence");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]->text_content(), "step.succeeded#3");
}

}  // namespace passage_details_test
}  // namespace tarno::ui::chat
