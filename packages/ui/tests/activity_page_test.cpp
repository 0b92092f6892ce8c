// The Activity page: its load order and the Gate feature gate, the filter
// chips and sections, the empty and failed loads, and the ten-second poll
// that refreshes in place and waits for a load in flight.

#include <gtest/gtest.h>

#include "activity_fakes.hpp"
#include "reactive/test_app.hpp"
#include "station_fakes.hpp"
#include "ui/chat/activity/activity_copy.hpp"
#include "ui/chat/activity/activity_page.hpp"

namespace tarno::ui::chat {
namespace activity_page_test {

using namespace tarno::reactive;
using testing::FakeActivity;

// Goes through the records by index, so a failure names the position of the blank text.
TEST(ActivityCopy, EveryLanguageHasEveryText) {
  for (const auto* record : activity_copy::TABLE)
    for (std::size_t i = 0; i < record->text.size(); ++i)
      EXPECT_FALSE(record->text[i].empty()) << "text " << i;
}

// The app is declared last and so destroyed first, while the service, shell and router that its
// props point to still exist.
struct ActivityPageTest : ::testing::Test {
  FakeActivity service;
  ShellData shell;
  Router router{{"/chat/app/*rest"}, "/chat/app/activity"};
  std::unique_ptr<TestApp> app;

