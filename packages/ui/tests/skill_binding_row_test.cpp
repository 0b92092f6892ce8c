// The bindings ledger's row: its three actions, their successes and failures.

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/binding_row.hpp"

namespace tarno::ui::chat {
namespace skill_binding_row_test {

using namespace tarno::reactive;
using testing::FakeSkills;

// Drives one row of the bindings ledger against a fake service. A test mounts a binding with a
// list of versions, presses the row's buttons, and compares the service's log with the exact calls
// expected. A success shows as a step of the reload signal; a failure leaves that signal alone and
// puts the refusal's text in the row's alert. The service and the signal are declared before the
// app, which refers to them and so has to be destroyed first.
struct BindingRowTest : ::testing::Test {
  FakeSkills service;
  Signal<std::uint64_t> reload{0};
  std::unique_ptr<TestApp> app;

  void mount(api::SkillBindingView b, std::vector<api::SkillVersionView> versions,
             bool can_manage = true) {
    SkillBindingRowProps props{"Office / Lab", std::move(b), std::move(versions), reload,
                               can_manage};
    app = std::make_unique<TestApp>(component(
        testing::skill_host,
        testing::SkillHostProps{&service, h("ul").child(SkillBindingRow(std::move(props)))}));
  }
  // The bindings in these tests are bound to "v1", so the first entry is the current version and
  // the second is the one to move to.
  std::vector<api::SkillVersionView> two() {
    return {testing::version("v1", "approved", "1.0.0"),
            testing::version("v2", "approved", "2.0.0")};
  }
  const DomNode* button(std::string_view name) { return app->by_role("button", name); }
  const DomNode* alert() { return app->by_role("alert"); }
  // The options are looked up only after the focus has opened the list.
  void choose_version(std::string_view label) {
    app->focus(app->by_role("combobox", "Versions"));
    app->mousedown(app->by_role("option", label));
  }
};

TEST_F(BindingRowTest, AViewerSeesTheBindingOnly) {
  mount(testing::binding("b1", "s1", "v1", true), two(), false);
  EXPECT_NE(app->by_text("Office / Lab"), nullptr);
  // The selector is shown as its raw JSON text, with the keys in this order.
  EXPECT_NE(app->by_text(R"({"kind":"exact","value":"v1"})"), nullptr);
  const auto* state = app->by_text("Enabled");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->attr("class"), "workbench-state good");
  // Searches the whole body without a name, so a button under another label would be found as
  // well.
  EXPECT_TRUE(find_all_by_role(app->dom().body(), "button").empty());
  EXPECT_EQ(app->by_role("combobox"), nullptr);
}

TEST_F(BindingRowTest, RetargetStartsOnTheBoundVersionAndSendsAnotherOne) {
  mount(testing::binding("b1", "s1", "v1", false), two());
  EXPECT_EQ(app->by_text("Disabled")->attr("class"), "workbench-state quiet");
  EXPECT_EQ(app->by_role("combobox", "Versions")->value(), "v1.0.0");
  // The picked version is still the bound one, so there is nothing to apply yet.
  EXPECT_TRUE(button("Apply exact update")->has_attr("disabled"));
  choose_version("v2.0.0");
  ASSERT_FALSE(button("Apply exact update")->has_attr("disabled"));
  app->click(button("Apply exact update"));
  EXPECT_EQ(service.log, std::vector<std::string>{"retarget b1 v2"});
  EXPECT_EQ(reload.peek(), 1u);
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(BindingRowTest, ARetargetInFlightDisablesThePickerAndAFailureIsShown) {
  mount(testing::binding("b1", "s1", "v1", true), two());
  choose_version("v2.0.0");
  // Set after the choice and before the press, so that the retarget itself is what waits.
  service.hold = true;
  service.failing = {"retarget"};
  app->click(button("Apply exact update"));
  EXPECT_TRUE(button("Apply exact update")->has_attr("disabled"));
  EXPECT_TRUE(app->by_role("combobox", "Versions")->has_attr("disabled"));
  app->click(button("Apply exact update"));  // ignored while busy
  service.release();
  app->settle();
  EXPECT_EQ(service.log.size(), 1u);
  EXPECT_EQ(reload.peek(), 0u);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->text_content(), error_text(testing::refusal("retarget")));
  // The choice stays, and the next attempt clears the error first.
  EXPECT_FALSE(button("Apply exact update")->has_attr("disabled"));
  service.failing.clear();
  service.hold = false;
  app->click(button("Apply exact update"));
  // The log now has two entries, the refused attempt and this one. That no version was picked
  // again shows the choice outlived the failure.
  EXPECT_EQ(service.log.back(), "retarget b1 v2");
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(reload.peek(), 1u);
}

TEST_F(BindingRowTest, EnableAndDisableSendTheNegationOnEveryPress) {
  // The binding is enabled, so a press sends false. The fake does not change the row's props, so
  // the second press negates the same true and sends false again.
  mount(testing::binding("b1", "s1", "v1", true), two());
  service.hold = true;
  app->click(button("Disable"));
  app->click(button("Disable"));  // no guard: the same value again
  EXPECT_EQ(service.log, (std::vector<std::string>{"enabled b1 false", "enabled b1 false"}));
  service.release();
  app->settle();
  // Both answers count: the signal goes from 0 to 2, one step for each success.
  EXPECT_EQ(reload.peek(), 2u);
}

TEST_F(BindingRowTest, AFailedSwitchIsShownInTheRow) {
  mount(testing::binding("b1", "s1", "v1", false), two());
  service.failing = {"enabled"};
  app->click(button("Enable"));
  EXPECT_EQ(service.log, std::vector<std::string>{"enabled b1 true"});
  EXPECT_EQ(reload.peek(), 0u);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->text_content(), error_text(testing::refusal("enabled")));
  // The label follows the binding that was passed in, not the value that was asked for.
  EXPECT_NE(app->by_text("Disabled"), nullptr);  // the old state stays
}

