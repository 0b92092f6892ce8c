// Feature availability: the rules over the flag list, and the boundary that
// puts a page or its explanation on screen.

#include "ui/chat/availability.hpp"

#include <gtest/gtest.h>

#include "fake_session.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/access_boundary.hpp"

namespace tarno::ui::chat {
namespace availability_test {

using namespace tarno::reactive;
using namespace availability;
using testing::flag;
using Keys = std::vector<std::string>;

// These rules are plain functions over a list, so no document or service is needed. A surface name
// such as "passage" is first turned into the flag keys it depends on.
TEST(Availability, RulesOverTheFlagList) {
  const std::vector<api::FeatureFlagView> none;
  EXPECT_FALSE(surface_available(none, "passage"));
  EXPECT_EQ(missing_surface_feature_keys(none, "passage"), Keys{"passages"});

  // Either skills flag opens "skills", so one that is switched off does no harm here. With an
  // empty list both keys are named, and their order matters because the vectors compare element by
  // element.
  const std::vector<api::FeatureFlagView> skills{flag("private_skills"),
                                                 flag("organization_skills", false)};
  EXPECT_TRUE(surface_available(skills, "skills"));
  EXPECT_EQ(missing_surface_feature_keys(none, "skills"),
            (Keys{"private_skills", "organization_skills"}));

  // The requirement is missing, not the flag itself; one level deep.
  const std::vector<api::FeatureFlagView> chain{flag("stations_ui", true, {"station_sharing"}),
                                                flag("station_sharing", false)};
  EXPECT_EQ(missing_feature_keys(chain, "stations_ui"), Keys{"station_sharing"});
  const std::vector<api::FeatureFlagView> deep{flag("stations_ui", true, {"a"}),
                                               flag("a", true, {"missing"})};
  // "a" is enabled, so stations_ui is satisfied, even though the requirement of "a" itself is not
  // in the list.
  EXPECT_TRUE(surface_available(deep, "stations"));

  // The first flag with a key decides the feature; any enabled one satisfies a requirement.
  const std::vector<api::FeatureFlagView> twice{flag("passages", false), flag("passages"),
                                                flag("durable_gates", true, {"passages"})};
  // "activity" depends on passages, whose first entry is off; the enabled duplicate behind it does
  // not help.
  EXPECT_FALSE(surface_available(twice, "activity"));
  // The gate needs passages as a requirement, and there the second, enabled entry counts.
  EXPECT_TRUE(surface_available(twice, "gate"));

  // Both alternatives lack the same requirement, which must be named once and not once per flag.
  const std::vector<api::FeatureFlagView> shared{flag("private_skills", true, {"x"}),
                                                 flag("organization_skills", true, {"x"})};
  EXPECT_EQ(missing_surface_feature_keys(shared, "skills"), Keys{"x"});
  // An unknown surface is closed yet has no key to name, so an empty key list does not mean that a
  // surface is available.
  EXPECT_FALSE(surface_available(skills, "elsewhere"));
  EXPECT_TRUE(missing_surface_feature_keys(none, "elsewhere").empty());
}

TEST(Availability, RequirementLabels) {
  EXPECT_EQ(feature_requirement(i18n::Lang::En, "passages"),
            (Requirement{"Durable Passages",
                         "Runs durable Task Contracts with stable steps, recovery, and verification."}));
  // A key without its own text gets a label made from the key: underscores become spaces and the
  // first letter is raised, so "new_thing_x" gives "New thing x".
  EXPECT_EQ(feature_requirement(i18n::Lang::En, "new_thing_x").label, "New thing x");
  EXPECT_EQ(feature_requirement(i18n::Lang::En, "new_thing_x").description,
            "Your organisation has not enabled the setting required for this option.");
  // The first character takes more than one byte in UTF-8, and the label has to keep it whole.
  EXPECT_EQ(feature_requirement(i18n::Lang::En, "Ünew").label, "Ünew");
  EXPECT_EQ(feature_requirement(i18n::Lang::De, "passages").label, "Dauerhafte Passages");
}

// googletest builds this fixture anew for each test, so flags, call counts and the router's path
// do not carry over. Tests set the role and the service's answers before constructing TestApp, so
// the first render already finds them.
struct BoundaryFixture : ::testing::Test {
  testing::FakeService service;
  ShellData shell;
  // The router starts on a path other than /chat/app, so that following the link back to Chat is
  // visible as a change.
  Router router{{"/chat/app", "/chat/app/*rest", "/console/*rest"}, "/chat/app/activity"};

