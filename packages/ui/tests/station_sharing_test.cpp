// The sharing panel: who and what can be shared, the three calls of a share,
// two-click removal, and a fresh panel for another Station.

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "station_fakes.hpp"
#include "ui/chat/stations/sharing_panel.hpp"

namespace tarno::ui::chat {
namespace station_sharing_test {

using namespace tarno::reactive;
using testing::FakeStations;

// Carries the panel's props in a signal, so a test can hand new ones to a panel that stays
// mounted.
struct PanelHostProps {
  Signal<StationSharingPanelProps> props;
  bool operator==(const PanelHostProps&) const = default;
};

// Reading the signal while drawing subscribes the host, so setting new props draws the panel again
// in place.
Node panel_host(Scope&, const PanelHostProps& p) { return StationSharingPanel(p.props()); }

struct SharingTest : ::testing::Test {
  FakeStations service;
  ShellData shell;
  Router router{{"/chat/app/*rest"}, "/chat/app/stations/st1"};
  Signal<std::uint64_t> refresh{0};
  Signal<StationSharingPanelProps> props{StationSharingPanelProps{}};
  std::unique_ptr<TestApp> app;

  // The starting point of most tests: no grants, two Chambers free of host access, and three
  // members. The owner is never on offer, so "u2" is the first member to choose and the
  // preselected one.
  StationSharingPanelProps base() {
    auto s = testing::station("st1", "available");
    s.owner_user_id = "owner";
    return StationSharingPanelProps{
        s,
        {},
        {{testing::chamber("c1"), {}}, {testing::chamber("c2"), {}}},
        {testing::member("owner"), testing::member("u2"), testing::member("u3")},
        refresh};
  }
  void mount(StationSharingPanelProps p) {
    // The props are set before the app is built, so the first drawing already has them and not the
    // empty defaults.
    props.set(std::move(p));
    app = std::make_unique<TestApp>(
        component(testing::station_host,
                  testing::StationHostProps{&service, &shell, &router,
                                            component(panel_host, PanelHostProps{props})}));
  }
  const DomNode* share() { return app->by_role("button", "Share access"); }
  const DomNode* combo(std::string_view name) { return app->by_role("combobox", name); }
  void choose(std::string_view combo_name, std::string_view option) {
    app->focus(combo(combo_name));
    app->mousedown(app->by_role("option", option));
  }
  // Gives an empty vector when the panel draws no list. The nodes belong to the current tree and
  // should be fetched again after a click.
  std::vector<const DomNode*> row_nodes() {
    const auto lists = find_all_by_class(app->dom().body(), "station-sharing-list");
    return lists.empty() ? std::vector<const DomNode*>{} : find_all_by_tag(*lists[0], "li");
  }
  // Reads just the first div of a row, which leaves the button's label out. The parts run together
  // without separators, as in "org1UseChamber c3".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto* li : row_nodes())
      out.push_back(find_all_by_tag(*li, "div")[0]->text_content());
    return out;
  }
};

TEST(ShareableLists, MembersAndChambersOnOffer) {
  auto s = testing::station("st1", "off");
  // Of these three just "u3" qualifies: the first is the Station's owner and the second has not
  // been activated.
  const std::vector<api::MemberView> members{testing::member("owner"), testing::member("u2", false),
                                             testing::member("u3")};
  std::vector<std::string> ids;
  for (const auto& m : shareable_members(s, members)) ids.push_back(m.user_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"u3"}));
  // The host-shell capability is matched as a whole. "process.exec_host.sandboxed" merely begins
  // with it, so that Chamber may still be shared.
  const std::vector<ChamberWithGrants> chambers{
      {testing::chamber("host", {"filesystem.read", "process.exec_host"}), {}},
      {testing::chamber("longer", {"process.exec_host.sandboxed"}), {}},
      {testing::chamber("plain"), {}}};
  ids.clear();
  for (const auto& [c, g] : shareable_chambers(chambers)) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"longer", "plain"}));
}

