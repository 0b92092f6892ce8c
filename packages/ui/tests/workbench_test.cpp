// The workbench frame, its navigation rail and the command palette, driven as
// a user would in the in-memory document.

#include "ui/chat/workbench.hpp"

#include <gtest/gtest.h>

#include "fake_session.hpp"
#include "json/value.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/glossary_copy.hpp"

#include <nlohmann/json.hpp>

namespace tarno::ui::chat {
namespace workbench_test {

using namespace tarno::reactive;
using testing::flag;

// Each test sets up the fake service, shell data, router or language first, then mounts a
// component, then looks nodes up by role, text or id and acts on them. The fixture's state
// outlives a mount, so a test may change the flags and mount again while gates and the current
// path carry over. Results are read back from the rendered document, the router's path and the
// fake service. The palette tests reach the same dialog by two ways, the keyboard script's
// messages and the rail's button.
api::GateView gate(nlohmann::json object) { return api::GateView{json::Value(std::move(object))}; }

// The mounted props hold pointers to service, shell, router and lang. Members are destroyed in
// reverse order, so app must stay declared after them: it then goes first, while what it points to
// is still alive.
struct WorkbenchTest : ::testing::Test {
  testing::FakeService service;
  ShellData shell;
  // "/docs" stands in for the app's not-found route, which hands such paths to the web console.
  Router router{{"/chat/app", "/chat/app/*rest", "/console/*rest", "/docs"}, "/chat/app/stations"};
  Signal<i18n::Lang> lang{i18n::Lang::En};
  std::unique_ptr<TestApp> app;

  // Replaces the earlier app, so node pointers taken before a second mount must not be used after
  // it.
  void mount(Node child) {
    app = std::make_unique<TestApp>(component(
        testing::test_shell, testing::ShellProps{&service, &shell, &router, &lang, std::move(child)}));
  }
  void mount_frame(std::string section) {
    mount(ProductWorkbench(std::move(section), h("main").id("main-content").child("page")));
  }
  const DomNode* nav() { return app->by_role("navigation", "Tarno"); }
  const ScriptCall* keys_script() { return app->dom().find_script("__tarnoWorkbenchCommandKeys"); }
  const DomNode* palette() { return app->by_role("dialog", "Command palette (⌘K)"); }
  // Collects the text of the palette rows in order, skipping ids that are absent. It looks at ids
  // 0 to 11 only, so a palette of more than twelve rows would be cut short here and the bound
  // would have to grow.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; i < 12; ++i)
      if (const auto* row = app->by_id("workbench-command-option-" + std::to_string(i)))
        out.push_back(row->text_content());
    return out;
  }
};

TEST_F(WorkbenchTest, RailShowsWhatTheFlagsSwitchOnWithTheGateBadge) {
  service.flags = std::vector{flag("stations_ui"), flag("organization_skills")};
  // Two of the four are pending; one is approved and one has no status at all. The badge further
  // down must therefore read 2, which shows that a gate without a status is not counted.
  service.gates = std::vector{gate({{"status", "pending"}}), gate({{"status", "approved"}}),
                              gate({{"other", 1}}), gate({{"status", "pending"}})};
  mount(WorkbenchNav("stations", true));
  ASSERT_NE(nav(), nullptr);
  EXPECT_NE(app->by_role("link", "Chat & Task"), nullptr);
  const auto* stations =
      app->by_role("link", "Stations: " + std::string(glossary::EN[glossary::station_definition]));
  ASSERT_NE(stations, nullptr);
  EXPECT_EQ(stations->attr("aria-current"), "page");
  EXPECT_NE(app->by_role("link", "Skills"), nullptr);
  EXPECT_EQ(app->by_role("link", "Activity"), nullptr);  // "passages" is off: no badge either
  // The whole flag list is replaced, so stations_ui is off from here on, while the gates set above
  // still stand for the second mount.
  service.flags = std::vector{flag("passages")};
  mount(WorkbenchNav("activity", false));
  const auto* badge = app->by_text("2");
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->has_class("workbench-nav-badge"));
  EXPECT_EQ(badge->parent->attr("class"), "workbench-destination active");
  EXPECT_EQ(app->by_role("link", "Stations"), nullptr);
  EXPECT_EQ(app->by_role("link", "Switch organisation"), nullptr);  // no account block
}

