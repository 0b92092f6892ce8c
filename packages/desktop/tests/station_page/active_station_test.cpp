// The Active Station panel and the state badge over given properties: the facts, the
// last-active rule, the busy state, the removal confirmation and the clicks it reports.

#include "desktop/station_page/active_station.hpp"

#include <gtest/gtest.h>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "station_dom.hpp"
#include "ui/i18n/lang.hpp"
#include "wizard_harness.hpp"

namespace tarno::desktop::station_page::testing {
namespace active_station_test {

using namespace tarno::reactive;
using station::StationState;
using station::StationStatus;

// Makes a Chamber with a random id, so tests compare against the id of the value they keep. The
// default root is just a path to show.
ReviewedChamber chamber(std::string name, std::vector<std::string> capabilities, bool paused,
                        std::vector<std::filesystem::path> roots = {"/home/o/a"}) {
  ReviewedChamber c;
  c.id = core::ChamberId::new_v4();
  c.name = std::move(name);
  c.capabilities = std::move(capabilities);
  c.paused = paused;
  c.workspace_roots = std::move(roots);
  return c;
}

// What the panel is given and what it reported back. It has to outlive the mounted app, whose
// callbacks write into clicks.
struct Panel {
  ActiveStationProps props;
  std::vector<std::string> clicks;
};

// Compares the pointer and not the Panel behind it, so changing the properties of a mounted Panel
// does not count as a change. Tests fill them in before mount() and mount again for new ones.
struct PanelProps {
  Panel* panel;
  bool operator==(const PanelProps&) const = default;
};

// Replaces the callbacks with ones that append a word, and the Chamber's id where there is one, to
// clicks. Nothing else happens on a click: the properties stay as given, so the panel looks the
// same afterwards.
Node panel_root(Scope& cx, const PanelProps& p) {
  ui::i18n::provide_console_lang(cx);
  // A copy, which leaves the test's own properties without callbacks.
  auto props = p.panel->props;
  auto* clicks = &p.panel->clicks;
  const auto record = [clicks](std::string what) { clicks->push_back(std::move(what)); };
  props.on_deactivate = [record] { record("pause station"); };
  props.on_add = [record] { record("add"); };
  props.on_edit = [record](core::ChamberId id) { record("edit " + id.to_string()); };
  props.on_toggle_pause = [record](core::ChamberId id) { record("toggle " + id.to_string()); };
  props.on_request_remove = [record](core::ChamberId id) { record("remove " + id.to_string()); };
  props.on_confirm_remove = [record](core::ChamberId id) { record("confirm " + id.to_string()); };
  props.on_cancel_remove = [record] { record("cancel"); };
  // The badge is drawn beside the panel from the same status, so that one mount checks both.
  return h("div").children({component(ActiveStation, props),
                            component(StationStateTag, StationStateTagProps{props.status})});
}

class ActiveStationTest : public ::testing::Test {
 protected:
  // Starts from a running Station without Chambers; each test adds its own before it mounts.
  void SetUp() override {
    panel_.props.status = {"owner", std::string(station::kStationOnMessage), StationState::On};
    panel_.props.station_name = "Studio";
    panel_.props.availability_summary = "While the desktop app is open";
  }
  void mount() { app_.emplace(component(panel_root, PanelProps{&panel_})); }
  const DomNode& body() { return app_->dom().body(); }
  // Finds a row by its first strong element, the Chamber's name, and gives null if there is none.
  // The names within a test have to differ, as the first match is taken.
  const DomNode* row(std::string_view name) {
    for (const auto* article : find_all_by_class(body(), "station-chamber-row"))
      if (find_all_by_tag(*article, "strong")[0]->text_content() == name) return article;
    return nullptr;
  }
  // Limited to one row because the rows repeat the same button names.
  const DomNode* button_in(const DomNode* scope, std::string_view name) {
    return Within(scope).by_role("button", name);
  }

