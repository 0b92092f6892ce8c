// The Stations page: the feature gate and its notice, search and state
// filter, the cards, the empty and failed lists, and the detail route.

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "station_fakes.hpp"
#include "ui/chat/stations/station_list.hpp"
#include "ui/chat/stations/stations_copy.hpp"

namespace tarno::ui::chat {
namespace station_list_test {

using namespace tarno::reactive;
using testing::FakeStations;
using testing::on;

TEST(StationsCopy, EveryLanguageHasEveryText) {
  // An empty string is how a forgotten translation shows up here, and the index in the message
  // tells which text of the record it is.
  for (const auto* record : stations_copy::TABLE)
    for (std::size_t i = 0; i < record->text.size(); ++i)
      EXPECT_FALSE(record->text[i].empty()) << "text " << i;
}

TEST(StationMissingKeys, UnionInFirstAppearanceOrder) {
  struct Case {
    std::vector<api::FeatureFlagView> flags;
    std::vector<std::string> missing;
  };
  // A flag that is absent counts as missing just like one that is off. In the last case
  // "station_explicit_activation" is off and reports itself, while "station_protocol_v2" is on but
  // needs "signing", which is not in the list, so "signing" is reported in its place. The sharing
  // flag is not among the required ones: an empty list yields three keys, not four.
  const std::vector<Case> cases{
      {testing::all_station_flags(), {}},
      {{}, {"stations_ui", "station_explicit_activation", "station_protocol_v2"}},
      // Both dependants report the same missing requirement once.
      {{on("station_explicit_activation", {"stations_ui"}),
        on("station_protocol_v2", {"stations_ui"})},
       {"stations_ui"}},
      {{on("stations_ui"), {"station_explicit_activation", false, {}},
        on("station_protocol_v2", {"stations_ui", "signing"})},
       {"station_explicit_activation", "signing"}},
  };
  for (const auto& c : cases) EXPECT_EQ(station_missing_keys(c.flags), c.missing);
}

TEST(VisibleStations, TextAndStateMatching) {
  auto a = testing::station("a", "available");
  a.name = "Studio";
  a.platform = "macOS";
  a.version = "1.4.2";
  a.capabilities = {"filesystem.read"};
  // Differs from `a` in the case of its state, which separates the loose text search from the
  // exact filter.
  auto b = testing::station("b", "Available");
  b.name = "Lab";
  auto c = testing::station("c", "off");
  c.name = "Attic";
  const std::vector<api::StationView> all{a, b, c};
  struct Case {
    std::string search, filter;
    std::vector<std::string> ids;
  };
  // The search text is trimmed and compared without regard to case, so "  MACOS " finds "macOS".
  // Name, platform, version, capabilities and state are searched. Search and filter must both
  // match: "lab" finds `b`, but its state is not "off", so that case gives nothing.
  const std::vector<Case> cases{
      {"", "all", {"a", "b", "c"}},
      {"  MACOS ", "all", {"a"}},
      {"filesystem", "all", {"a"}},
      {"1.4", "all", {"a"}},
      {"avail", "all", {"a", "b"}},  // the state text matches too, in any case
      {"", "available", {"a"}},      // the filter is exact
      {"", "Available", {"b"}},
      {"lab", "off", {}},
      {"nothing", "all", {}},
  };
  for (const auto& k : cases) {
    std::vector<std::string> ids;
    for (const auto& s : visible_stations(all, k.search, k.filter)) ids.push_back(s.id);
    EXPECT_EQ(ids, k.ids) << "'" << k.search << "' " << k.filter;
  }
  // The "all" entry comes first, then the distinct states in sorted order and not in order of
  // appearance: "Available" comes before "available" because capitals sort first. The two keep
  // separate values, as the filter is exact, though both are labelled "Available".
  const auto options = station_status_options(all, "All");
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& o : options) seen.emplace_back(o.value, o.label);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"all", "All"}, {"Available", "Available"}, {"available", "Available"},
                      {"off", "Off"}}));
}

// `app` is declared last and so destroyed first, while the service, shell and router it points to
// still exist. Keep that order when adding members.
struct ListTest : ::testing::Test {
  FakeStations service;
  ShellData shell;
  Router router{{"/chat/app/*rest", "/console/*rest"}, "/chat/app/stations"};
  std::unique_ptr<TestApp> app;

  // Can be called again within a test. The new app is built before the assignment destroys the old
  // one, and both use the same service and shell. Set the flags, the Stations and `hold`
  // beforehand, since mounting starts the first load.
  void mount(std::optional<std::string> selected = {}) {
    app = std::make_unique<TestApp>(component(
        testing::station_host,
        testing::StationHostProps{&service, &shell, &router, StationsWorkbenchPage(selected)}));
  }
  // Publishes an account that has already loaded, with all fields but the role left at their
  // defaults.
  void set_role(std::string role) {
    api::AccountView a;
    a.role = std::move(role);
    shell.account.set(Loaded<api::AccountView>(std::in_place, a));
  }
  // The finders query the current tree on each call and give null when nothing matches. Call them
  // again after a mount, because the old app's nodes are gone by then.
  const DomNode* connect() { return app->by_id("connect-station-button"); }
  const DomNode* search_box() {
    for (const auto* input : find_all_by_tag(app->dom().body(), "input"))
      if (input->attr("name") == "station_search") return input;
    return nullptr;
  }
  const DomNode* notice() { return app->by_id("station-pairing-unavailable"); }
  // Counts an h2 only when its direct parent is a card heading, so other headings on the page stay
  // out of the list.
  std::vector<std::string> card_names() {
    std::vector<std::string> out;
    for (const auto* h2 : find_all_by_tag(app->dom().body(), "h2"))
      if (h2->parent && h2->parent->has_class("workbench-card-heading"))
        out.push_back(h2->text_content());
    return out;
  }
};