TEST_F(WorkbenchTest, AFailedFlagLoadShowsOnlyChat) {
  service.flags = std::unexpected(api::ServiceCallError::server("x", 500));
  service.gates = std::unexpected(api::ServiceCallError::server("x", 500));
  mount(WorkbenchNav("chat", true));
  ASSERT_NE(nav(), nullptr);
  // Counting the links, rather than naming the missing ones, also catches a destination added
  // later that ignores the failed load.
  EXPECT_EQ(within(nav()).all_by_role("link").size(), 1U);
  EXPECT_EQ(app->html().find("workbench-nav-badge"), std::string::npos);
}

TEST_F(WorkbenchTest, DestinationsNavigateOnlyOnAPlainClick) {
  service.flags = std::vector{flag("passages")};
  mount(WorkbenchNav("stations", true));
  auto r = app->click(app->by_role("link", "Activity"), Modifiers{.meta = true});
  // With meta held the click is left to the page's default action, so the router must still be at
  // the fixture's start path.
  EXPECT_FALSE(r.default_prevented);
  EXPECT_EQ(router.path().peek(), "/chat/app/stations");
  r = app->click(app->by_role("link", "Activity"));
  EXPECT_TRUE(r.default_prevented);
  EXPECT_EQ(router.path().peek(), "/chat/app/activity");
}

TEST_F(WorkbenchTest, AccountBlockAndSignOut) {
  api::AccountView a;
  a.full_name = "Ada Lovelace";
  a.email = "ada@example.com";
  a.org_name = "Analytical";
  a.role = "org_admin";
  // Set before the mount, so the first render already has the account.
  shell.account.set(Loaded<api::AccountView>(std::in_place, a));
  mount(WorkbenchNav("chat", true));
  EXPECT_NE(app->by_text("Ada Lovelace"), nullptr);
  // The avatar is hidden from assistive technology: the name says it all.
  EXPECT_NE(app->html().find(">AL</span>"), std::string::npos);
  EXPECT_NE(app->by_text("Org admin"), nullptr);
  app->click(app->by_role("button", "Sign out"));
  EXPECT_EQ(service.sign_outs, 1);
}

TEST_F(WorkbenchTest, FrameTitlesAndStationHelp) {
  service.flags = std::vector{flag("stations_ui"), flag("passages"), flag("durable_gates")};
  mount_frame("stations");
  EXPECT_NE(app->by_role("link", "Skip to content"), nullptr);
  const auto* title = app->by_text("Stations");
  ASSERT_NE(title, nullptr);
  const auto* help =
      app->by_role("button", std::string(glossary::EN[glossary::station_definition]));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->attr("aria-expanded"), "false");
  app->click(help);
  EXPECT_NE(app->by_role("tooltip"), nullptr);
  // The button is found again by name before each step, so nothing depends on the earlier pointer
  // outliving a render. The clicks open, close and open the tooltip, which leaves it open for
  // Escape to close.
  app->click(app->by_role("button", std::string(glossary::EN[glossary::station_definition])));
  EXPECT_EQ(app->by_role("tooltip"), nullptr);
  app->click(app->by_role("button", std::string(glossary::EN[glossary::station_definition])));
  app->keydown(app->by_role("button", std::string(glossary::EN[glossary::station_definition])),
               "Escape");
  EXPECT_EQ(app->by_role("tooltip"), nullptr);
  EXPECT_EQ(app->by_text("page")->tag, "main");

  // A gate has no destination of its own in the rail: Activity is marked as current instead, and
  // the station help is gone from the title.
  mount_frame("gate");
  EXPECT_EQ(app->by_role("button", std::string(glossary::EN[glossary::station_definition])),
            nullptr);
  EXPECT_EQ(app->by_role("link", "Activity")->attr("aria-current"), "page");
  // The attribute must be absent, not set to "false".
  EXPECT_EQ(app->by_role("link", "Chat & Task")->attr("aria-current"), std::nullopt);
}

// The window loads no other app path in place: the docs link must go through the router, whose
// not-found route hands it to the web console.
TEST_F(WorkbenchTest, TheDocsLinkGoesThroughTheRouter) {
  mount_frame("stations");
  const auto r = app->click(app->by_role("link", "Docs"));
  EXPECT_TRUE(r.default_prevented);
  EXPECT_EQ(router.path().peek(), "/docs");
}