TEST_F(BindingRowTest, RemoveArmsDisarmsAfterThreeSecondsAndSendsOnTheSecondPress) {
  mount(testing::binding("b1", "s1", "v1", true), two());
  app->click(button("Remove"));
  const auto* armed = button("Confirm: Remove");
  ASSERT_NE(armed, nullptr);
  EXPECT_EQ(armed->attr("class"), "btn-c danger armed");
  // Reaches the end of the three seconds, after which the button has its plain name and class
  // again and nothing has been sent.
  app->advance(std::chrono::seconds(3));
  EXPECT_EQ(button("Remove")->attr("class"), "btn-c danger");
  EXPECT_TRUE(service.log.empty());

  app->click(button("Remove"));
  app->click(button("Confirm: Remove"));
  EXPECT_EQ(service.log, std::vector<std::string>{"delete b1"});
  // Confirming also takes the button back to its first state, without waiting for the timer.
  EXPECT_NE(button("Remove"), nullptr);
  EXPECT_EQ(reload.peek(), 1u);
  // The first timer still fires and disarms a new arming early.
  app->advance(std::chrono::seconds(2));
  // Counted from the mount, the second arming came at 3 seconds and its timer is due at 6. This
  // third arming comes at 5, so one more second is enough to disarm it, where its own timer would
  // have run until 8.
  app->click(button("Remove"));
  EXPECT_NE(button("Confirm: Remove"), nullptr);
  app->advance(std::chrono::seconds(1));
  EXPECT_NE(button("Remove"), nullptr);
}

TEST_F(BindingRowTest, AFailedRemovalIsShownInTheRow) {
  mount(testing::binding("b1", "s1", "v1", true), two());
  service.failing = {"delete"};
  // The first press only arms the button, so the failure can come from the second one alone.
  app->click(button("Remove"));
  app->click(button("Confirm: Remove"));
  EXPECT_EQ(reload.peek(), 0u);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->text_content(), error_text(testing::refusal("delete")));
}

TEST_F(BindingRowTest, WithoutVersionsOnlyTheSwitchAndRemovalRemain) {
  mount(testing::binding("b1", "s1", "v1", true), {});
  EXPECT_EQ(app->by_role("combobox"), nullptr);
  EXPECT_EQ(button("Apply exact update"), nullptr);
  EXPECT_NE(button("Disable"), nullptr);
  EXPECT_NE(button("Remove"), nullptr);
}

TEST_F(BindingRowTest, ASelectorWithoutAValueStartsOnTheFirstVersion) {
  auto b = testing::binding("b1", "s1", "v1", true);
  // With no value in the selector there is no bound version to compare with. The picker falls back
  // to the first entry, and unlike a row bound to "v1" the button can be pressed and sends "v1".
  b.selector = json::Value(nlohmann::json{{"kind", "latest"}});
  mount(b, two());
  EXPECT_EQ(app->by_role("combobox", "Versions")->value(), "v1.0.0");
  app->click(button("Apply exact update"));
  EXPECT_EQ(service.log, std::vector<std::string>{"retarget b1 v1"});
}

}  // namespace skill_binding_row_test
}  // namespace tarno::ui::chat