  // Can be called again within a test: the new app is built first, then the assignment destroys
  // the old one.
  void mount() {
    app = std::make_unique<TestApp>(component(
        testing::activity_host,
        testing::ActivityHostProps{&service, &shell, &router, ActivityWorkbenchPage()}));
  }
  // Lets every held call answer, including the ones that the answers start.
  void release_all() {
    while (!service.pending.empty()) {
      // The page starts its next call when it handles an answer, so settling must happen inside
      // the loop. Without it, pending would look empty after the first answer and the rest of the
      // load would stay undone.
      service.release();
      app->settle();
    }
  }
  // The class check keeps out other buttons, such as Refresh, and the label must match exactly.
  // Gives null when no chip has that label.
  const DomNode* chip(std::string_view label) {
    for (const auto* b : find_all_by_tag(app->dom().body(), "button"))
      if (b->has_class("chip-f") && b->text_content() == label) return b;
    return nullptr;
  }
  // Each section's heading, then its rows' links.
  std::vector<std::string> sections() {
    // One line per section in page order, so a single comparison covers headings, links and their
    // order. A Passage section with rows run and done reads "Passage: /chat/app/passages/run
    // /chat/app/passages/done".
    std::vector<std::string> out;
    for (const auto* s : find_all_by_class(app->dom().body(), "workbench-activity-section")) {
      std::string line = find_all_by_tag(*s, "h2").at(0)->text_content() + ":";
      for (const auto* a : find_all_by_tag(*s, "a")) line += " " + a->attr("href").value_or("");
      out.push_back(line);
    }
    return out;
  }
  // Compares the whole href, so row links such as /chat/app/passages/run don't count.
  const DomNode* empty_link() {
    for (const auto* a : find_all_by_tag(app->dom().body(), "a"))
      if (a->attr("href") == "/chat/app") return a;
    return nullptr;
  }
  bool shows_empty_panel() { return app->by_text("No durable activity yet") != nullptr; }
};

TEST_F(ActivityPageTest, LoadsOneCallAfterAnotherShowingTheLoadingPanelFirst) {
  // Holding the answers freezes the load at its first call, which makes the loading state visible
  // to the checks below.
  service.hold = true;
  mount();
  EXPECT_NE(app->by_text("Loading…"), nullptr);
  // The page draws its own loading panel and never falls back to the host's suspense boundary
  // here.
  EXPECT_EQ(app->by_text("suspended"), nullptr);
  // One call at a time: each waits for the answer before it.
  EXPECT_EQ(service.log, std::vector<std::string>{"flags"});
  // While the flags are still unknown, the page doesn't yet call Gates unavailable.
  EXPECT_EQ(app->by_id("activity-gates-unavailable"), nullptr);
  release_all();
  // The flags come first because their answer decides whether the gates are asked for at all.
  EXPECT_EQ(service.take_log(),
            (std::vector<std::string>{"flags", "passages 100", "gates 100", "recoveries 100",
                                      "stations", "skills", "proposals 100"}));
  EXPECT_EQ(app->by_text("Loading…"), nullptr);
}

TEST_F(ActivityPageTest, GatesNeedTheDurableGatesFlagAndItsRequirements) {
  struct Case {
    std::vector<api::FeatureFlagView> flags;
    bool flags_fail;
    std::string role;
    bool available;
  };
  // In order: both flags on; no flags; the flag itself off; its requirement absent from the list;
  // its requirement listed but off; and good flags whose call fails. The owner and admin roles sit
  // on refused cases to show that a role doesn't override the flags.
  const std::vector<Case> cases{
      {testing::gate_flags(), false, "member", true},
      {{}, false, "member", false},
      {{{"durable_gates", false, {}}}, false, "owner", false},
      {{{"durable_gates", true, {"passages"}}}, false, "member", false},
      {{{"durable_gates", true, {"passages"}}, {"passages", false, {}}}, false, "admin", false},
      {testing::gate_flags(), true, "member", false},
  };
  for (const auto& c : cases) {
    // Assigning into the same object clears the last case's lists and log, yet keeps the address
    // that the app still mounted from that case points to.
    service = FakeActivity{};
    service.flags = c.flags;
    service.failing = c.flags_fail ? std::set<std::string>{"flags"} : std::set<std::string>{};
    service.passages = {testing::activity_passage("p1", "running")};
    service.gates = {testing::gate_view({{"id", "g1"}})};
    api::AccountView account;
    account.role = c.role;
    // Fills the outer optional in place, so the account counts as loaded; an empty one would mean
    // that it is still loading.
    shell.account.set(Loaded<api::AccountView>(std::in_place, account));
    mount();
    // Nothing is held here, so the whole load has run by the time mount() returns.
    const auto log = service.take_log();
    const bool asked = std::ranges::find(log, "gates 100") != log.end();
    EXPECT_EQ(asked, c.available) << c.flags.size();
    const DomNode* gate_chip = chip("Gate");
    ASSERT_NE(gate_chip, nullptr);
    EXPECT_EQ(gate_chip->has_attr("disabled"), !c.available);
    // The chip points to the note by its id, and the next check makes sure that a note with this
    // id exists exactly when the chip refers to it. A missing attribute reads as empty.
    EXPECT_EQ(gate_chip->attr("aria-describedby").value_or(""),
              c.available ? "" : "activity-gates-unavailable");
    EXPECT_EQ(app->by_id("activity-gates-unavailable") != nullptr, !c.available);
    // The Gates section follows the same rule; the rest of the page loads regardless.
    EXPECT_EQ(app->by_text("Approval Needed") != nullptr, c.available);
    EXPECT_NE(app->by_text("conv-p1"), nullptr);
    // A press on a disabled Gate chip leaves the filter.
    app->click(gate_chip);
    // The same click does move the filter when Gates are available, so All is then no longer
    // pressed.
    EXPECT_EQ(chip("All")->attr("aria-pressed"), c.available ? "false" : "true");
  }
}

TEST_F(ActivityPageTest, ChipsChooseTheSections) {
  service.passages = {testing::activity_passage("run", "running"),
                      testing::activity_passage("done", "sealed")};
  service.gates = {testing::gate_view({{"id", "g1"}})};
  service.recoveries = {testing::recovery("r1", "run")};
  service.stations = {testing::station("s1", "available")};
  service.proposals = {testing::proposal("x", "h1", "sk1")};
  service.skills = {testing::activity_skill("sk1")};
  mount();
  struct Case {
    std::string chip;
    std::vector<std::string> sections;
  };
  // Under All, the sealed passage appears in Seal and not in Passage, while the Passage chip lists
  // both. The recovery r1 links to its passage, run. The link to sk1 appears twice because the
  // skill and the proposal that targets it both lead there.
  const std::vector<Case> cases{
      {"All",
       {"Approval Needed: /chat/app/gates/g1", "Recovery review: /chat/app/passages/run",
        "Passage: /chat/app/passages/run", "Seal: /chat/app/passages/done",
        "Station: /chat/app/stations/s1", "Skills: /chat/app/skills/sk1 /chat/app/skills/sk1"}},
      {"Gate", {"Approval Needed: /chat/app/gates/g1"}},
      {"Passage", {"Passage: /chat/app/passages/run /chat/app/passages/done"}},
      {"Recovery review", {"Recovery review: /chat/app/passages/run"}},
      {"Station", {"Station: /chat/app/stations/s1"}},
      {"Skills", {"Skills: /chat/app/skills/sk1 /chat/app/skills/sk1"}},
      {"Seal", {"Seal: /chat/app/passages/done"}},
  };
  // The cases share one mounted page, so each click must also undo the choice before it.
  for (const auto& c : cases) {
    app->click(chip(c.chip));
    EXPECT_EQ(sections(), c.sections) << c.chip;
    // Looks at all the chips, so a second one left on would fail too.
    for (const auto* b : find_all_by_class(app->dom().body(), "chip-f")) {
      const bool on = b->text_content() == c.chip;
      EXPECT_EQ(b->attr("class"), on ? "chip-f on" : "chip-f");
      EXPECT_EQ(b->attr("aria-pressed"), on ? "true" : "false");
    }
  }
  EXPECT_EQ(service.take_log().size(), 7u);  // choosing a chip loads nothing
}

TEST_F(ActivityPageTest, AnEmptyFilterShowsThePanelWithoutALink) {
  service.passages = {testing::activity_passage("run", "running")};
  // Has no target and no skill is loaded, so its row can only lead to the source passage.
  service.proposals = {testing::proposal("x", "h1")};
  mount();
  app->click(chip("Seal"));
  EXPECT_TRUE(shows_empty_panel());
  // The link belongs to a page with no records at all; here a passage exists and just the filter
  // is empty.
  EXPECT_EQ(empty_link(), nullptr);
  EXPECT_TRUE(sections().empty());
  // A proposal alone is enough for the Skills section.
  app->click(chip("Skills"));
  EXPECT_EQ(sections(), std::vector<std::string>{"Skills: /chat/app/passages/psg-src"});
}

TEST_F(ActivityPageTest, NothingAtAllShowsTheEmptyPageWithItsLinkWhateverTheFilter) {
  mount();
  // Unlike a filter that matches none of the loaded records, an empty page keeps its link under
  // these chips too.
  for (const char* label : {"All", "Passage", "Seal"}) {
    app->click(chip(label));
    EXPECT_TRUE(shows_empty_panel()) << label;
    ASSERT_NE(empty_link(), nullptr) << label;
    EXPECT_EQ(empty_link()->text_content(), "Chat & Task");
    EXPECT_EQ(empty_link()->attr("class"), "btn-c pri");
  }
}

TEST_F(ActivityPageTest, FailedMainListsShowTheErrorAndSideListsFallBackToEmpty) {
  service.passages = {testing::activity_passage("run", "running")};
  service.stations = {testing::station("s1", "available")};
  // These two failures are swallowed: their sections are missing, the rest loads and no alert
  // appears.
  service.failing = {"recoveries", "skills"};
  mount();
  EXPECT_EQ(sections(), (std::vector<std::string>{"Passage: /chat/app/passages/run",
                                                  "Station: /chat/app/stations/s1"}));
  EXPECT_EQ(app->by_role("alert"), nullptr);

  // A failed refresh keeps what was loaded and shows its failure beside it.
  for (const char* failing : {"passages", "gates"}) {
    // Replaces the set, so exactly one list fails per round and the side lists answer again.
    service.failing = {failing};
    service.take_log();
    app->click(app->by_text("Refresh"));
    EXPECT_NE(app->by_text("refused: " + std::string(failing)), nullptr) << failing;
    // Stations are loaded after both failing lists, so this row can only come from the earlier
    // load.
    EXPECT_EQ(sections(), (std::vector<std::string>{"Passage: /chat/app/passages/run",
                                                    "Station: /chat/app/stations/s1"}))
        << failing;
    EXPECT_NE(chip("All"), nullptr);  // the header and chips stay
    const auto log = service.take_log();
    // For passages the log is flags, passages 100; for gates it is flags, passages 100, gates 100.
    // Nothing after the failing call is asked for.
    EXPECT_EQ(log.back(), std::string(failing) + " 100");  // the load stopped there
  }
  service.failing.clear();
  // The retry runs the load again, and its success must also clear the alert.
  app->click(app->by_text("Try again"));
  EXPECT_EQ(sections().size(), 2u);
  EXPECT_EQ(app->by_role("alert"), nullptr);
}

TEST_F(ActivityPageTest, AFirstLoadThatFailsStillShowsTheErrorAlone) {
  // The record is there to be served, so the missing section below comes from the failure and not
  // from a lack of data.
  service.passages = {testing::activity_passage("run", "running")};
  service.failing = {"passages"};
  mount();
  EXPECT_NE(app->by_text("refused: passages"), nullptr);
  EXPECT_TRUE(sections().empty());
}

TEST_F(ActivityPageTest, PollsEveryTenSecondsInPlaceAndSkipsATickWhileALoadIsInFlight) {
  service.passages = {testing::activity_passage("run", "running")};
  mount();
  service.take_log();
  // One millisecond short of the interval; the single millisecond added below completes the 10,000
  // and must start the poll.
  app->advance(Milliseconds(9'999));
  EXPECT_TRUE(service.log.empty());
  // An unchanged answer changes nothing on screen.
  const std::size_t mark = app->edit_count();
  app->advance(Milliseconds(1));
  EXPECT_EQ(service.take_log().size(), 7u);
  // Comparing edits rather than text also catches a page that is rebuilt with the same content.
  EXPECT_TRUE(app->edits_since(mark).empty());

  // A slow answer: the previous content stays, and the next tick waits for it.
  service.hold = true;
  // Added behind the held answers, so it can't appear until the load has finished.
  service.passages.push_back(testing::activity_passage("new", "running"));
  app->advance(Milliseconds(10'000));
  // The poll has started but stands at its first call, since each call waits for the one before.
  EXPECT_EQ(service.take_log(), std::vector<std::string>{"flags"});
  EXPECT_EQ(app->by_text("Loading…"), nullptr);
  EXPECT_EQ(sections(), std::vector<std::string>{"Passage: /chat/app/passages/run"});
  app->advance(Milliseconds(10'000));
  EXPECT_TRUE(service.log.empty());  // skipped: nothing cancelled, nothing new
  release_all();
  EXPECT_EQ(sections(), std::vector<std::string>{
                            "Passage: /chat/app/passages/run /chat/app/passages/new"});
  // With answers flowing again, the next tick must run a full load, which shows that a skipped
  // tick doesn't stop the polling.
  service.hold = false;
  service.take_log();
  app->advance(Milliseconds(10'000));
  EXPECT_EQ(service.take_log().size(), 7u);
}

TEST_F(ActivityPageTest, GatesChosenThenFoundUnavailableKeepTheFilter) {
  service.passages = {testing::activity_passage("run", "running")};
  service.gates = {testing::gate_view({{"id", "g1"}})};
  mount();
  app->click(chip("Gate"));
  EXPECT_EQ(sections(), std::vector<std::string>{"Approval Needed: /chat/app/gates/g1"});
  // The service still has g1, so its disappearance comes from the flags alone.
  service.flags = {};
  app->click(app->by_text("Refresh"));
  const DomNode* gate_chip = chip("Gate");
  // The chip is disabled but stays chosen; the page doesn't switch the filter back to All by
  // itself.
  EXPECT_EQ(gate_chip->attr("aria-pressed"), "true");
  EXPECT_TRUE(gate_chip->has_attr("disabled"));
  EXPECT_TRUE(shows_empty_panel());
  // The passage is still loaded, so this is an empty filter and not an empty page.
  EXPECT_EQ(empty_link(), nullptr);
  // The other chips still work, so the user isn't stuck on the disabled one.
  app->click(chip("Passage"));
  EXPECT_EQ(sections(), std::vector<std::string>{"Passage: /chat/app/passages/run"});
}

}  // namespace activity_page_test
}  // namespace tarno::ui::chat