TEST_F(ListTest, AllFlagsOnGiveAnEnabledConnectButtonThatOpensTheDialog) {
  service.stations = {testing::station("a", "off")};
  mount();
  EXPECT_EQ(notice(), nullptr);
  EXPECT_FALSE(connect()->has_attr("disabled"));
  EXPECT_FALSE(connect()->has_attr("aria-describedby"));
  app->click(connect());
  EXPECT_NE(app->by_role("dialog"), nullptr);
}

TEST_F(ListTest, TheNoticeNamesTheMissingSettingsAndPicksTheAdminLine) {
  struct Case {
    std::vector<api::FeatureFlagView> flags;
    std::string role;
    std::string settings;  // the settings line, empty for none
    bool link;
  };
  // In the first case the activation flag is on and only the signed protocol is absent, which also
  // gives the singular "Required setting". The roles " Owner " and "Org-ADMIN" check that padding
  // and letter case do not matter when deciding who gets the settings link.
  const std::vector<Case> cases{
      {{on("stations_ui"), on("station_explicit_activation")},
       " Owner ",
       "Required setting: Signed Station protocol",
       true},
      {{}, "member", "Required settings: Station management, Explicit Station activation, "
                     "Signed Station protocol", false},
      {{}, "Org-ADMIN", "Required settings: Station management, Explicit Station activation, "
                        "Signed Station protocol", true},
  };
  for (const auto& c : cases) {
    // Flags and role are set before the mount, so the page starts out with this case's values and
    // nothing is carried over from the one before.
    service.flags = c.flags;
    set_role(c.role);
    mount();
    ASSERT_NE(notice(), nullptr) << c.role;
    EXPECT_TRUE(connect()->has_attr("disabled"));
    EXPECT_EQ(connect()->attr("aria-describedby"), "station-pairing-unavailable");
    const auto smalls = find_all_by_tag(*notice(), "small");
    ASSERT_FALSE(smalls.empty());
    EXPECT_EQ(smalls[0]->text_content(), c.settings);
    EXPECT_EQ(within(notice()).by_text("Open Chat settings") != nullptr, c.link) << c.role;
    // The link and the advice to ask an administrator exclude each other: exactly one of them is
    // shown in each case.
    EXPECT_EQ(within(notice()).by_text(
                  "Ask an organisation administrator to enable this setting for you.") != nullptr,
              !c.link);
    // The disabled look alone is not enough; the click must not open the dialog either.
    app->click(connect());
    EXPECT_EQ(app->by_role("dialog"), nullptr);
  }
}

TEST_F(ListTest, FailedFlagsSayTheCheckFailedWithoutSettingsOrAdminLines) {
  // The flags are unknown here, not off. The page therefore cannot name missing settings, and even
  // an owner gets no settings link, yet connecting stays blocked.
  service.failing = {"flags"};
  set_role("owner");
  mount();
  ASSERT_NE(notice(), nullptr);
  EXPECT_EQ(find_all_by_tag(*notice(), "strong")[0]->text_content(),
            "Availability could not be checked");
  EXPECT_TRUE(find_all_by_tag(*notice(), "small").empty());
  EXPECT_EQ(within(notice()).by_text("Open Chat settings"), nullptr);
  EXPECT_TRUE(connect()->has_attr("disabled"));
}

TEST_F(ListTest, SearchAndFilterNarrowTheCardsAndAllResetsThem) {
  auto a = testing::station("a", "available");
  a.platform = "linux";
  service.stations = {a, testing::station("b", "off"), testing::station("c", "busy")};
  mount();
  EXPECT_EQ(card_names(), (std::vector<std::string>{"Station a", "Station b", "Station c"}));
  // The platform "linux" is set on the first Station alone, and the query also checks trimming and
  // letter case.
  app->type(search_box(), " LINUX");
  EXPECT_EQ(card_names(), (std::vector<std::string>{"Station a"}));
  // "station" matches all three names, so the status filter alone is what leaves one card below.
  app->type(search_box(), "station");
  app->focus(app->by_role("combobox", "Status"));
  // Focusing the combobox brings up its options, and mousedown picks one, so the focus has to come
  // first.
  app->mousedown(app->by_role("option", "Busy"));
  EXPECT_EQ(card_names(), (std::vector<std::string>{"Station c"}));
  app->type(search_box(), "zzz");
  EXPECT_TRUE(card_names().empty());
  const auto* empty = find_all_by_class(app->dom().body(), "workbench-empty")[0];
  EXPECT_NE(within(empty).by_text("Stations are computers you choose to let Tarno use for Tasks. "
                                  "You control their folders, tools, users, and availability."),
            nullptr);
  // The filter is still on "Busy" here. Had the button cleared just the search, one card would
  // come back instead of three.
  app->click(within(empty).by_role("button", "All"));
  EXPECT_EQ(card_names().size(), 3u);
  EXPECT_EQ(search_box()->value(), "");
}