TEST_F(SharingTest, AShareSendsThreeCallsInOrderThenReloadsOnce) {
  mount(base());
  // Nothing has been chosen yet: the form starts on the first member and Chamber on offer and on
  // the plain "Use" permission.
  EXPECT_EQ(combo("Member")->value(), "u2@example.org");
  EXPECT_EQ(combo("Chamber")->value(), "Chamber c1");
  EXPECT_EQ(combo("Permission")->value(), "Use");
  app->click(share());
  // The Station grant goes first, then the Chamber grant, and the sharing mode last. The update
  // leaves its other fields null, so only the mode is named for change.
  EXPECT_EQ(service.log,
            (std::vector<std::string>{
                R"(put station st1 {"principal_type":"user","principal_id":"u2","permission":"use"})",
                R"(put chamber c1 {"principal_type":"user","principal_id":"u2","permission":"use"})",
                R"(update st1 {"name":null,"sharing_mode":"selected_people","availability_mode":null,"data_mode":null,"capabilities":null})"}));
  EXPECT_EQ(refresh.peek(), 1u);
}

TEST_F(SharingTest, TheChosenMemberChamberAndPermissionAreSent) {
  mount(base());
  choose("Member", "u3@example.org");
  choose("Chamber", "Chamber c2");
  choose("Permission", "Manage");
  app->click(share());
  // Stops the test here if a call is absent, since the next line reads the second entry.
  ASSERT_EQ(service.log.size(), 3u);
  EXPECT_EQ(service.log[1],
            R"(put chamber c2 {"principal_type":"user","principal_id":"u3","permission":"manage"})");
}

// A failed step stops the share and shows the error; the page reloads, since
// the steps before it went through.
TEST_F(SharingTest, AFailedStepStopsTheShareAndReloads) {
  // Each entry is the beginning of one step's log line, so "update" refuses "update st1 ..." and
  // lets both grants through.
  for (const std::string failing : {"put station", "put chamber", "update"}) {
    service.log.clear();
    service.failing = {failing};
    // The signal belongs to the fixture and keeps its count between rounds, so it is set back for
    // the check of one reload per round.
    refresh.set(0);
    mount(base());
    app->click(share());
    // A refused call is still logged. Being the last line shows that no later step was sent.
    EXPECT_TRUE(service.log.back().starts_with(failing)) << failing;
    EXPECT_EQ(app->by_role("alert")->text_content(), "refused: " + failing);
    EXPECT_EQ(refresh.peek(), 1u) << failing;
    // The form must be usable again after the failure, so that the share can be retried.
    EXPECT_FALSE(share()->has_attr("disabled"));
  }
}

TEST_F(SharingTest, NothingToOfferDisablesTheForm) {
  struct Case {
    std::vector<api::MemberView> members;
    std::vector<ChamberWithGrants> chambers;
    bool host_notice;
    bool no_chamber;
  };
  // The first case offers a Chamber but no member. The second has a Chamber that is kept back for
  // its host access, which brings up the explanation. The third has no Chamber at all, so there is
  // nothing to explain.
  const std::vector<Case> cases{
      {{testing::member("owner")}, {{testing::chamber("c1"), {}}}, false, false},
      {{testing::member("u2")}, {{testing::chamber("c1", {"process.exec_host"}), {}}}, true, true},
      {{testing::member("u2")}, {}, false, true},
  };
  for (const auto& c : cases) {
    auto p = base();
    p.members = c.members;
    p.chambers = c.chambers;
    service.log.clear();
    mount(p);
    EXPECT_TRUE(share()->has_attr("disabled"));
    // The expected value comes from the case itself: where the owner is the first member, there is
    // nobody else to choose.
    EXPECT_EQ(combo("Member")->has_attr("disabled"), c.members[0].user_id == "owner");
    EXPECT_EQ(combo("Chamber")->has_attr("disabled"), c.no_chamber);
    EXPECT_EQ(app->by_text("Chambers with host-shell access stay private. To share an execution "
                           "Chamber, enable sandboxed execution first.") != nullptr,
              c.host_notice);
    // Sends a click event straight to the disabled button, so the empty log also covers the click
    // handler.
    app->fire(share(), click_event());
    EXPECT_TRUE(service.log.empty());
  }
}

