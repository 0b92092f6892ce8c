// The binding creation form: when it shows, its options, what it sends and
// its failure in the ledger's alert line.

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/binding_form.hpp"

namespace tarno::ui::chat {
namespace skill_binding_form_test {

using namespace tarno::reactive;
using testing::FakeSkills;

// Mounts the binding form inside a small ledger component and checks it against a fake service.
// The ledger creates the cells and hands them to the form, so an error the form stores there comes
// out in the alert the ledger renders. The tests mount a set of props, press the button, then read
// the service's log for what was sent and the reload signal for whether a new load was asked for.
struct LedgerProps {
  std::vector<api::SkillVersionView> versions;
  std::vector<SkillBindingTarget> targets;
  Signal<std::uint64_t> reload;
  bool can_manage = true;
  bool operator==(const LedgerProps&) const = default;
};

// The ledger's part: it owns the cells and shows the error at its end.
Node ledger(Scope& cx, const LedgerProps& p) {
  auto cells = use_skill_binding_form(cx, p.versions, p.targets);
  Node alert;
  // Without an error the node stays empty and must render nothing: the last test expects no alert
  // role after a successful attempt.
  if (cells.error())
    alert = h("p").cls("workbench-form-error").attr("role", "alert").child(*cells.error());
  return h("section").children({
      SkillBindingForm({"s1", p.versions, p.targets, p.reload, p.can_manage, cells}),
      alert,
  });
}

struct BindingFormTest : ::testing::Test {
  // Declared before app and so destroyed after it, because the mounted host keeps a plain pointer
  // to this service.
  FakeSkills service;
  Signal<std::uint64_t> reload{0};
  std::unique_ptr<TestApp> app;
  // The station comes first and is therefore the form's starting choice. The chamber's id holds a
  // bar on purpose, for the test that sends it.
  std::vector<SkillBindingTarget> targets{{"station", "st1", "Office", {}},
                                          {"chamber", "c|1", "Office / Lab", {}}};
  std::vector<api::SkillVersionView> versions{testing::version("v1", "approved", "1.0.0"),
                                              testing::version("v2", "approved", "2.0.0")};

  // Mounting again replaces the app, while the service's log and the reload count carry over.
  void mount(LedgerProps p) {
    app = std::make_unique<TestApp>(component(
        testing::skill_host, testing::SkillHostProps{&service, component(ledger, std::move(p))}));
  }
  const DomNode* create() { return app->by_role("button", "Create exact binding"); }
};

// The first three mounts each take away one condition: the right to manage, the versions, the
// targets. The last has all three, which shows that the nulls before it did not come from a wrong
// button name.
TEST_F(BindingFormTest, OnlyAManagerWithAVersionAndATargetSeesIt) {
  mount({versions, targets, reload, false});
  EXPECT_EQ(create(), nullptr);
  mount({{}, targets, reload, true});
  EXPECT_EQ(create(), nullptr);
  mount({versions, {}, reload, true});
  EXPECT_EQ(create(), nullptr);
  mount({versions, targets, reload, true});
  EXPECT_NE(create(), nullptr);
}

TEST_F(BindingFormTest, TheFirstChoicesAreSentWithOnePressInTheRecordsOrder) {
  mount({versions, targets, reload, true});
  EXPECT_EQ(app->by_role("combobox", "Versions")->value(), "v1.0.0");
  EXPECT_EQ(app->by_role("combobox", "Chamber")->value(), "Office · Station");
  app->click(create());
  // The body is compared as text, so the order of its keys counts too. The picker shows "v1.0.0",
  // but the id "v1" is what goes out.
  EXPECT_EQ(
      service.log,
      std::vector<std::string>{
          R"(bind {"skill_id":"s1","selector":{"kind":"exact","value":"v1"},"target":{"id":"st1","kind":"station"},"policy_overrides":{}})"});
  EXPECT_EQ(reload.peek(), 1u);
}

TEST_F(BindingFormTest, AChamberIdWithABarIsSentWhole) {
  mount({versions, targets, reload, true});
  // Focus opens the list, and the mousedown then picks from it.
  app->focus(app->by_role("combobox", "Chamber"));
  app->mousedown(app->by_role("option", "Office / Lab · Chamber"));
  app->focus(app->by_role("combobox", "Versions"));
  app->mousedown(app->by_role("option", "v2.0.0"));
  app->click(create());
  ASSERT_EQ(service.log.size(), 1u);
  EXPECT_NE(service.log[0].find(R"("target":{"id":"c|1","kind":"chamber"})"), std::string::npos);
  EXPECT_NE(service.log[0].find(R"("value":"v2")"), std::string::npos);
}

TEST_F(BindingFormTest, ARefusalShowsInTheLedgerAndBusyDisablesTheForm) {
  mount({versions, targets, reload, true});
  // Must be set before the press: the call then waits for release(), and the busy state can be
  // looked at.
  service.hold = true;
  service.failing = {"bind"};
  app->click(create());
  EXPECT_TRUE(create()->has_attr("disabled"));
  EXPECT_TRUE(app->by_role("combobox", "Chamber")->has_attr("disabled"));
  // A press while busy must send nothing, hence the single log entry below.
  app->click(create());
  service.release();
  app->settle();
  EXPECT_EQ(service.log.size(), 1u);
  EXPECT_EQ(reload.peek(), 0u);
  ASSERT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(), error_text(testing::refusal("bind")));
  // The next attempt clears it; the choices stay.
  service.hold = false;
  service.failing.clear();
  app->click(create());
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_EQ(reload.peek(), 1u);
  EXPECT_EQ(app->by_role("combobox", "Chamber")->value(), "Office · Station");
}

}  // namespace skill_binding_form_test
}  // namespace tarno::ui::chat