  void set_role(std::string role) {
    api::AccountView a;
    a.role = std::move(role);
    shell.account.set(Loaded<api::AccountView>(std::in_place, a));
  }
  // The boundary sits inside suspense, so "loading" stands in its place until its answers have
  // arrived.
  Node view(std::string surface) {
    return component(testing::test_shell,
                     testing::ShellProps{&service, &shell, &router, nullptr,
                                         suspense(h("p").child("loading"),
                                                  WorkbenchAccessBoundary(
                                                      std::move(surface),
                                                      h("main").child("the page")))});
  }
};

TEST_F(BoundaryFixture, UsableSurfaceShowsThePageOnly) {
  service.flags = std::vector{flag("passages")};
  TestApp app(view("activity"));
  // The whole markup is compared, so a leftover note or an extra wrapper element would fail too.
  EXPECT_EQ(app.html(), "<main>the page</main>");
}

TEST_F(BoundaryFixture, FlagsAreAskedOnlyAfterTheSettingsArrive) {
  // The fake keeps the flag answer back until the test resolves it, which holds the boundary in
  // its waiting state long enough to look at it.
  service.hold_flags = true;
  TestApp app(view("activity"));
  EXPECT_EQ(service.settings_calls, 1);
  EXPECT_EQ(service.flag_calls, 1);
  EXPECT_EQ(app.html(), "<p>loading</p>");
  service.held->resolve(std::vector{flag("passages")});
  // The answer reaches the document once the pending work has run.
  app.settle();
  EXPECT_EQ(app.html(), "<main>the page</main>");
}

TEST_F(BoundaryFixture, EmptyFlagsExplainTheMissingSettingToAMember) {
  set_role("member");
  TestApp app(view("passage"));
  const auto* note = app.by_role("note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->accessible_name(), "This option is not available");
  EXPECT_NE(app.by_text("Required setting"), nullptr);
  EXPECT_NE(app.by_text("Durable Passages"), nullptr);
  EXPECT_NE(app.by_text("Ask an organisation administrator to enable this setting for you."), nullptr);
  EXPECT_EQ(app.by_role("link", "Open Chat settings"), nullptr);
}

TEST_F(BoundaryFixture, SkillsListAlternativesAndAdminsGetTheSettingsLink) {
  // The role is matched without regard to case or surrounding spaces.
  set_role("  OWNER ");
  TestApp app(view("skills"));
  EXPECT_NE(app.by_text("Enable one of these settings"), nullptr);
  EXPECT_NE(app.by_text("Private Skills"), nullptr);
  EXPECT_NE(app.by_text("Organisation Skills"), nullptr);
  // The link and the hint to ask an administrator exclude each other: an owner can change the
  // setting, a member cannot.
  const auto* settings = app.by_role("link", "Open Chat settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->attr("href"), "/console/chat");
  EXPECT_EQ(app.by_text("Ask an organisation administrator to enable this setting for you."), nullptr);
}

TEST_F(BoundaryFixture, ChatOffReplacesThePageWhateverTheFlags) {
  set_role("Org Admin");
  service.settings = testing::settings(false);
  // This flag alone would open "activity", so the explanation can come only from the settings.
  service.flags = std::vector{flag("passages")};
  TestApp app(view("activity"));
  EXPECT_NE(app.by_role("heading", "Tarno Chat is turned off"), nullptr);
  EXPECT_NE(app.by_text("Chat enabled"), nullptr);
  // With Chat off the flags cannot change the outcome, so they are not requested. This is also
  // what shows that the settings come first.
  EXPECT_EQ(service.flag_calls, 0);
}

TEST_F(BoundaryFixture, AFailedCheckShowsNeitherActionNorHint) {
  set_role("owner");
  service.flags = std::unexpected(api::ServiceCallError::server("boom", 500));
  TestApp app(view("activity"));
  EXPECT_NE(app.by_role("heading", "Availability could not be checked"), nullptr);
  // A failed check does not tell whether a setting is off, so even an owner, who otherwise gets
  // the link, is not sent to change one.
  EXPECT_EQ(app.by_role("link", "Open Chat settings"), nullptr);
  EXPECT_EQ(app.by_text("Ask an organisation administrator to enable this setting for you."), nullptr);
  // The service's own error text must not reach the page.
  EXPECT_EQ(app.html().find("boom"), std::string::npos);
}

TEST_F(BoundaryFixture, BackToChatNavigatesOnlyOnAPlainClick) {
  TestApp app(view("stations"));
  const auto* back = app.by_role("link", "Back to Chat");
  ASSERT_NE(back, nullptr);
  // Ctrl+click belongs to the browser, which opens a new tab: the app must neither prevent the
  // default nor move its own router.
  auto r = app.click(back, Modifiers{.ctrl = true});
  EXPECT_FALSE(r.default_prevented);
  EXPECT_EQ(router.path().peek(), "/chat/app/activity");
  // The link is looked up again, so the test does not depend on the node outliving the first
  // click.
  r = app.click(app.by_role("link", "Back to Chat"));
  EXPECT_TRUE(r.default_prevented);
  EXPECT_EQ(router.path().peek(), "/chat/app");
}

}  // namespace availability_test
}  // namespace tarno::ui::chat