TEST_F(WorkbenchTest, PaletteOpensAndClosesThroughTheKeyboardMessages) {
  service.flags = std::vector{flag("stations_ui"), flag("private_skills"), flag("passages")};
  mount(WorkbenchNav("chat", true));
  ASSERT_NE(keys_script(), nullptr);
  // The id is kept for all the messages below, so the key script has to stay registered under it
  // while the palette opens and closes.
  const ScriptId keys = keys_script()->id;
  EXPECT_EQ(palette(), nullptr);
  // Script messages are JSON, hence the inner quotes: the payload is the string "toggle".
  app->dom().send_from_script(keys, "\"toggle\"");
  app->settle();
  ASSERT_NE(palette(), nullptr);
  EXPECT_NE(app->dom().find_script("workbench-command-input"), nullptr);  // the focus script
  app->dom().send_from_script(keys, "\"close\"");
  app->settle();
  EXPECT_EQ(palette(), nullptr);
  app->dom().send_from_script(keys, "\"close\"");  // closed stays closed
  app->settle();
  EXPECT_EQ(palette(), nullptr);
  app->dom().send_from_script(keys, "\"toggle\"");
  app->settle();
  app->dom().send_from_script(keys, "\"toggle\"");
  app->settle();
  EXPECT_EQ(palette(), nullptr);
}

TEST_F(WorkbenchTest, PaletteFiltersAndChooses) {
  service.flags = std::vector{flag("stations_ui"), flag("private_skills"), flag("passages")};
  mount(WorkbenchNav("chat", true));
  app->click(app->by_role("button", "Command palette (⌘K)"));
  ASSERT_NE(palette(), nullptr);
  auto all = rows();
  ASSERT_EQ(all.size(), 9U);
  // A row's text is its kind, label and hint run together without spaces: "policy", "Residency"
  // and "Policies" give the last one.
  EXPECT_EQ(all.front(), "screenChat & Task");
  EXPECT_EQ(all.back(), "policyResidencyPolicies");

  const auto* input = app->by_id("workbench-command-input");
  // The query matches despite the outer spaces and the lower case, here against the hint "DLP".
  app->type(input, "  dlp ");
  EXPECT_EQ(rows(), std::vector<std::string>{"policyData protectionDLP"});
  app->type(input, "policy");
  EXPECT_EQ(rows().size(), 3U);
  app->type(input, "computer");
  EXPECT_EQ(rows(), std::vector<std::string>{"screenStationsComputer for Tasks"});
  app->type(input, "zzz ");
  // The message quotes the query as typed, with its trailing space.
  EXPECT_EQ(app->by_id("workbench-command-results")->text_content(), "Nothing matches \"zzz \"");
  EXPECT_FALSE(app->keydown(input, "Enter").default_prevented);

  app->type(input, "");
  // ArrowUp on the first row stays there instead of wrapping to the last, yet the key is still
  // consumed.
  EXPECT_TRUE(app->keydown(input, "ArrowUp").default_prevented);
  EXPECT_EQ(app->by_id("workbench-command-option-0")->attr("aria-selected"), "true");
  app->keydown(input, "ArrowDown");
  app->keydown(input, "ArrowDown");
  // Two steps down from row 0 highlight row 2; the focus stays in the input, which names the row
  // through this attribute.
  EXPECT_EQ(input->attr("aria-activedescendant"), "workbench-command-option-2");
  // Enter does not navigate by itself: it sends the page a script that clicks the highlighted row,
  // so the test looks for that script and then makes the click.
  EXPECT_TRUE(app->keydown(input, "Enter").default_prevented);
  const auto* click = app->dom().find_script("workbench-command-option-");
  ASSERT_NE(click, nullptr);
  // The page clicks the highlighted row, as the script asks.
  app->click(app->by_id("workbench-command-option-2"));
  EXPECT_EQ(router.path().peek(), "/chat/app/stations");
  EXPECT_EQ(palette(), nullptr);
}

TEST_F(WorkbenchTest, PaletteRowWithAModifierClosesButKeepsTheDefault) {
  mount(WorkbenchNav("chat", true));
  app->click(app->by_role("button", "Command palette (⌘K)"));
  const auto r = app->click(app->by_id("workbench-command-option-0"), Modifiers{.ctrl = true});
  EXPECT_FALSE(r.default_prevented);
  // The router has not moved from its start path, although the palette closes as it does after a
  // plain choice.
  EXPECT_EQ(router.path().peek(), "/chat/app/stations");
  EXPECT_EQ(palette(), nullptr);
}

TEST_F(WorkbenchTest, LanguageChangeRerendersTheRail) {
  mount(WorkbenchNav("chat", true));
  EXPECT_NE(app->by_role("link", "Chat & Task"), nullptr);
  // No second mount: the rail already on screen must follow the signal once the app has settled.
  lang.set(i18n::Lang::Fr);
  app->settle();
  EXPECT_NE(app->by_role("link", "Chat & Tâche"), nullptr);
}

}  // namespace workbench_test
}  // namespace tarno::ui::chat