TEST_F(ListTest, AnEmptyListOffersToConnectInsteadOfFilters) {
  mount();
  // With no Stations at all there is nothing to narrow, so the search box is left out. This
  // differs from a search without hits, which keeps the box.
  EXPECT_EQ(search_box(), nullptr);
  const auto* empty = find_all_by_class(app->dom().body(), "workbench-empty")[0];
  EXPECT_NE(within(empty).by_text("No Stations yet"), nullptr);
  app->click(within(empty).by_role("button", "Connect a Station"));
  EXPECT_NE(app->by_role("dialog"), nullptr);
}

TEST_F(ListTest, CardFacts) {
  // Not owned, which makes the card read "Shared with you"; the second Station keeps the default
  // and reads "Owner controlled".
  auto a = testing::station("a", "awaiting_approval", false);
  a.platform = "macos";
  a.version = "1.4.2";
  a.capabilities = {"x", "y", "z"};
  // A state the page does not know. It must still draw, with the neutral "quiet" mark checked at
  // the end.
  auto b = testing::station("b", "strange");
  b.version = "0.9";
  b.last_seen_at = "2026-12-01T10:00:00Z";
  service.stations = {a, b};
  mount();
  const auto cards = find_all_by_class(app->dom().body(), "station-card");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]->attr("href"), "/chat/app/stations/a");
  EXPECT_EQ(within(cards[0]).by_text("Awaiting approval")->attr("class"), "workbench-state live");
  EXPECT_NE(within(cards[0]).by_text("Shared with you"), nullptr);
  const auto dds = [](const DomNode* card) {
    std::vector<std::string> out;
    for (const auto* dd : find_all_by_tag(*card, "dd")) out.push_back(dd->text_content());
    return out;
  };
  // The facts come in a fixed order: protocol, platform with version, number of capabilities, last
  // seen. Three capabilities read "3", and a Station without a last-seen time reads "Never".
  EXPECT_EQ(dds(cards[0]), (std::vector<std::string>{"v2", "macos · 1.4.2", "3", "Never"}));
  EXPECT_EQ(dds(cards[1]),
            (std::vector<std::string>{"v2", "Unknown · 0.9", "0", "2026-12-01T10:00:00Z"}));
  EXPECT_NE(within(cards[1]).by_text("Owner controlled"), nullptr);
  EXPECT_EQ(find_all_by_tag(*cards[1], "i")[0]->attr("class"), "quiet");
}

TEST_F(ListTest, AFailedListShowsTheErrorAndTryAgainLoadsIt) {
  service.failing = {"stations"};
  mount();
  EXPECT_NE(app->by_text("refused: stations"), nullptr);
  service.failing.clear();
  service.stations = {testing::station("a", "off")};
  // Drops the lines of the first load, so the log below holds just what the retry sent. Flags are
  // not asked for again.
  service.take_log();
  app->click(app->by_role("button", "Try again"));
  EXPECT_EQ(service.take_log(), (std::vector<std::string>{"stations"}));
  EXPECT_EQ(card_names(), (std::vector<std::string>{"Station a"}));
}

TEST_F(ListTest, RefreshReloadsOnlyTheList) {
  mount();
  // The mount has logged its own calls; without this they would hide whether Refresh asked for the
  // flags as well.
  service.take_log();
  app->click(app->by_role("button", "Refresh"));
  EXPECT_EQ(service.take_log(), (std::vector<std::string>{"stations"}));
}

TEST_F(ListTest, TheFirstLoadWaitsBehindTheBoundary) {
  // Must be set before the mount, or the first load would be answered at once and the fallback
  // would never be seen.
  service.hold = true;
  mount();
  EXPECT_NE(app->by_text("suspended"), nullptr);
  service.release();
  // Releasing hands out the answers; settling lets the page draw with them before the checks.
  app->settle();
  EXPECT_EQ(app->by_text("suspended"), nullptr);
  EXPECT_NE(connect(), nullptr);
}

TEST_F(ListTest, ASelectedStationShowsItsDetailWithoutTheGate) {
  // With no flags the list page would show its notice and a disabled connect button. Neither may
  // appear on the detail route.
  service.flags = {};
  service.stations = {testing::station("a", "off")};
  mount(std::string("a"));
  EXPECT_EQ(notice(), nullptr);
  EXPECT_EQ(connect(), nullptr);
  EXPECT_NE(app->by_role("heading", "Station a"), nullptr);
}

}  // namespace station_list_test
}  // namespace tarno::ui::chat
