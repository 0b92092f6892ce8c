// The Create Skill dialog: scope by feature, what is sent, closing, and the
// focus scripts.

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/create_dialog.hpp"

namespace tarno::ui::chat {
namespace skill_create_dialog_test {

using namespace tarno::reactive;
using testing::FakeSkills;

// Mounts the Create Skill dialog on its own and checks what it sends and when it closes. Its two
// callbacks write into the fixture: one counts closings, the other collects the ids of created
// Skills. The fixture does not take the dialog away when it is asked to close, so a test can go on
// using it afterwards. The callbacks and the host point back into the fixture, which is why the
// app is its last member and is destroyed first.
struct DialogTest : ::testing::Test {
  FakeSkills service;
  int closes = 0;
  std::vector<std::string> created;
  std::unique_ptr<TestApp> app;

  void mount(bool allow_private, bool allow_organization) {
    CreateSkillDialogProps props{allow_private, allow_organization, [this] { ++closes; },
                                 [this](std::string id) { created.push_back(id); }};
    app = std::make_unique<TestApp>(
        component(testing::skill_host,
                  testing::SkillHostProps{&service, CreateSkillDialog(std::move(props))}));
  }
  const DomNode* field(std::string_view label) { return app->by_label(label); }
  const DomNode* create() { return app->by_role("button", "Create"); }
  // The Cancel button of the actions (the backdrop is named Cancel too).
  const DomNode* cancel() {
    return within(find_all_by_class(app->dom().body(), "workbench-dialog-actions")[0])
        .by_role("button", "Cancel");
  }
  // The description is optional and empty by default; only the name and the slug decide whether
  // Create can be pressed.
  void fill(std::string name, std::string slug, std::string description = {}) {
    app->type(field("Name"), std::move(name));
    app->type(field("Slug"), std::move(slug));
    app->type(field("Description"), std::move(description));
  }
  // Counts scripts whose whole text is equal, so a script that merely contains the text is left
  // out.
  std::size_t scripts_with(std::string_view text) {
    std::size_t n = 0;
    for (const auto& s : app->dom().scripts())
      if (s.script == text) ++n;
    return n;
  }
};

TEST_F(DialogTest, TheScopeFollowsTheFeatures) {
  struct Case {
    bool allow_private, allow_organization;
    const char* fixed;  // the fixed paragraph, or none for the choice
    const char* sent;
  };
  // With one feature the scope is fixed to it. With both there is a choice, which starts on
  // private. The label reads "Organisation", but the value sent is "organization".
  for (const Case c :
       {Case{true, false, "Private", "private"}, Case{false, true, "Organisation", "organization"},
        Case{true, true, nullptr, "private"}}) {
    // The service is shared by the three mounts, and the size check below expects one call for
    // each.
    service.log.clear();
    mount(c.allow_private, c.allow_organization);
    const auto fixed = find_all_by_class(app->dom().body(), "workbench-fixed-scope");
    if (c.fixed) {
      ASSERT_EQ(fixed.size(), 1u);
      EXPECT_EQ(fixed[0]->text_content(), c.fixed);
    } else {
      EXPECT_TRUE(fixed.empty());
      EXPECT_NE(app->by_role("radiogroup", "Status"), nullptr);
    }
    fill("Notes", "notes");
    app->click(create());
    ASSERT_EQ(service.log.size(), 1u);
    EXPECT_NE(service.log[0].find(std::string("\"scope\":\"") + c.sent + "\""), std::string::npos)
        << service.log[0];
  }
}

TEST_F(DialogTest, SwitchingTheScopeChangesWhatIsSent) {
  mount(true, true);
  EXPECT_TRUE(app->by_role("radio", "Private")->checked());
  app->change(app->by_role("radio", "Organisation"), "organization", true);
  EXPECT_TRUE(app->by_role("radio", "Organisation")->checked());
  // The outer spaces are there to be trimmed: "  Release notes  " goes out as "Release notes",
  // with the inner space kept.
  fill("  Release notes  ", " release-notes ");
  app->click(create());
  EXPECT_EQ(
      service.log,
      std::vector<std::string>{
          R"(create {"scope":"organization","slug":"release-notes","name":"Release notes","description":""})"});
  // The callback receives the id from the service's answer, not the slug that was typed.
  EXPECT_EQ(created, std::vector<std::string>{"new-skill"});
}

TEST_F(DialogTest, BlankNameOrSlugKeepsCreateDisabledAndSendsNothing) {
  mount(true, false);
  EXPECT_TRUE(create()->has_attr("disabled"));
  // Three spaces count as blank, so a filled slug alone does not enable the button.
  fill("   ", "notes");
  EXPECT_TRUE(create()->has_attr("disabled"));
  // Submitting the form goes past the disabled button, so the submit handler has to refuse blank
  // fields itself.
  app->submit(app->by_role("dialog"));
  EXPECT_TRUE(service.log.empty());
  app->type(field("Name"), "Notes");
  EXPECT_FALSE(create()->has_attr("disabled"));
  // Groups of lower-case letters and digits joined by single hyphens: "release-notes" fits, "a--b"
  // and "-a" do not.
  EXPECT_EQ(field("Slug")->attr("pattern"), "[a-z0-9]+(?:-[a-z0-9]+)*");
  EXPECT_EQ(field("Slug")->attr("maxlength"), "64");
  EXPECT_EQ(field("Name")->attr("maxlength"), "128");
  EXPECT_EQ(field("Description")->attr("maxlength"), "4096");
}

TEST_F(DialogTest, AFailureKeepsTheDialogOpenWithItsValues) {
  mount(true, false);
  service.failing = {"create"};
  fill("Notes", "notes", "desc");
  const auto submitted = app->submit(app->by_role("dialog"));
  // Otherwise the browser would carry out its own form submission and leave the page.
  EXPECT_TRUE(submitted.default_prevented);
  ASSERT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(), error_text(testing::refusal("create")));
  EXPECT_EQ(field("Name")->value(), "Notes");
  EXPECT_TRUE(created.empty());
  service.failing.clear();
  // Nothing is typed again before this press, so the creation works with the values kept from the
  // failed attempt.
  app->click(create());
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_EQ(created.size(), 1u);
}

TEST_F(DialogTest, EscapeAndTheBackdropCloseEvenWhileBusyAndGiveTheFocusBack) {
  mount(true, false);
  EXPECT_EQ(scripts_with(kDialogFocusTrapScript), 1u);
  // Pins the script's length, so an edit that changes it has to be made here too.
  EXPECT_EQ(kDialogReturnFocusScript.size(), 240u);
  service.hold = true;
  fill("Notes", "notes");
  app->click(create());
  // Only the Cancel button is locked while the call is out; Escape and the backdrop go on working.
  EXPECT_TRUE(cancel()->has_attr("disabled"));
  EXPECT_TRUE(app->keydown(app->by_role("dialog"), "Escape").default_prevented);
  EXPECT_FALSE(app->keydown(app->by_role("dialog"), "a").default_prevented);
  const auto backdrops = find_all_by_class(app->dom().body(), "workbench-dialog-backdrop");
  ASSERT_EQ(backdrops.size(), 1u);
  EXPECT_EQ(backdrops[0]->attr("tabindex"), "-1");
  app->click(backdrops[0]);
  // One closing from Escape and one from the backdrop. The "a" key adds none.
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(scripts_with(kDialogReturnFocusScript), 2u);
  service.release();
}

}  // namespace skill_create_dialog_test
}  // namespace tarno::ui::chat
