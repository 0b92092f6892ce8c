// The Station detail page: its loader, the tabs and their panels, and the
// owner's lifecycle commands.

#include "ui/chat/stations/station_detail.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "reactive/test_app.hpp"
#include "station_fakes.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/stations/lifecycle_bar.hpp"

namespace tarno::ui::chat {
namespace station_detail_test {

using namespace tarno::reactive;
using testing::settled;
using testing::FakeStations;

// Tests the Station page at three levels over one fake service. The loader tests run
// load_station_detail without a page and compare its calls and result, plain tests cover the
// functions for hashes, tab keys and buttons, and PageTest mounts the page and clicks through it.
// A command that succeeds increments the refresh signal, which makes the page load again. The
// service log shows both the command and that reload, so tests empty it with take_log just before
// the click they examine.
struct LoaderTest : ::testing::Test {
  FakeStations service;
  void SetUp() override {
    service.stations = {testing::station("st1", "available")};
    service.chambers["st1"] = {testing::chamber("c1"), testing::chamber("c2")};
    service.grants["st1"] = {testing::grant("g1", "u2")};
    service.grants["c1"] = {testing::grant("g2", "u2")};
    service.grants["c2"] = {testing::grant("g3", "u3")};
    service.members = {testing::member("u2")};
  }
};

TEST_F(LoaderTest, OneCallAfterTheOther) {
  // Settled drives the load to its end and hands back its result, so the log is complete when it
  // is compared.
  auto loaded = settled(load_station_detail(service.calls(), "st1", i18n::Lang::En));
  ASSERT_TRUE(loaded);
  // The order is part of the check. Chamber grants are asked for once per Chamber, in the order
  // the Chambers came, so two Chambers give two calls here.
  EXPECT_EQ(service.log,
            (std::vector<std::string>{"get st1", "chambers st1", "station grants st1",
                                      "chamber grants c1", "chamber grants c2", "members",
                                      "flags"}));
  ASSERT_EQ(loaded->chambers.size(), 2u);
  // Each Chamber is paired with its own grants; g3 was stored under c2, so a mix-up with c1 would
  // show.
  EXPECT_EQ(loaded->chambers[1].second[0].id, "g3");
  EXPECT_TRUE(loaded->sharing_available);
  EXPECT_TRUE(loaded->activation_available);
}

// Which failures end the load and which fall back to empty.
TEST_F(LoaderTest, RequiredAndTolerantCalls) {
  struct Case {
    std::string failing;
    bool fails;
  };
  // Only the Station and its Chambers are required. A refused call for grants, members or flags
  // leaves its own part empty and the load still succeeds.
  for (const auto& c : {Case{"get", true}, Case{"chambers", true}, Case{"station grants", false},
                        Case{"chamber grants c1", false}, Case{"members", false},
                        Case{"flags", false}}) {
    service.failing = {c.failing};
    auto loaded = settled(load_station_detail(service.calls(), "st1", i18n::Lang::En));
    // Stops the test on a mismatch, because the lines below dereference the result; a failed load
    // has none and is skipped next.
    ASSERT_EQ(!loaded, c.fails) << c.failing;
    if (c.fails) continue;
    // Comparing with the failing name checks both directions: the refused part is empty, and in
    // the other rounds the same part is filled.
    EXPECT_EQ(loaded->station_grants.empty(), c.failing == "station grants") << c.failing;
    EXPECT_EQ(loaded->chambers[0].second.empty(), c.failing == "chamber grants c1");
    // The second Chamber keeps its grant in each tolerant case, so a refusal for c1 does not spill
    // over to its neighbour.
    EXPECT_EQ(loaded->chambers[1].second.size(), 1u) << c.failing;
    EXPECT_EQ(loaded->members.empty(), c.failing == "members");
    EXPECT_EQ(loaded->flags_unavailable, c.failing == "flags");
    // Unknown flags count as off: neither feature is available, and the sharing requirement names
    // the station_sharing feature itself.
    if (c.failing == "flags") {
      EXPECT_FALSE(loaded->sharing_available);
      EXPECT_FALSE(loaded->activation_available);
      EXPECT_EQ(loaded->sharing_requirements,
                (std::vector<availability::Requirement>{
                    availability::feature_requirement(i18n::Lang::En, "station_sharing")}));
    }
  }
}

TEST(StationDetailText, ShortHashAndTabKeys) {
  EXPECT_EQ(short_form("abcdefabcdef"), "abcdefabcdef");
  EXPECT_EQ(short_form("abcdefabcdef0123"), "abcdefabcdef");
  EXPECT_EQ(short_form("abcdefabcde\xc3\xa9xx"), "abcdefabcde\xc3\xa9xx");  // byte 12 continues é
  // Each entry is key, current tab and expected tab. There are six tabs, so ArrowLeft from 0 wraps
  // to 5 and ArrowRight from 5 wraps to 0. Keys that do not move the selection give no value,
  // which is different from moving to tab 0.
  const std::vector<std::tuple<std::string, std::size_t, std::optional<std::size_t>>> cases{
      {"ArrowLeft", 0, 5}, {"ArrowRight", 5, 0}, {"ArrowRight", 2, 3}, {"Home", 4, 0},
      {"End", 1, 5},       {"Tab", 1, {}},       {"Enter", 1, {}},     {"a", 1, {}},
  };
  for (const auto& [key, from, to] : cases)
    EXPECT_EQ(station_tab_after_key(key, from), to) << key << " from " << from;
}

TEST(LifecycleButtons, WhatEachStateOffers) {
  struct Case {
    std::string state;
    LifecycleButtons shown;
  };
  // The three flags stand for Activate, then Pause together with Drain, then Stop. An off Station
  // can only be activated, a paused or offline one also stopped. An empty or unknown state,
  // including another letter case, offers Stop alone.
  for (const auto& c : {Case{"off", {true, false, false}}, Case{"paused", {true, false, true}},
                        Case{"offline", {true, false, true}}, Case{"busy", {false, true, true}},
                        Case{"awaiting_approval", {false, true, true}},
                        Case{"available", {false, true, true}}, Case{"", {false, false, true}},
                        Case{"Available", {false, false, true}}})
    EXPECT_EQ(lifecycle_buttons(c.state), c.shown) << c.state;
}

struct PageTest : ::testing::Test {
  FakeStations service;
  ShellData shell;
  Router router{{"/chat/app/*rest", "/console/*rest"}, "/chat/app/stations/st1"};
  Signal<std::uint64_t> refresh{0};
  // Last member, so the page is destroyed before the service, shell, router and signals it uses.
  std::unique_ptr<TestApp> app;

