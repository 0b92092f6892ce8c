// The Passage page: its loader (call order, failures, final states, the
// custody preview and the capabilities it asks for), the 3-second poll that
// refreshes in place and never overlaps a slow load, and the layout: action
// bar, phase strip, Gates, events, change journal and custody sections.

#include <gtest/gtest.h>

#include <map>

#include "activity_fakes.hpp"
#include "custody_fixtures.hpp"
#include "passage_page_fakes.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/passage_page/passage_loader.hpp"
#include "ui/chat/passage_page/passage_page.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/workbench_copy.hpp"

namespace tarno::ui::chat {
namespace passage_page_test {

using namespace tarno::reactive;
using testing::FakePassagePage;
using Log = std::vector<std::string>;

// What a load of p1 asks for when Gates are usable and the state adds nothing. Events start after
// sequence 0, and changes start after 0 with a limit of 200.
const Log kBase{"account",       "passage p1",  "contracts p1", "events p1 0", "changes p1 0 200",
                "recoveries p1", "gates p1",    "schedule p1",  "handoffs p1"};

// Appends the calls that a state adds, which come after the nine base ones.
Log base_then(Log more) {
  Log out = kBase;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// Runs the loader to its end against the fake. The Signal is passed by value but shares its cell,
// so a test reads what the loader wrote through its own copy.
api::CallResult<PassagePageData> load(FakePassagePage& service, Signal<bool> final_flag,
                                      bool gates = true) {
  return testing::settled(load_passage_page(service.calls(), "p1", final_flag, gates));
}

// ---- The loader -----------------------------------------------------------

TEST(PassageLoader, CallsOneAfterAnotherOnlyWhatTheStateAsksFor) {
  struct Case {
    std::string name;
    std::string state;
    bool accepted;
    std::vector<std::string> handoff_statuses;
    bool gates;
    Log calls;
  };
  // An accepted contract adds the plan call, and the sealed state adds the Seal before it. The
  // preview needs a paused Passage with no handoff still under way: cancelled, committed and
  // expired ones do not block it, while a single source_released beside a cancelled one does. The
  // environments call follows the preview and carries the contract's capabilities, so without a
  // contract it is just "environments v2".
  const std::vector<Case> cases{
      {"running, nothing accepted", "running", false, {}, true, kBase},
      {"Gates unusable", "running", false, {}, false,
       {"account", "passage p1", "contracts p1", "events p1 0", "changes p1 0 200",
        "recoveries p1", "schedule p1", "handoffs p1"}},
      {"sealed and accepted", "sealed", true, {}, true, base_then({"seal p1", "plan p1"})},
      {"paused, no handoffs", "paused", true, {}, true,
       base_then({"plan p1", "preview p1", "environments fs.read v2"})},
      {"paused, handoffs finished", "paused", false, {"cancelled", "committed", "expired"}, true,
       base_then({"preview p1", "environments v2"})},
      {"paused, offered", "paused", true, {"offered"}, true, base_then({"plan p1"})},
      {"paused, source released", "paused", true, {"cancelled", "source_released"}, true,
       base_then({"plan p1"})},
      {"paused, target accepted", "paused", true, {"target_accepted"}, true, base_then({"plan p1"})},
      {"not paused", "failed", true, {}, true, base_then({"plan p1"})},
  };
  for (const auto& c : cases) {
    FakePassagePage service;
    service.passage.state = c.state;
    if (c.accepted)
      service.contracts = {testing::contract_view({{"required_capabilities", {"fs.read"}}}, 5)};
    for (std::size_t i = 0; i < c.handoff_statuses.size(); ++i)
      service.handoffs.push_back(testing::handoff("h" + std::to_string(i), c.handoff_statuses[i]));
    Signal<bool> final_flag(false);
    const auto result = load(service, final_flag, c.gates);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(service.log, c.calls) << c.name;
    EXPECT_EQ(result->seal.has_value(), c.state == "sealed") << c.name;
    EXPECT_EQ(result->plan.has_value(), c.accepted) << c.name;
    // Read from the expected calls, so the preview and environments results are held to the same
    // case row as the log.
    const bool previewed = std::ranges::find(c.calls, "preview p1") != c.calls.end();
    EXPECT_EQ(result->custody_preview.has_value(), previewed) << c.name;
    EXPECT_EQ(result->environments.size(), previewed ? 1u : 0u) << c.name;
  }
}

// Refuses one call at a time and counts how far the load got. The full run here is 12 calls: nine
// base ones, then plan, preview and environments. A required call ends the run at its own
// position, so gates stops at 7, while recoveries, sixth in line, is passed over and the run goes
// on to 12. A refused preview gives 11 because the environments are then not asked for.
TEST(PassageLoader, RequiredCallsFailTheLoadAndTheOthersFallBack) {
  struct Case {
    std::string failing;
    bool fails;
    std::size_t calls_made;  // including the failing one
  };
  // A paused Passage with an accepted contract reaches every call but the
  // Seal (a sealed Passage's Seal failure is tested with the final states).
  const std::vector<Case> cases{
      {"account", true, 1},      {"passage", true, 2},      {"contracts", true, 3},
      {"events", true, 4},       {"changes", true, 5},      {"gates", true, 7},
      {"recoveries", false, 12}, {"schedule", false, 12},   {"handoffs", false, 12},
      {"plan", false, 12},       {"preview", false, 11},    {"environments", false, 12},
  };
  for (const auto& c : cases) {
    FakePassagePage service;
    service.passage.state = "paused";
    service.contracts = {testing::contract_view({}, 5)};
    service.recoveries = {testing::recovery("r1", "p1")};
    // Committed, so the list is not empty but the preview is still asked for. An offered handoff
    // would cut the run short of the preview and environments cases.
    service.handoffs = {testing::handoff("h1", "committed")};
    service.failing = {c.failing};
    Signal<bool> final_flag(false);
    const auto result = load(service, final_flag);
    EXPECT_EQ(service.log.size(), c.calls_made) << c.failing;
    ASSERT_EQ(!result.has_value(), c.fails) << c.failing;
    if (c.fails) {
      EXPECT_EQ(error_text(result.error()), "refused: " + c.failing);
      continue;
    }
    // A fallback is an empty list or an empty optional, and it touches just the part whose call
    // failed. The environments are the exception, since they also come out empty when the preview
    // before them fails.
    EXPECT_EQ(result->recoveries.empty(), c.failing == "recoveries");
    EXPECT_EQ(result->schedule.has_value(), c.failing != "schedule");
    EXPECT_EQ(result->handoffs.empty(), c.failing == "handoffs");
    EXPECT_EQ(result->plan.has_value(), c.failing != "plan");
    EXPECT_EQ(result->custody_preview.has_value(), c.failing != "preview");
    EXPECT_EQ(result->environments.empty(), c.failing == "preview" || c.failing == "environments");
  }
}

// The flag is what stops the page's poll, so it has to be set as soon as the Passage arrives
// rather than when the whole load succeeds. State names match by exact case: "Sealed" is not
// final.
TEST(PassageLoader, FinalStatesAreKnownBeforeTheLaterCalls) {
  const std::map<std::string, bool> states{{"sealed", true},     {"cancelled", true},
                                           {"rolled_back", true}, {"failed", false},
                                           {"running", false},    {"Sealed", false}};
  for (const auto& [state, final] : states) {
    FakePassagePage service;
    service.passage.state = state;
    // Starts at the opposite of the expected value, so the loader must write both true and false.
    // A loader that merely set it for final states would fail on "failed" and "running".
    Signal<bool> final_flag(!final);
    (void)load(service, final_flag);
    EXPECT_EQ(final_flag.peek(), final) << state;
  }
  // A failing Seal fails the load, but the Passage is already known final.
  FakePassagePage service;
  service.passage.state = "sealed";
  service.failing = {"seal"};
  Signal<bool> final_flag(false);
  EXPECT_FALSE(load(service, final_flag).has_value());
  EXPECT_TRUE(final_flag.peek());
  // A run that never got the Passage leaves the flag alone.
  service.failing = {"passage"};
  EXPECT_FALSE(load(service, final_flag).has_value());
  EXPECT_TRUE(final_flag.peek());
}

// Cancels a run while its second call is held. Had the run gone on after the release, "contracts
// p1" would show up as a third log entry.
TEST(PassageLoader, StopsCallingOnceNobodyWaits) {
  FakePassagePage service;
  service.hold = true;
  Signal<bool> final_flag(false);
  auto future = load_passage_page(service.calls(), "p1", final_flag, true);
  service.release();  // account
  EXPECT_EQ(service.log, (Log{"account", "passage p1"}));
  future.cancel();
  service.passage.state = "sealed";
  service.release();
  EXPECT_TRUE(service.pending.empty());
  EXPECT_EQ(service.log.size(), 2u);
  EXPECT_FALSE(final_flag.peek());  // a replaced run's Passage is not the page's
}

// Checks which contract counts as current and how its capabilities are read. The last accepted
// contract wins over later drafts: with a and b accepted and c a draft, the answer is b. With
// drafts alone, the last one is used.
TEST(PassageLoader, CapabilitiesComeFromTheCurrentContract) {
  using testing::contract_view;
  // The number in the middle is dropped without losing the strings around it, so one bad element
  // does not empty the list.
  const nlohmann::json mixed = {{"required_capabilities", {"filesystem.read", 3, "process.exec_sandboxed"}}};
  struct Case {
    std::string name;
    std::vector<api::PassageContractView> contracts;
    std::vector<std::string> capabilities;
  };
  const std::vector<Case> cases{
      {"none", {}, {}},
      {"strings kept in order", {contract_view(mixed, 1)},
       {"filesystem.read", "process.exec_sandboxed"}},
      {"missing", {contract_view({{"intended_outcome", "x"}}, 1)}, {}},
      {"not an array", {contract_view({{"required_capabilities", "fs.read"}}, 1)}, {}},
      {"no body", {api::PassageContractView{}}, {}},
      {"last accepted over later drafts",
       {contract_view({{"required_capabilities", {"a"}}}, 1),
        contract_view({{"required_capabilities", {"b"}}}, 2),
        contract_view({{"required_capabilities", {"c"}}})},
       {"b"}},
      {"none accepted: the last one",
       {contract_view({{"required_capabilities", {"a"}}}),
        contract_view({{"required_capabilities", {"b"}}})},
       {"b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(required_capabilities(c.contracts), c.capabilities) << c.name;
    // Null goes with an empty list. A contract without a body is still current, though it yields
    // no capabilities.
    const auto* current = current_contract(c.contracts);
    EXPECT_EQ(current == nullptr, c.contracts.empty()) << c.name;
  }
  // The environments call carries them, protocol 2.
  FakePassagePage service;
  service.passage.state = "paused";
  service.contracts = {contract_view(mixed, 1)};
  Signal<bool> final_flag(false);
  (void)load(service, final_flag);
  // The environments call is the last of the run, so the back of the log is the line to check.
  EXPECT_EQ(service.log.back(), "environments filesystem.read process.exec_sandboxed v2");
}

// ---- The page -------------------------------------------------------------

struct PassagePageTest : ::testing::Test {
  FakePassagePage service;
  ShellData shell;
  testing::HandoffService handoff_service;
  SessionCalls session = handoff_service.calls();
  std::unique_ptr<TestApp> app;

  // Can be called again within a test. The new app is built, and makes its calls, before the
  // assignment destroys the old one. With nothing held, the first load has finished by the time
  // this returns.
  void mount() {
    app = std::make_unique<TestApp>(component(
        testing::passage_page_host,
        testing::PassagePageHostProps{&service, &shell, &session, PassageWorkbenchPage("p1")}));
  }
  // One poll period at a time, so each tick's load lands before the next.
  void poll(int ticks) {
    for (int i = 0; i < ticks; ++i) app->advance(Milliseconds(3'000));
  }
  // Answering one call lets the run make its next, which is held in turn, so this loops until
  // nothing is pending. A first load with usable Gates takes ten rounds: the flags and the nine
  // base calls. Settling between rounds lets the page act on each answer.
  void release_all() {
    while (!service.pending.empty()) {
      service.release();
      app->settle();
    }
  }
  // Sets the role in the shell's account, not in the service's. The fake's own account stays
  // "member", so the administrator test can tell which of the two the page reads.
  void set_role(std::string role) {
    api::AccountView account;
    account.role = std::move(role);
    shell.account.set(Loaded<api::AccountView>(std::in_place, account));
  }
  const DomNode* main() { return app->by_id("main-content"); }
  // Null while no Passage is on screen, which is how the tests tell a loaded page from a loading
  // or failed one. It needs the main element to exist.
  const DomNode* chip() {
    auto found = find_all_by_class(*main(), "workbench-state");
    return found.empty() ? nullptr : found.front();
  }
  // Looks inside the action bar alone, so a retry button or the custody sheet's buttons do not
  // count.
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    for (const auto* b : find_all_by_class(*main(), "passage-action-bar"))
      for (const auto* button : find_all_by_tag(*b, "button")) out.push_back(button->text_content());
    return out;
  }
  // Each page load begins with one flags call, so this is the number of loads started since the
  // log was last taken.
  std::size_t flag_calls() { return static_cast<std::size_t>(std::ranges::count(service.log, "flags")); }
  // Counts scripts over the life of the current app, so a test can check that the scroll lock was
  // taken or released exactly once.
  std::size_t scripts_with(std::string_view fragment) {
    std::size_t n = 0;
    for (const auto& s : app->dom().scripts())
      if (s.script.find(fragment) != std::string::npos) ++n;
    return n;
  }
  // The notice the custody sheet shows about a refresh, or "".
  std::string sheet_notice() {
    const auto* sheet = app->by_id("custody-handoff-sheet");
    // A missing sheet gets its own text, so a check for an empty notice cannot pass just because
    // the sheet is gone.
    if (sheet == nullptr) return "(no sheet)";
    const auto found = find_all_by_class(*sheet, "custody-sheet-stale");
    return found.empty() ? std::string() : found.front()->text_content();
  }
};

struct MaybePassageProps {
  Signal<bool> shown;
  bool operator==(const MaybePassageProps&) const = default;
};
// Reading the signal while rendering ties this component to it, so setting it to false takes the
// page out of the tree.
Node maybe_passage(Scope&, const MaybePassageProps& p) {
  return p.shown() ? PassageWorkbenchPage("p1") : h("p").child("elsewhere");
}

// The page asks for the flags before it runs the loader, since the answer decides whether Gates
// are requested.
Log flags_then(Log calls) {
  calls.insert(calls.begin(), "flags");
  return calls;
}

TEST_F(PassagePageTest, FirstLoadShowsLoadingThenThePassage) {
  // Must be set before mounting, or the first load would finish at once and the loading text could
  // not be seen.
  service.hold = true;
  service.passage.state = "awaiting_approval";
  mount();
  ASSERT_NE(main(), nullptr);
  EXPECT_TRUE(main()->has_class("passage-page"));
  const auto* back = find_all_by_class(*main(), "workbench-back").at(0);
  EXPECT_EQ(back->attr("href"), "/chat/app/activity");
  EXPECT_EQ(back->text_content(), "← Back");
  const auto* loading = app->by_text("Loading…");
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->attr("role"), "status");
  EXPECT_EQ(service.log, Log{"flags"});  // one call at a time
  release_all();
  EXPECT_EQ(service.take_log(), flags_then(kBase));
  EXPECT_EQ(app->by_text("Loading…"), nullptr);
  EXPECT_NE(app->by_text("Passage (verified Task)"), nullptr);
  EXPECT_NE(app->by_text("A Task from an agreed contract to a verified result."), nullptr);
  ASSERT_NE(chip(), nullptr);
  EXPECT_EQ(chip()->text_content(), "Awaiting approval");
  EXPECT_EQ(chip()->attr("class"), "workbench-state live");
}

TEST_F(PassagePageTest, PollRefreshesInPlaceAndNeverOverlapsASlowLoad) {
  mount();
  service.take_log();
  // One millisecond short of the period. The single millisecond added further down completes the
  // 3,000 and fires the first tick.
  app->advance(Milliseconds(2'999));
  EXPECT_TRUE(service.log.empty());
  // The tick starts a run; its answers are held, and the page keeps showing
  // the last Passage meanwhile.
  service.hold = true;
  // Changed before the tick, so the held run will bring "Paused" while the chip must go on showing
  // "Running" until that run ends.
  service.passage.state = "paused";
  app->advance(Milliseconds(1));
  EXPECT_EQ(service.log, Log{"flags"});
  EXPECT_EQ(app->by_text("Loading…"), nullptr);
  EXPECT_EQ(chip()->text_content(), "Running");
  // Ticks while that run is in flight are skipped: nothing restarts it.
  service.release();
  app->settle();
  // Two more periods pass with the account call held. A restarted or overlapping run would add
  // another "flags" to the log.
  app->advance(Milliseconds(3'000));
  app->advance(Milliseconds(3'000));
  EXPECT_EQ(service.log, (Log{"flags", "account"}));
  release_all();
  // The held run finishes as a full load. The Passage is now paused with no handoffs, so preview
  // and environments follow the base calls, and there is no plan because no contract was accepted.
  EXPECT_EQ(service.take_log(), flags_then(base_then({"preview p1", "environments v2"})));
  EXPECT_EQ(chip()->text_content(), "Paused");
  // The next tick after the run ends reloads again.
  service.hold = false;
  app->advance(Milliseconds(3'000));
  EXPECT_EQ(flag_calls(), 1u);
}

// Three periods give three loads for a state that can still change and none for a final one. The
// log is emptied after mounting so that the first load is not counted.
TEST_F(PassagePageTest, FinalStatesStopThePollAndOthersKeepIt) {
  const std::map<std::string, bool> states{
      {"sealed", true}, {"cancelled", true}, {"rolled_back", true}, {"failed", false}};
  for (const auto& [state, final] : states) {
    // Resets every field and the log in place. The app from the previous round still points at
    // this object until the next mount replaces it, so the object must not move.
    service = FakePassagePage{};
    service.passage.state = state;
    mount();
    service.take_log();
    poll(3);
    EXPECT_EQ(flag_calls(), final ? 0u : 3u) << state;
  }
}

// With no earlier Passage to fall back on, the error takes the page's place. The retry starts from
// the flags again rather than resuming at the call that failed.
TEST_F(PassagePageTest, FailedLoadShowsTheErrorAndTheRetryLoadsAgain) {
  service.failing = {"contracts"};
  mount();
  EXPECT_NE(app->by_text("refused: contracts"), nullptr);
  EXPECT_EQ(app->by_text("Passage (verified Task)"), nullptr);
  service.failing.clear();
  service.take_log();
  app->click(app->by_text("Try again"));
  app->settle();
  EXPECT_EQ(service.log, flags_then(kBase));
  EXPECT_EQ(app->by_text("refused: contracts"), nullptr);
  EXPECT_NE(chip(), nullptr);
}

// A refresh that fails keeps the Passage on screen and says so beside it.
TEST_F(PassagePageTest, AFailedRefreshKeepsThePassageAndShowsItsFailure) {
  mount();
  ASSERT_NE(chip(), nullptr);
  // Set after a good first load, so there is a Passage to keep. The same refusal on the first load
  // would leave no chip at all.
  service.failing = {"contracts"};
  poll(1);
  ASSERT_NE(chip(), nullptr);
  EXPECT_EQ(chip()->text_content(), "Running");
  EXPECT_NE(app->by_text("Passage (verified Task)"), nullptr);
  const auto* alert = app->by_text("refused: contracts");
  ASSERT_NE(alert, nullptr);
  service.failing.clear();
  app->click(app->by_text("Try again"));
  app->settle();
  EXPECT_EQ(app->by_text("refused: contracts"), nullptr);
  EXPECT_NE(chip(), nullptr);
}

// Ticks give way to a load in flight, but the owner's retry does not. The flags calls are counted
// from mounting: the failed first load, the held tick load, then the retry, which makes three
// while the second is still unanswered.
TEST_F(PassagePageTest, RetryRunsEvenWhileATickLoadIsInFlight) {
  service.failing = {"passage"};
  mount();
  service.hold = true;
  app->advance(Milliseconds(3'000));
  EXPECT_EQ(flag_calls(), 2u);
  // The failure stays on screen while the tick's run waits; a retry replaces it.
  service.failing.clear();
  app->click(app->by_text("Try again"));
  app->settle();
  EXPECT_EQ(flag_calls(), 3u);
  release_all();
  EXPECT_NE(chip(), nullptr);
}

// Maps states to the six phases, 0 to 5. States that stopped part way, such as paused, failed and
// cancelled, stay at 3, and an unknown one falls back to 0.
TEST_F(PassagePageTest, PhaseStripFollowsTheState) {
  struct Case {
    std::string state;
    std::size_t index;
  };
  const std::vector<Case> cases{
      {"awaiting_contract", 0}, {"checking", 1}, {"queued", 2},      {"awaiting_approval", 2},
      {"running", 3},           {"paused", 3},   {"failed", 3},      {"cancelled", 3},
      {"rolled_back", 3},       {"rolling_back", 3}, {"verifying", 4}, {"sealed", 5},
      {"archived", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(passage_phase_index(c.state), c.index) << c.state;

  service.passage.state = "sealed";
  mount();
  const auto strips = find_all_by_class(*main(), "passage-phase-strip");
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0]->tag, "ol");
  EXPECT_EQ(strips[0]->attr("aria-label"), "Passage Map");
  std::vector<std::string> phases;
  // Joins class and label so one comparison covers order, wording and progress. For a sealed
  // Passage the index is 5, which makes the five phases before it complete and the last one
  // current.
  for (const auto* li : find_all_by_tag(*strips[0], "li"))
    phases.push_back(li->attr("class").value_or("") + " " + li->text_content());
  EXPECT_EQ(phases, (std::vector<std::string>{"complete Contract", "complete Inspect",
                                              "complete Route", "complete Act",
                                              "complete Verify", "current Seal"}));
  EXPECT_EQ(find_all_by_tag(*strips[0], "i").size(), 6u);
}

// A state the page has no entry for must still render: its name is shown as capitalised text, the
// chip is quiet, and the phase strip falls back to index 0, which is Contract.
TEST_F(PassagePageTest, UnknownStateReadsAsTextWithOnlyCancel) {
  service.passage.state = "archived";
  mount();
  EXPECT_EQ(chip()->text_content(), "Archived");
  EXPECT_EQ(chip()->attr("class"), "workbench-state quiet");
  EXPECT_EQ(buttons(), Log{"Cancel Passage"});
  const auto* current = find_all_by_class(*main(), "current").at(0);
  EXPECT_EQ(current->text_content(), "Contract");
}

// Gates appear when the flags allow them and there is at least one. Refused flags do not fail the
// page, they just make Gates unavailable, and the notice title tells that case apart from a flag
// that is off or lacks its requirement.
TEST_F(PassagePageTest, GatesNeedTheFlagAndFailedFlagsShowTheUnreadableNotice) {
  struct Case {
    std::string name;
    std::vector<api::FeatureFlagView> flags;
    bool flags_fail;
    std::vector<api::GateView> gates;
    bool asked;
    bool notice;
    std::string notice_title;
    bool section;
  };
  const auto gate = testing::gate_view({{"id", "g1"}});
  // The two notice cases hold a Gate as well, so its absence from the page comes from the flags
  // and not from an empty list. In the missing requirement case durable_gates is on, but the
  // passages flag it depends on is not listed. The rows copy the default flags before the loop
  // starts resetting the service.
  const std::vector<Case> cases{
      {"usable with Gates", service.flags, false, {gate}, true, false, "", true},
      {"usable without Gates", service.flags, false, {}, true, false, "", false},
      {"missing requirement", {{"durable_gates", true, {"passages"}}}, false, {gate}, false, true,
       "This option is not available", false},
      {"flags failed", service.flags, true, {gate}, false, true,
       "Availability could not be checked", false},
  };
  for (const auto& c : cases) {
    service = FakePassagePage{};
    service.flags = c.flags;
    service.gates = c.gates;
    if (c.flags_fail) service.failing = {"flags"};
    mount();
    EXPECT_EQ(std::ranges::find(service.log, "gates p1") != service.log.end(), c.asked) << c.name;
    const auto* notice = app->by_id("passage-gates-unavailable");
    ASSERT_EQ(notice != nullptr, c.notice) << c.name;
    if (notice) {
      EXPECT_NE(find_by_text(*notice, c.notice_title), nullptr) << c.name;
    }
    EXPECT_EQ(app->by_text("Gate") != nullptr, c.section) << c.name;
    EXPECT_EQ(find_all_by_class(*main(), "workbench-card-grid").size(), c.section ? 1u : 0u)
        << c.name;
    // The rest of the page is there regardless.
    EXPECT_NE(chip(), nullptr) << c.name;
  }
}

// The role is trimmed and compared without regard to case, so " ADMINISTRATOR " counts.
// "org_admin" counts too, but owner must match as a whole, so "owners" does not.
TEST_F(PassagePageTest, AdministratorsAreTheOwnerAndAnyAdminRole) {
  const std::map<std::string, bool> roles{{" ADMINISTRATOR ", true}, {"Owner", true},
                                          {"org_admin", true},       {"owners", false},
                                          {"member", false},         {"", false}};
  for (const auto& [role, admin] : roles) {
    service = FakePassagePage{};
    // With no flags the Gates notice is shown, and the settings link being tested is part of what
    // it offers to administrators.
    service.flags = {};
    set_role(role);
    mount();
    EXPECT_EQ(app->by_text("Open Chat settings") != nullptr, admin) << role;
  }
  // No account, or a failed one: not an administrator.
  shell.account.set(Loaded<api::AccountView>(std::in_place, std::string("failed")));
  mount();
  EXPECT_EQ(app->by_text("Open Chat settings"), nullptr);
}

TEST_F(PassagePageTest, EventsListOrSayNoneWereRecorded) {
  mount();
  EXPECT_NE(app->by_text("Events"), nullptr);
  const auto* none = app->by_text("No Station actions recorded");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->attr("class"), "workbench-description");

  // The empty text is checked first, and these then arrive through an ordinary poll, so the list
  // also has to replace that text in place.
  service.events = {testing::event_view(1, "action_started", 1700000000000, "audit"),
                    testing::event_view(2, "paused", 1700000001000)};
  app->advance(Milliseconds(3'000));
  EXPECT_EQ(app->by_text("No Station actions recorded"), nullptr);
  const auto lists = find_all_by_class(*main(), "passage-event-list");
  ASSERT_EQ(lists.size(), 1u);
  std::vector<std::string> rows;
  // Flattens each row to its child tags and texts, so cell order is checked as well: sequence
  // number, then label with its time in milliseconds, then retention class.
  for (const auto* li : find_all_by_tag(*lists[0], "li")) {
    std::string row;
    for (const auto* child : li->children) row += "[" + child->tag + ":" + child->text_content() + "]";
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"[span:1][div:Action started1700000000000][code:audit]",
                                            "[span:2][div:Paused1700000001000][code:standard]"}));
}

TEST_F(PassagePageTest, ChangeJournalTakesThePageStateAndHidesOnceSealed) {
  struct Case {
    std::string state;
    bool journal;
    bool selectable;
  };
  // Showing the journal and being able to select from it are separate: running and cancelled
  // Passages list their changes without checkboxes, and sealed hides the journal altogether.
  const std::vector<Case> cases{{"running", true, false},   {"paused", true, true},
                                {"failed", true, true},     {"rolling_back", true, true},
                                {"cancelled", true, false}, {"sealed", false, false}};
  for (const auto& c : cases) {
    service = FakePassagePage{};
    service.passage.state = c.state;
    service.changes = {testing::journal_entry("e1", 1)};
    mount();
    // Counts inputs over the whole main area, which works here because no custody sheet is open to
    // add its own.
    const auto checkboxes = find_all_by_tag(*main(), "input");
    EXPECT_EQ(app->by_text("write_file") != nullptr || app->by_text("Write file") != nullptr,
              c.journal)
        << c.state;
    EXPECT_EQ(!checkboxes.empty(), c.selectable) << c.state;
  }
  // No entries: no journal at all.
  service = FakePassagePage{};
  mount();
  EXPECT_EQ(app->by_text("Write file"), nullptr);
}

TEST_F(PassagePageTest, CustodyPanelsGetTheHandoffsAndMoveCustodyOpensTheSheet) {
  service.passage.state = "paused";
  mount();
  // No handoffs yet, so there is no timeline, and the sheet does not exist until the button is
  // clicked.
  EXPECT_EQ(app->by_text("Custody timeline"), nullptr);
  EXPECT_EQ(app->by_id("custody-handoff-sheet"), nullptr);
  const auto* move = app->by_text("Move custody");
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->attr("title"), "Pause this Passage before moving custody.");
  EXPECT_EQ(buttons(), (Log{"Resume", "Move custody", "Cancel Passage", "Roll back"}));
  app->click(move);
  app->settle();
  EXPECT_NE(app->by_id("custody-handoff-sheet"), nullptr);

  // A handoff in flight: no preview, so no button; the open sheet stays with a notice, and the
  // timeline lists the handoff.
  service.handoffs = {testing::handoff("h1", "offered")};
  app->advance(Milliseconds(3'000));
  EXPECT_EQ(app->by_text("Move custody"), nullptr);
  EXPECT_NE(app->by_id("custody-handoff-sheet"), nullptr);
  EXPECT_NE(sheet_notice().find("can no longer move custody"), std::string::npos);
  EXPECT_NE(app->by_text("Custody timeline"), nullptr);
  // The preview comes back, and the notice goes.
  service.handoffs = {testing::handoff("h1", "cancelled")};
  app->advance(Milliseconds(3'000));
  EXPECT_NE(app->by_id("custody-handoff-sheet"), nullptr);
  EXPECT_EQ(sheet_notice(), "");
}

// The sheet the owner opened stays, with the choices made in it, until the owner closes it:
// a refresh that cannot read the custody preview, or finds the Passage no longer paused, only
// adds a notice to it. Its page-wide scroll lock goes with it, however it goes.
TEST_F(PassagePageTest, AnOpenCustodySheetStaysThroughRefreshesUntilTheOwnerClosesIt) {
  service.passage.state = "paused";
  mount();
  app->click(app->by_text("Move custody"));
  // Looks the checkbox up afresh at each use, across the whole body, and returns null if there is
  // none.
  const auto step_box = [&] {
    for (const auto* n : find_all_by_tag(app->dom().body(), "input"))
      if (n->attr("name") == "custody_artifact") return n;
    return static_cast<const DomNode*>(nullptr);
  };
  ASSERT_NE(step_box(), nullptr);
  // Ticks the box, which turns the counter to "1/1". That text is the sign, after each refresh
  // below, that the choice survived and the sheet was not rebuilt.
  app->change(step_box(), "", true);
  ASSERT_NE(app->by_text("1/1"), nullptr);

  // The preview is an optional call, so this refresh succeeds without it. The notice therefore has
  // to carry the refusal itself, as no page error is shown for it.
  service.failing = {"preview"};
  poll(1);
  ASSERT_NE(app->by_id("custody-handoff-sheet"), nullptr);
  EXPECT_NE(app->by_text("1/1"), nullptr);
  EXPECT_NE(sheet_notice().find("could not be refreshed"), std::string::npos);
  EXPECT_NE(sheet_notice().find("refused: preview"), std::string::npos);

  service.failing.clear();
  // Now nothing fails, but a running Passage is not asked for a preview. The notice must change
  // from a failed refresh to custody that can no longer be moved.
  service.passage.state = "running";
  poll(1);
  ASSERT_NE(app->by_id("custody-handoff-sheet"), nullptr);
  EXPECT_NE(app->by_text("1/1"), nullptr);
  EXPECT_NE(sheet_notice().find("can no longer move custody"), std::string::npos);

  // Still zero after two refreshes, which shows that neither of them took the sheet down and put
  // it back. Closing then releases the lock once.
  EXPECT_EQ(scripts_with("classList.remove(\"custody-sheet-open\")"), 0u);
  app->click(app->by_role("button", "Close"));
  EXPECT_EQ(app->by_id("custody-handoff-sheet"), nullptr);
  EXPECT_EQ(scripts_with("classList.remove(\"custody-sheet-open\")"), 1u);
}

TEST_F(PassagePageTest, TheScrollLockGoesWhenThePageGoesWithTheSheetOpen) {
  service.passage.state = "paused";
  Signal<bool> shown(true);
  // Mounted by hand instead of through mount(), so that the test can remove the page while the
  // host stays up.
  app = std::make_unique<TestApp>(component(
      testing::passage_page_host,
      testing::PassagePageHostProps{&service, &shell, &session,
                                    component(maybe_passage, MaybePassageProps{shown})}));
  app->click(app->by_text("Move custody"));
  ASSERT_NE(app->by_id("custody-handoff-sheet"), nullptr);
  EXPECT_EQ(scripts_with("classList.add(\"custody-sheet-open\")"), 1u);
  // Removes the page without closing the sheet first. The lock applies to the whole document, so
  // if it were left behind, whatever is shown next could not scroll.
  shown.set(false);
  app->settle();
  EXPECT_EQ(scripts_with("classList.remove(\"custody-sheet-open\")"), 1u);
}

struct RoutedPassageProps {
  Signal<std::string> id;
  bool operator==(const RoutedPassageProps&) const = default;
};
// Reads the id while rendering, so a new id reaches the same page component as a changed argument,
// as happens when the route changes.
Node routed_passage(Scope&, const RoutedPassageProps& p) { return PassageWorkbenchPage(p.id()); }

TEST_F(PassagePageTest, AnotherPassageStartsAfreshInsteadOfShowingTheLastOne) {
  Signal<std::string> id(std::string("p1"));
  app = std::make_unique<TestApp>(component(
      testing::passage_page_host,
      testing::PassagePageHostProps{&service, &shell, &session,
                                    component(routed_passage, RoutedPassageProps{id})}));
  ASSERT_EQ(chip()->text_content(), "Running");
  service.take_log();
  // Holds the new load, so the moment between the two Passages can be checked. A poll would keep
  // the old Passage on screen here, but a different id must go back to the loading text.
  service.hold = true;
  id.set("p2");
  app->settle();
  EXPECT_NE(app->by_text("Loading…"), nullptr);
  EXPECT_EQ(chip(), nullptr);
  release_all();
  // Third in the log, after flags and account. The fake answers with the same Passage whatever id
  // is asked for, so the log is what shows that p2 was requested.
  EXPECT_EQ(service.log.at(2), "passage p2");
  EXPECT_NE(chip(), nullptr);
}

// ---- The action bar -------------------------------------------------------

struct ActionBarTest : ::testing::Test {
  // Filled by position, and many neighbours have the same type, so a swap would still compile.
  // Keep this in the order of the struct's fields.
  PassagePageCells cells{
      Signal<std::uint64_t>(0), Signal<bool>(false), Signal<bool>(false), Signal<bool>(false),
      Signal<std::optional<std::string>>(std::nullopt),
      Signal<std::optional<std::string>>(std::nullopt), Signal<std::string>(""),
      Signal<std::uint8_t>(0), Signal<bool>(false),
      Signal<std::optional<std::string>>(std::nullopt), Signal<bool>(false),
      Signal<std::optional<std::string>>(std::nullopt), Signal<bool>(false),
      Signal<std::optional<std::string>>(std::nullopt),
      Signal<std::vector<std::string>>(std::vector<std::string>{})};
  Log calls;
  PassageActions actions;
  std::unique_ptr<TestApp> app;

  ActionBarTest() {
    // Logs without touching the cells, so if armed_action is cleared after a confirm, the bar did
    // it. A missing expected state is logged as "-".
    actions.run_passage_action = [this](std::string action, std::optional<std::string> expected) {
      calls.push_back("run " + action + " " + expected.value_or("-"));
    };
    // Sets the cell as well as logging, because the bar shows its "Confirm:" label from that cell.
    actions.arm_action = [this](std::string action) {
      calls.push_back("arm " + action);
      cells.armed_action.set(action);
    };
  }
  void mount(std::string state, bool preview = false) {
    app = std::make_unique<TestApp>(PassageActionBar({std::move(state), preview, cells, actions}));
  }
  // "label|class|disabled" per button.
  Log shown() {
    Log out;
    for (const auto* b : find_all_by_tag(app->dom().body(), "button"))
      out.push_back(b->text_content() + "|" + b->attr("class").value_or("") +
                    (b->has_attr("disabled") ? "|disabled" : "") +
                    (b->attr("type") == "button" ? "" : "|untyped"));
    return out;
  }
  const DomNode* button(std::string_view label) { return app->by_text(label); }
};

TEST_F(ActionBarTest, ButtonsFollowTheState) {
  struct Case {
    std::string state;
    bool preview;
    Log buttons;
  };
  // "Move custody" needs both a paused state and a preview, so running with a preview does not
  // show it. Cancel stays available for awaiting_contract and verifying, a cancelled Passage can
  // still be rolled back, and rolled_back and sealed offer nothing.
  const std::vector<Case> cases{
      {"queued", false, {"Pause|btn-c", "Cancel Passage|btn-c danger"}},
      {"running", false, {"Pause|btn-c", "Cancel Passage|btn-c danger", "Roll back|btn-c"}},
      {"awaiting_approval", false, {"Pause|btn-c", "Cancel Passage|btn-c danger"}},
      {"paused", false, {"Resume|btn-c pri", "Cancel Passage|btn-c danger", "Roll back|btn-c"}},
      {"paused", true,
       {"Resume|btn-c pri", "Move custody|btn-c", "Cancel Passage|btn-c danger", "Roll back|btn-c"}},
      {"running", true, {"Pause|btn-c", "Cancel Passage|btn-c danger", "Roll back|btn-c"}},
      {"failed", false, {"Cancel Passage|btn-c danger", "Roll back|btn-c"}},
      {"cancelled", false, {"Roll back|btn-c"}},
      {"rolled_back", false, {}},
      {"sealed", false, {}},
      {"awaiting_contract", false, {"Cancel Passage|btn-c danger"}},
      {"verifying", false, {"Cancel Passage|btn-c danger"}},
  };
  for (const auto& c : cases) {
    mount(c.state, c.preview);
    EXPECT_EQ(shown(), c.buttons) << c.state;
  }
}

// Pause sends the state the bar was showing as the expected one, here awaiting_approval. Resume
// sends none, logged as "-".
TEST_F(ActionBarTest, PauseAndResumeSendTheirExpectedState) {
  mount("awaiting_approval");
  app->click(button("Pause"));
  mount("paused");
  app->click(button("Resume"));
  EXPECT_EQ(calls, (Log{"run pause awaiting_approval", "run resume -"}));
}

// The first click on a destructive button arms it, and the second runs it. There is one
// armed_action cell for both buttons, so arming rollback overwrites cancel, and two actions can
// never be armed together.
TEST_F(ActionBarTest, DestructiveActionsArmThenConfirm) {
  mount("running");
  app->click(button("Cancel Passage"));
  app->settle();
  EXPECT_EQ(shown(), (Log{"Pause|btn-c", "Confirm: Cancel Passage|btn-c danger armed",
                          "Roll back|btn-c"}));
  // Arming the other disarms the first.
  app->click(button("Roll back"));
  app->settle();
  EXPECT_EQ(shown(), (Log{"Pause|btn-c", "Cancel Passage|btn-c danger",
                          "Confirm: Roll back|btn-c danger armed"}));
  app->click(button("Confirm: Roll back"));
  app->settle();
  // Cleared by the bar on confirming, so one more click has to arm again rather than run the
  // action a second time. The action went out with the current state, running, as the expected
  // one.
  EXPECT_EQ(cells.armed_action.peek(), std::nullopt);
  EXPECT_EQ(calls, (Log{"arm cancel", "arm rollback", "run rollback running"}));
  EXPECT_EQ(shown().back(), "Roll back|btn-c");
}

TEST_F(ActionBarTest, BusyDisablesEveryButton) {
  cells.action_busy.set(true);
  mount("paused", true);
  for (const auto& b : shown()) EXPECT_TRUE(b.ends_with("|disabled")) << b;
  // Paused with a preview shows four buttons. Without this count, the loop above would also pass
  // on a bar with no buttons.
  EXPECT_EQ(shown().size(), 4u);
}

// Walks each language's record over a run of indices, so the page's texts must stay contiguous
// between pause and passage_description for a new one to be covered.
TEST(PassageTexts, EveryLanguageHasThePageTexts) {
  for (const auto* record : workbench_copy::TABLE)
    for (std::size_t i = workbench_copy::pause; i <= workbench_copy::passage_description; ++i)
      EXPECT_FALSE((*record)[i].empty()) << i;
  // Checks one real translation, because a record filled with text in the wrong language would
  // pass the test for empty entries.
  EXPECT_EQ(i18n::copy_for(i18n::Lang::Fr, workbench_copy::TABLE)[workbench_copy::cancel_passage],
            "Annuler le Passage");
}

}  // namespace passage_page_test
}  // namespace tarno::ui::chat