  // Declared before the app and so destroyed after it, since the app holds a pointer to it.
  Panel panel_;
  std::optional<TestApp> app_;
};

TEST_F(ActiveStationTest, FactsCountCapabilitiesOnceOverEveryChamber) {
  panel_.props.sharing_mode = station::LocalSharingMode::SelectedPeople;
  auto docs = chamber("Docs", {"filesystem.read", "filesystem.write"}, false,
                      {"/home/o/docs", "/home/o/notes"});
  docs.data_egress = core::DataEgressMode::Protected;
  // "filesystem.read" occurs in both Chambers: the distinct capabilities are 2, where adding up
  // the rows would give 3.
  panel_.props.chambers = {docs, chamber("Archive", {"filesystem.read"}, true)};
  mount();
  EXPECT_NE(app_->by_role("heading", "Studio"), nullptr);
  EXPECT_EQ(find_all_by_class(body(), "station-status-copy")[0]->text_content(),
            "Local service is on. Tunnel availability appears in Chat.");
  EXPECT_EQ(review_facts(body()),
            (std::vector<std::pair<std::string, std::string>>{
                {"Availability", "While the desktop app is open"},
                {"Sharing", "Selected people"},
                {"Chambers", "2"},
                {"Sensitive actions", "Gate required"},
                {"Capabilities", "2 enabled locally"}}));
  const auto* first = row("Docs");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->attr("class"), "station-chamber-row");
  // The row counts its own Chamber's capabilities: 2 here and 1 for Archive, independent of the
  // total above.
  EXPECT_EQ(find_all_by_tag(*first, "span")[1]->text_content(), "2 selected · 2 enabled locally");
  EXPECT_EQ(find_all_by_tag(*first, "code")[0]->text_content(), docs.id.to_string());
  // Searched within the details element, as the first code element of the row is the id and not a
  // folder.
  EXPECT_EQ(texts_of(find_all_by_tag(*find_all_by_tag(*first, "details")[0], "code")),
            (std::vector<std::string>{"/home/o/docs", "/home/o/notes"}));
  EXPECT_NE(Within(first).by_text("Data handling: Protected"), nullptr);
  EXPECT_NE(Within(first).by_text("Workspace: Chamber folders"), nullptr);
  const auto* archive = row("Archive");
  EXPECT_EQ(archive->attr("class"), "station-chamber-row paused");
  EXPECT_NE(Within(archive).by_text("Paused"), nullptr);
  EXPECT_EQ(find_all_by_tag(*archive, "span")[1]->text_content(), "1 selected · 1 enabled locally");
  EXPECT_NE(Within(archive).by_text("Data handling: Standard gateway protection"), nullptr);
}

TEST_F(ActiveStationTest, TheLastActiveChamberCannotBePausedOrRemoved) {
  const auto active = chamber("Active", {"filesystem.read"}, false);
  const auto paused = chamber("Paused one", {"filesystem.read"}, true);
  // One active and one paused Chamber. The paused one does not count towards the minimum, so it
  // can be removed, while the active one can be neither paused nor removed.
  panel_.props.chambers = {active, paused};
  mount();
  const std::string keep = "A Station must keep at least one active Chamber.";
  for (const auto* name : {"Pause Chamber", "Remove Chamber"}) {
    const auto* button = button_in(row("Active"), name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(enabled(button)) << name;
    // The title gives the reason for the disabled button. The paused row's buttons work and so
    // carry none.
    EXPECT_EQ(button->attr("title"), keep) << name;
  }
  EXPECT_TRUE(enabled(button_in(row("Active"), "Edit Chamber")));
  for (const auto* name : {"Resume Chamber", "Remove Chamber"}) {
    const auto* button = button_in(row("Paused one"), name);
    ASSERT_TRUE(enabled(button)) << name;
    EXPECT_FALSE(button->has_attr("title")) << name;
  }
  app_->click(button_in(row("Paused one"), "Resume Chamber"));
  app_->click(button_in(row("Paused one"), "Remove Chamber"));
  app_->click(button_in(row("Active"), "Edit Chamber"));
  app_->click(app_->by_role("button", "Add Chamber"));
  app_->click(app_->by_role("button", "Pause Station"));
  // Resuming is reported as a toggle, through the same callback as pausing. The ids show that each
  // click came from the intended row.
  EXPECT_EQ(panel_.clicks,
            (std::vector<std::string>{"toggle " + paused.id.to_string(),
                                      "remove " + paused.id.to_string(),
                                      "edit " + active.id.to_string(), "add", "pause station"}));
}

TEST_F(ActiveStationTest, WhileBusyOnlyTheConfirmationsCancelWorks) {
  const auto a = chamber("A", {"filesystem.read"}, false);
  const auto b = chamber("B", {"filesystem.read"}, false);
  // Both are active, so the rule about the last active Chamber disables nothing here and what is
  // disabled is due to busy.
  panel_.props.chambers = {a, b};
  panel_.props.busy = true;
  panel_.props.confirm_remove_chamber = b.id;
  mount();
  ASSERT_EQ(find_all_by_class(body(), "station-chamber-remove-confirm").size(), 1u);
  const auto* group = find_all_by_class(body(), "station-chamber-remove-confirm")[0];
  // The confirmation stands inside the row it concerns, not at the end of the panel.
  EXPECT_EQ(group->parent, row("B"));
  EXPECT_EQ(group->attr("role"), "group");
  EXPECT_EQ(group->accessible_name(), "Remove this Chamber?");
  // Collected over the whole page, so that a button left enabled anywhere makes the comparison
  // fail.
  std::vector<std::string> enabled_buttons;
  for (const auto* button : find_all_by_tag(body(), "button"))
    if (enabled(button)) enabled_buttons.push_back(button->text_content());
  EXPECT_EQ(enabled_buttons, std::vector<std::string>{"Cancel"});
  // The status is still On at this point: this label follows busy and not the state.
  EXPECT_NE(app_->by_role("button", "Stopping…"), nullptr);
  app_->click(app_->by_role("button", "Cancel"));
  EXPECT_EQ(panel_.clicks, std::vector<std::string>{"cancel"});
}

TEST_F(ActiveStationTest, ConfirmingRemovalReportsTheChamber) {
  const auto a = chamber("A", {"filesystem.read"}, false);
  const auto b = chamber("B", {"filesystem.read"}, false);
  panel_.props.chambers = {a, b};
  // The confirmation is opened by a property and not by a click, as the panel reports the request
  // and leaves it to its owner to ask.
  panel_.props.confirm_remove_chamber = a.id;
  mount();
  EXPECT_NE(app_->by_text("Its opaque identity is revoked in the cloud. Local paths remain "
                          "private and are removed from this Station."),
            nullptr);
  app_->click(app_->by_role("button", "Confirm removal"));
  EXPECT_EQ(panel_.clicks, std::vector<std::string>{"confirm " + a.id.to_string()});
}

TEST_F(ActiveStationTest, StatusSentenceGaugeAndTagFollowTheState) {
  // The state's expected look: the sentence under the heading, the level of the gauge, and the
  // badge's class and words.
  struct Case {
    StationStatus status;
    std::string sentence;
    std::string gauge;
    std::string tag_class;
    std::string tag;
  };
  // A message given with On is replaced by a fixed sentence. In the other states the message is
  // shown as it is, and without one the sentence is empty. The gauge is at 100% for On and at 42%
  // for the rest, so the level alone does not tell them apart.
  const Case cases[] = {
      {{"o", std::string("ignored while on"), StationState::On},
       "Local service is on. Tunnel availability appears in Chat.", "100%", "pass", "On"},
      {{std::nullopt, std::nullopt, StationState::Off}, "", "42%", "mute", "Off"},
      {{std::nullopt, std::nullopt, StationState::ReviewRequired}, "", "42%", "hold",
       "Review required"},
      {{"o", std::nullopt, StationState::Starting}, "", "42%", "hold", "Starting"},
      {{"o", std::string("stopping now"), StationState::Stopping}, "stopping now", "42%", "hold",
       "Stopping"},
      {{"o", std::string("tunnel refused"), StationState::NeedsAttention}, "tunnel refused", "42%",
       "refuse", "Needs attention"},
  };
  panel_.props.chambers = {chamber("A", {"filesystem.read"}, false)};
  for (const auto& c : cases) {
    panel_.props.status = c.status;
    // A new app for each case, because the changed status lies behind the same pointer and a
    // mounted app would not see it.
    app_.reset();
    mount();
    const auto tag = static_cast<int>(c.status.state);
    // The element is there even when the sentence is empty, so indexing it is valid in each case.
    EXPECT_EQ(find_all_by_class(body(), "station-status-copy")[0]->text_content(), c.sentence)
        << tag;
    const auto* gauge = find_all_by_class(body(), "station-gauge")[0];
    EXPECT_EQ(gauge->attr("aria-label"), "Local Station service state");
    const auto style = find_all_by_class(*gauge, "station-gauge-level")[0]->attr("style");
    // Looks for the height within the style, which may hold more than that. The state's number is
    // printed to tell which case failed.
    EXPECT_NE(style.value_or("").find("height: " + c.gauge), std::string::npos) << tag;
    // Beside the level, its label and the state in words.
    EXPECT_EQ(gauge->text_content(), "Local Station service state" + c.tag) << tag;
    EXPECT_EQ(find_all_by_class(*gauge, "station-gauge-state")[0]->text_content(), c.tag) << tag;
    const auto* badge = find_all_by_class(body(), "station-state")[0];
    EXPECT_EQ(badge->attr("class"), "station-state " + c.tag_class) << tag;
    EXPECT_EQ(badge->text_content(), c.tag) << tag;
    EXPECT_TRUE(find_all_by_class(*badge, "station-state-mark")[0]->hidden());
  }
}

}  // namespace active_station_test
}  // namespace tarno::desktop::station_page::testing