  void SetUp() override {
    auto s = testing::station("st1", "available");
    s.owner_user_id = "u1";
    s.platform = "macos";
    s.version = "1.4.2";
    s.capabilities = {"filesystem.read", "process.exec"};
    // Differs on purpose from revision 4 in the active binding below, so a panel that shows the
    // wrong one of the two is caught.
    s.config_revision = 7;
    s.public_key_version = 3;
    s.has_public_key = true;
    // The overview takes its configuration number and hash from this binding. The hash has 16
    // characters, long enough to be cut to 12.
    s.active_availability =
        api::ActiveAvailabilityBindingView{"st1", 4, "0123456789abcdef", "2026-12-01T00:00:00Z"};
    service.stations = {s};
    auto c = testing::chamber("c1", {"filesystem.read"});
    c.display_hint = "2 folders";
    service.chambers["st1"] = {c};
  }
  // The page loads as it is mounted, so a test changes the service before this call or relies on a
  // later reload.
  void mount() {
    app = std::make_unique<TestApp>(component(
        testing::station_host, testing::StationHostProps{&service, &shell, &router,
                                                         StationDetailWorkbench("st1", refresh)}));
  }
  // A reference into the service, not into the page: a change shows only after the next load.
  api::StationView& station() { return service.stations[0]; }
  const DomNode* tab(std::size_t i) { return app->by_id("station-detail-tab-" + std::to_string(i)); }
  const DomNode* panel() { return app->by_role("tabpanel"); }
  // Reads the current panel as label=value strings. A div counts only if exactly one dt and one dd
  // are found in it, so a wrapper round several pairs is left out.
  std::vector<std::string> facts() {
    std::vector<std::string> out;
    for (const auto* div : find_all_by_tag(*panel(), "div")) {
      const auto dt = find_all_by_tag(*div, "dt");
      const auto dd = find_all_by_tag(*div, "dd");
      if (dt.size() == 1 && dd.size() == 1)
        out.push_back(dt[0]->text_content() + "=" + dd[0]->text_content());
    }
    return out;
  }
  // Needs a command bar on the page, since it takes the first one unchecked. An empty result
  // therefore means a bar without buttons.
  std::vector<std::string> bar_buttons() {
    std::vector<std::string> out;
    for (const auto* b : find_all_by_tag(*find_all_by_class(app->dom().body(),
                                                            "station-command-bar")[0],
                                         "button"))
      out.push_back(b->text_content());
    return out;
  }
  const DomNode* button(std::string_view name) { return app->by_role("button", name); }
};

TEST_F(PageTest, OverviewFacts) {
  mount();
  EXPECT_NE(app->by_role("heading", "Station st1"), nullptr);
  EXPECT_EQ(app->by_role("link", "← Back")->attr("href"), "/chat/app/stations");
  EXPECT_EQ(facts(), (std::vector<std::string>{
                         "Status=Available", "Protocol=v2", "Expected platform=macos · 1.4.2",
                         "Last seen=Never", "Data mode=Local first", "Configuration=v4",
                         "Hash=0123456789ab", "Created=2026-12-01T00:00:00Z"}));
  // The visible hash is cut to twelve characters, and the title carries all sixteen.
  const auto* hash = find_all_by_tag(*panel(), "code")[0];
  EXPECT_EQ(hash->attr("title"), "0123456789abcdef");
  EXPECT_EQ(within(panel()).by_text("App open")->attr("class"), "workbench-state good");
}

TEST_F(PageTest, TabKeysMoveTheSelectionAndTheFocus) {
  mount();
  const auto* bar = app->by_role("tablist", "Station view");
  // The first tab is selected after mount, so ArrowLeft wraps to the sixth.
  EXPECT_TRUE(app->keydown(bar, "ArrowLeft").default_prevented);
  EXPECT_EQ(tab(5)->attr("aria-selected"), "true");
  // Only the selected tab can be reached with the Tab key; the others have -1 and are reached with
  // the arrows.
  EXPECT_EQ(tab(5)->attr("tabindex"), "0");
  EXPECT_EQ(tab(0)->attr("tabindex"), "-1");
  EXPECT_EQ(panel()->attr("id"), "station-detail-panel-5");
  // Selecting by key must also move the focus, which is done by a script. It is compared with the
  // newest one, as scripts pile up in the list.
  EXPECT_EQ(app->dom().scripts().back().script,
            "document.getElementById('station-detail-tab-5')?.focus();");
  app->keydown(bar, "ArrowRight");
  EXPECT_EQ(panel()->attr("id"), "station-detail-panel-0");
  app->keydown(bar, "End");
  EXPECT_EQ(panel()->attr("id"), "station-detail-panel-5");
  app->keydown(bar, "Home");
  EXPECT_EQ(panel()->attr("id"), "station-detail-panel-0");
  // Tab is left to the browser, so the keyboard user can leave the bar, and the panel does not
  // change.
  EXPECT_FALSE(app->keydown(bar, "Tab").default_prevented);
  EXPECT_EQ(panel()->attr("id"), "station-detail-panel-0");
  app->click(tab(2));
  EXPECT_EQ(panel()->attr("aria-labelledby"), "station-detail-tab-2");
}

TEST_F(PageTest, ChambersCapabilitiesAndSecurity) {
  mount();
  app->click(tab(1));
  const auto* card = find_all_by_class(*panel(), "chamber-card")[0];
  // The card's pieces are joined without spaces: name, state, hint and number of capabilities.
  EXPECT_EQ(card->text_content(), "Chamber c1Active2 foldersCapabilities: 1");
  EXPECT_EQ(within(panel()).by_role("link", "Open desktop controls")->attr("href"),
            "tarno://stations/st1");
  app->click(tab(2));
  // The two capabilities are separate elements, hence no space between them. This panel shows the
  // Station's own revision 7, not the 4 of the binding.
  EXPECT_EQ(facts(), (std::vector<std::string>{"Capabilities=filesystem.readprocess.exec",
                                               "Protocol=v2", "Configuration=v7"}));
  app->click(tab(5));
  EXPECT_EQ(facts(), (std::vector<std::string>{"Credential=Active", "Device key=v3",
                                               "Configuration=v7", "Data mode=Local first"}));
}

TEST_F(PageTest, EmptyCasesOfThePanels) {
  // All the optional data is removed before mount, so one load covers the empty form of several
  // panels.
  station().capabilities.clear();
  station().has_public_key = false;
  station().platform.reset();
  station().active_availability.reset();
  service.chambers.clear();
  mount();
  // The parts are replaced one by one: the platform reads Unknown while the version beside it is
  // kept.
  EXPECT_EQ(facts()[2], "Expected platform=Unknown · 1.4.2");
  app->click(tab(1));
  EXPECT_NE(within(panel()).by_text("No Chambers"), nullptr);
  // With no Chambers the link to the desktop controls is the primary button of the empty state,
  // and the separate local management block is absent.
  EXPECT_EQ(within(panel()).by_role("link", "Open desktop controls")->attr("class"), "btn-c pri");
  EXPECT_TRUE(find_all_by_class(*panel(), "workbench-local-management").empty());
  app->click(tab(2));
  EXPECT_EQ(facts()[0], "Capabilities=Unknown");
  EXPECT_TRUE(find_all_by_tag(*panel(), "code").empty());
  app->click(tab(4));
  EXPECT_EQ(within(panel()).by_role("link", "Activity")->attr("href"), "/chat/app/activity");
  app->click(tab(5));
  EXPECT_EQ(facts()[1], "Device key=Unknown");
}

TEST_F(PageTest, TheSharingTabByOwnershipAndFeature) {
  struct Case {
    bool owned;
    bool flags_fail;
    bool sharing_flag;
    // The class that must occur exactly once in the panel and so tells which of the three forms
    // was chosen.
    const char* shows;  // a class in the panel
  };
  // Ownership decides first: another user's Station shows the empty state even with sharing on.
  // The owner sees the panel only if the flag is on and the flags could be loaded; otherwise a
  // notice.
  for (const auto& c : {Case{true, false, true, "station-sharing-panel"},
                        Case{true, false, false, "workbench-notice"},
                        Case{true, true, true, "workbench-notice"},
                        Case{false, false, true, "workbench-empty"}}) {
    station().owned = c.owned;
    service.failing.clear();
    if (c.flags_fail) service.failing = {"flags"};
    // Restored in each round, because the service outlives the mounted page and the line below
    // removes an entry.
    service.flags = testing::all_station_flags();
    // Relies on the sharing flag being the last in the list; a flag added after it would be
    // dropped instead.
    if (!c.sharing_flag) service.flags.pop_back();
    mount();
    app->click(tab(3));
    EXPECT_EQ(find_all_by_class(*panel(), c.shows).size(), 1u) << c.shows;
    if (c.flags_fail) {
      // Flags that failed to load get a text of their own, so the owner can tell an unchecked
      // feature from one that is off.
      EXPECT_NE(within(panel()).by_text("Availability could not be checked"), nullptr);
      EXPECT_NE(app->by_id("station-sharing-unavailable"), nullptr);
    }
  }
}

TEST_F(PageTest, AFailedLoadShowsTheErrorAndTryAgainIncrementsRefresh) {
  // One of the two required calls, so the page has nothing to show but the error and the way back.
  service.failing = {"chambers"};
  mount();
  EXPECT_NE(app->by_text("refused: chambers"), nullptr);
  EXPECT_NE(app->by_role("link", "← Back"), nullptr);
  service.failing.clear();
  app->click(button("Try again"));
  // The retry goes through the same refresh signal as a successful command, which makes the page
  // load again.
  EXPECT_EQ(refresh.peek(), 1u);
  EXPECT_NE(app->by_role("heading", "Station st1"), nullptr);
}

TEST_F(PageTest, CommandsSendTheActionAndReloadOnSuccess) {
  mount();
  EXPECT_EQ(bar_buttons(), (std::vector<std::string>{"Pause", "Drain", "Stop"}));
  // Drops the calls of the first load, so the command is entry 0 and the reload starts at entry 1.
  service.take_log();
  app->click(button("Drain"));
  EXPECT_EQ(refresh.peek(), 1u);
  const auto log = service.take_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "lifecycle st1 drain");
  EXPECT_EQ(log[1], "get st1");  // the reload
  // The page does not know of this change yet and still offers Pause. The reload after that
  // command fetches the new state, and the buttons change to those of a paused Station.
  station().operational_state = "paused";
  app->click(button("Pause"));
  EXPECT_EQ(bar_buttons(), (std::vector<std::string>{"Activate", "Stop"}));
}

TEST_F(PageTest, AFailedCommandShowsTheErrorAndFreesTheButtons) {
  mount();
  // Set after mount, so the load is finished and only the command is held in flight.
  service.hold = true;
  app->click(button("Pause"));
  for (const auto* name : {"Pause", "Drain", "Stop"})
    EXPECT_TRUE(button(name)->has_attr("disabled")) << name;
  app->click(button("Drain"));  // dropped: one command at a time
  // Set while the command is still waiting: the refusal takes effect when the call is released.
  service.failing = {"lifecycle"};
  service.release();
  app->settle();
  // The whole log is compared: the load, one pause, no drain and no second load. The single
  // Chamber gives a single call for its grants.
  EXPECT_EQ(service.log, (std::vector<std::string>{"get st1", "chambers st1",
                                                   "station grants st1", "chamber grants c1",
                                                   "members", "flags", "lifecycle st1 pause"}));
  EXPECT_EQ(app->by_role("alert")->text_content(), "refused: lifecycle");
  EXPECT_FALSE(button("Pause")->has_attr("disabled"));
  EXPECT_EQ(refresh.peek(), 0u);
}

// Every command, answered and refused: an answer reloads the page, a refusal
// shows its text and reloads nothing.
TEST_F(PageTest, EachCommandSucceedsOrFails) {
  struct Case {
    std::string state, button, action;
  };
  for (const auto& c : {Case{"off", "Activate", "activate"}, Case{"available", "Pause", "pause"},
                        Case{"busy", "Drain", "drain"}, Case{"paused", "Stop", "stop"}}) {
    // The success round comes first, so the failing list is cleared at the start of each round to
    // undo the refusal of the one before.
    for (const bool fails : {false, true}) {
      station().operational_state = c.state;
      service.failing.clear();
      if (fails) service.failing = {"lifecycle"};
      // The signal belongs to the fixture and keeps its count from the previous round, so it must
      // go back to 0 for the check below.
      refresh.set(0);
      mount();
      service.take_log();
      app->click(button(c.button));
      // Stop only arms on the first click; the request goes out with the confirmation.
      if (c.action == "stop") app->click(button("Confirm: Stop"));
      const auto log = service.take_log();
      ASSERT_FALSE(log.empty()) << c.action;
      EXPECT_EQ(log[0], "lifecycle st1 " + c.action);
      EXPECT_EQ(refresh.peek(), fails ? 0u : 1u) << c.action;
      // Anything after the command comes from the reload, so there is more than one entry exactly
      // when the command succeeded.
      EXPECT_EQ(log.size() > 1, !fails) << c.action;  // the reload
      const auto* alert = app->by_role("alert");
      // No alert is read as an empty text, so one line checks both the shown refusal and its
      // absence.
      EXPECT_EQ(alert ? alert->text_content() : "", fails ? "refused: lifecycle" : "") << c.action;
    }
  }
}

TEST_F(PageTest, StopTakesTwoClicksWithinThreeSeconds) {
  mount();
  app->click(button("Stop"));
  EXPECT_EQ(button("Confirm: Stop")->attr("class"), "btn-c danger armed");
  // The limit is included: at exactly 3000 ms the button is back to its plain form.
  app->advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(button("Stop")->attr("class"), "btn-c danger");
  service.take_log();
  // Arms again after the timeout and confirms 1000 ms later, inside the limit. The count of one
  // shows that neither arming click sent a request.
  app->click(button("Stop"));
  app->advance(std::chrono::milliseconds(1000));
  app->click(button("Confirm: Stop"));
  const auto log = service.take_log();
  EXPECT_EQ(std::ranges::count(log, "lifecycle st1 stop"), 1);
  EXPECT_EQ(refresh.peek(), 1u);
}

struct SwitchingDetailProps {
  Signal<std::string> id;
  Signal<std::uint64_t> refresh;
  bool operator==(const SwitchingDetailProps&) const = default;
};

// A detail page whose Station id changes in place, as a deep link to another Station does.
Node switching_detail(Scope&, const SwitchingDetailProps& p) {
  // Reading the signal here makes this component render again when the id changes, so the
  // workbench gets the new id without a new app being mounted.
  return StationDetailWorkbench(p.id.read(), p.refresh);
}

TEST_F(PageTest, AStopArmedOnOneStationIsNotArmedOnTheNext) {
  service.stations.push_back(testing::station("st2", "available"));
  // The same owner as the first Station, so that the second offers its Stop button as well.
  service.stations.back().owner_user_id = "u1";
  Signal<std::string> id{std::string("st1")};
  // Built by hand, because mount fixes the id to st1.
  app = std::make_unique<TestApp>(component(
      testing::station_host,
      testing::StationHostProps{&service, &shell, &router,
                                component(switching_detail, SwitchingDetailProps{id, refresh})}));
  app->click(button("Stop"));
  ASSERT_NE(button("Confirm: Stop"), nullptr);
  // Changes the id while Stop is armed and without advancing the clock, so it is the switch and
  // not the timeout that must disarm it.
  id.set("st2");
  app->settle();
  EXPECT_EQ(button("Confirm: Stop"), nullptr);
  service.take_log();
  app->click(button("Stop"));  // one click arms; it stops nothing
  // If the armed state had carried over, this single click would have stopped the second Station.
  EXPECT_EQ(std::ranges::count(service.take_log(), "lifecycle st2 stop"), 0);
  EXPECT_NE(button("Confirm: Stop"), nullptr);
}

TEST_F(PageTest, ActivationUnavailableDisablesActivateAndExplainsWhy) {
  station().operational_state = "off";
  // Leaves one flag on, so the features needed for activation are missing and the notice has to
  // name them.
  service.flags = {testing::on("stations_ui")};
  mount();
  const auto* activate = button("Activate");
  EXPECT_TRUE(activate->has_attr("disabled"));
  // Ties the disabled button to the notice by id, so assistive technology can read out the reason.
  EXPECT_EQ(activate->attr("aria-describedby"), "station-activation-unavailable");
  const auto* notice = app->by_id("station-activation-unavailable");
  ASSERT_NE(notice, nullptr);
  EXPECT_NE(within(notice).by_text("Explicit Station activation"), nullptr);
  EXPECT_NE(within(notice).by_text("Signed Station protocol"), nullptr);
  service.take_log();
  // Sends the event to the button although it is disabled, so the check covers the command's
  // sending and not just the attribute.
  app->fire(activate, click_event());
  EXPECT_TRUE(service.take_log().empty());
}

TEST_F(PageTest, SomeoneElsesStationShowsTheStateAlone) {
  station().owned = false;
  // For the owner this state would offer Activate, and the missing flags would bring up the
  // notice. Neither may appear on another user's Station, though the command bar itself is still
  // there.
  station().operational_state = "off";
  service.flags = {};
  mount();
  EXPECT_TRUE(bar_buttons().empty());
  EXPECT_EQ(app->by_id("station-activation-unavailable"), nullptr);
}

}  // namespace station_detail_test
}  // namespace tarno::ui::chat