TEST_F(SharingTest, RowsNameTheMemberThePermissionAndTheirChambers) {
  auto p = base();
  // A member who is not activated. The row shows the plain id "gone" and not the address.
  p.members.push_back(testing::member("gone", false));
  p.grants = {testing::grant("g1", "u2", "approve"), testing::grant("g2", "gone"),
              testing::grant("g3", "org1", "use", "organisation")};
  // A Chamber is listed in a row when one of its grants has the same principal type and the same
  // id. The host Chamber shows up for "u2" as well: it is barred from new shares, but the grant it
  // already has stays visible.
  p.chambers = {{testing::chamber("c1"), {testing::grant("x", "u2")}},
                {testing::chamber("host", {"process.exec_host"}), {testing::grant("y", "u2")}},
                {testing::chamber("c3"), {testing::grant("z", "org1", "use", "organisation")}},
                // The same id as another principal type is someone else.
                {testing::chamber("c4"), {testing::grant("w", "org1")}}};
  mount(p);
  EXPECT_EQ(rows(), (std::vector<std::string>{"u2@example.orgApproveChamber c1Chamber host",
                                              "goneUse",
                                              "org1UseChamber c3"}));
  p.grants.clear();
  mount(p);
  EXPECT_NE(app->by_text("Only the owner can use this Station."), nullptr);
}

TEST_F(SharingTest, RemovalTakesTwoClicksAndTheArmMovesBetweenRows) {
  auto p = base();
  p.grants = {testing::grant("g1", "u2"), testing::grant("g2", "u3")};
  mount(p);
  // Fetches the rows anew on each use, because the clicks in between redraw the buttons.
  const auto remove_buttons = [&] { return row_nodes(); };
  app->click(within(remove_buttons()[0]).by_role("button", "Remove"));
  EXPECT_EQ(within(remove_buttons()[0]).by_role("button", "Confirm: Remove")->attr("class"),
            "btn-c danger armed");
  EXPECT_TRUE(service.log.empty());
  // Only one row can be armed at a time: arming the second sets the first back to plain "Remove".
  app->click(within(remove_buttons()[1]).by_role("button", "Remove"));
  EXPECT_NE(within(remove_buttons()[0]).by_role("button", "Remove"), nullptr);
  // An armed button falls back after 3000 ms without a second click. Further down, 1500 ms is
  // still within that time, so the confirming click counts.
  app->advance(std::chrono::milliseconds(3000));
  EXPECT_NE(within(remove_buttons()[1]).by_role("button", "Remove"), nullptr);
  app->click(within(remove_buttons()[1]).by_role("button", "Remove"));
  app->advance(std::chrono::milliseconds(1500));
  app->click(within(remove_buttons()[1]).by_role("button", "Confirm: Remove"));
  EXPECT_EQ(service.log, (std::vector<std::string>{"remove st1 g2"}));
  EXPECT_EQ(refresh.peek(), 1u);
}

TEST_F(SharingTest, AFailedRemovalShowsTheError) {
  auto p = base();
  p.grants = {testing::grant("g1", "u2")};
  service.failing = {"remove"};
  mount(p);
  app->click(app->by_role("button", "Remove"));
  app->click(app->by_role("button", "Confirm: Remove"));
  EXPECT_EQ(app->by_role("alert")->text_content(), "refused: remove");
  // Unlike a share that stops halfway, a refused removal has changed nothing, so the page is not
  // reloaded.
  EXPECT_EQ(refresh.peek(), 0u);
}

TEST_F(SharingTest, AnotherStationStartsAfresh) {
  auto p = base();
  p.grants = {testing::grant("g1", "u2")};
  service.failing = {"put station"};
  mount(p);
  choose("Member", "u3@example.org");
  app->click(share());
  // By now the panel holds three pieces of its own state: a chosen member, an error from the
  // refused share and an armed removal.
  app->click(app->by_role("button", "Remove"));
  ASSERT_NE(app->by_role("alert"), nullptr);
  // The same Station with new lists keeps the choices.
  p.grants.push_back(testing::grant("g2", "u3"));
  // New grants arrive for the same Station id, as after a reload, and must not throw away what the
  // user has chosen.
  props.set(p);
  app->settle();
  EXPECT_EQ(combo("Member")->value(), "u3@example.org");
  // The id is all that changes, so it alone decides that the panel starts over.
  p.station.id = "st2";
  props.set(p);
  app->settle();
  EXPECT_EQ(combo("Member")->value(), "u2@example.org");
  EXPECT_EQ(app->by_role("alert"), nullptr);
  // The test has not advanced the clock since arming, so the armed button is gone because of the
  // new Station and not because its time ran out.
  EXPECT_EQ(app->by_role("button", "Confirm: Remove"), nullptr);
}

}  // namespace station_sharing_test
}  // namespace tarno::ui::chat
