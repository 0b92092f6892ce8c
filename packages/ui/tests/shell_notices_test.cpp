// The availability and model policy banners, and the two decisions that pick
// the chat shell's notice and index state.

#include "ui/chat/shell/notices.hpp"

#include <gtest/gtest.h>

#include "fake_session.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::chat {
namespace shell_notices_test {

using namespace tarno::reactive;

// Mounts each notice in a test app, flattens the rendered section into a Banner of plain strings
// and compares it field by field with the expected one. The fixture owns the session, shell data,
// router and language signal that the mounted tree points to, so they have to outlive the app. The
// two decision tests need no app: they pass hand-built ShellConditions to sidebar_notice and
// index_state, and most cases set several conditions at once to show which rule is asked first.
struct Banner {
  std::string cls, title, heading, link, hint;
  std::vector<std::string> labels, descriptions;
};

// An id that is not on the page gives an empty Banner, while a section that is found must hold at
// least one title element, since the first one is read unchecked.
Banner read_banner(TestApp& app, const std::string& id) {
  Banner b;
  const auto* section = app.by_id(id);
  if (!section) return b;
  b.cls = section->attr("class").value_or("");
  b.title = find_all_by_class(*section, "chat-availability-title")[0]->text_content();
  // The section has two sorts of small text, told apart only by the admin class: the hint for
  // readers without the settings link, and the heading above the list.
  for (const auto* small : find_all_by_tag(*section, "small")) {
    if (small->has_class("chat-availability-admin")) b.hint = small->text_content();
    else b.heading = small->text_content();
  }
  // Text and target are joined by a space so that one comparison covers both, as in "Open Chat
  // settings /console/chat". Without an anchor the field stays empty.
  for (const auto* a : find_all_by_tag(*section, "a"))
    b.link = a->text_content() + " " + a->attr("href").value_or("");
  for (const auto* item : find_all_by_class(*section, "chat-availability-setting-item")) {
    b.labels.push_back(find_all_by_tag(*item, "strong")[0]->text_content());
    // A compact item has no span. Pushing an empty string keeps descriptions parallel to labels,
    // so two compact items give {"", ""}.
    const auto spans = find_all_by_tag(*item, "span");
    b.descriptions.push_back(spans.empty() ? "" : spans[0]->text_content());
  }
  return b;
}

struct NoticeTest : ::testing::Test {
  testing::FakeService session;
  ShellData shell;
  Router router{{"/console/*rest"}, "/console/x"};
  Signal<i18n::Lang> lang{i18n::Lang::En};
  // Declared last and so destroyed first, while the members its props point to still exist.
  std::unique_ptr<TestApp> app;
  // Can be called again within a test. The new app is built before the old one is released, and
  // both use the same session, router and language.
  void mount(Node child) {
    app = std::make_unique<TestApp>(component(
        testing::test_shell, testing::ShellProps{&session, &shell, &router, &lang, std::move(child)}));
  }
};

TEST_F(NoticeTest, AvailabilityVariants) {
  const std::string hint = "Ask an organisation administrator to enable this setting for you.";
  const std::string link = "Open Chat settings /console/chat";
  struct Case {
    std::string name;
    ChatAvailabilityNoticeProps props;
    Banner expected;
  };
  // The four flags are, in order: Chat on, availability unknown, settings link instead of the
  // hint, and compact. Unknown availability drops the heading, link and keys even with the link
  // flag set. One listed setting gives "Required setting", two give the plural; Chat off lists
  // only its own setting, so it stays singular with two keys passed. A key without its own text
  // becomes its label: "night_shift_mode" turns into "Night shift mode".
  const std::vector<Case> cases{
      {"unknown wins over Tasks", {"n", {"passages"}, true, true, true, false},
       {"chat-banner chat-availability", "Availability could not be checked", "", "", "", {}, {}}},
      {"Tasks without keys", {"n", {}, true, false, false, false},
       {"chat-banner chat-availability", "Tasks are not enabled", "Required setting", "", hint,
        {"Durable Passages"},
        {"Runs durable Task Contracts with stable steps, recovery, and verification."}}},
      {"two keys in order", {"n", {"passages", "durable_gates"}, true, false, true, false},
       {"chat-banner chat-availability", "Tasks are not enabled", "Required settings", link, "",
        {"Durable Passages", "Bound Gates"},
        {"Runs durable Task Contracts with stable steps, recovery, and verification.",
         "Binds each approval to the exact Passage, action, capability, and expiry."}}},
      {"an unknown key", {"n", {"night_shift_mode"}, true, false, false, false},
       {"chat-banner chat-availability", "Tasks are not enabled", "Required setting", "", hint,
        {"Night shift mode"},
        {"Your organisation has not enabled the setting required for this option."}}},
      {"compact shows labels only", {"n", {"passages", "x"}, true, false, true, true},
       {"chat-banner chat-availability compact", "Tasks are not enabled", "Required settings", link,
        "", {"Durable Passages", "X"}, {"", ""}}},
      {"Chat off ignores the keys", {"n", {"passages", "x"}, false, false, false, false},
       {"chat-banner chat-availability", "Tarno Chat is turned off", "Required setting", "", hint,
        {"Chat enabled"}, {"Let members of this organisation start Tarno Chat conversations."}}},
  };
  for (const auto& c : cases) {
    mount(ChatAvailabilityNotice(c.props));
    const auto b = read_banner(*app, "n");
    // The role is read from the section itself because Banner does not carry it.
    EXPECT_EQ(app->by_id("n")->attr("role"), "note") << c.name;
    EXPECT_EQ(b.cls, c.expected.cls) << c.name;
    EXPECT_EQ(b.title, c.expected.title) << c.name;
    EXPECT_EQ(b.heading, c.expected.heading) << c.name;
    EXPECT_EQ(b.link, c.expected.link) << c.name;
    EXPECT_EQ(b.hint, c.expected.hint) << c.name;
    EXPECT_EQ(b.labels, c.expected.labels) << c.name;
    EXPECT_EQ(b.descriptions, c.expected.descriptions) << c.name;
  }
}

TEST_F(NoticeTest, ModelPolicyBannerDiffersWhenCompactOnlyInItsClass) {
  mount(ChatModelPolicyNotice("m", false));
  // Copied as a string, because the second mount replaces the app this markup comes from.
  const auto normal = app->by_id("m")->outer_html();
  const auto b = read_banner(*app, "m");
  EXPECT_EQ(b.title, "Blocked by residency policy");
  EXPECT_EQ(b.link, "Review policies /console/policies");
  EXPECT_NE(normal.find("No connected model is allowed by your organisation's current residency "
                        "settings."),
            std::string::npos);
  mount(ChatModelPolicyNotice("m", true));
  auto compact = app->by_id("m")->outer_html();
  // Cuts the class and its leading space, 8 characters. If the class were missing, find would
  // return npos and replace would throw, which also fails the test.
  compact.replace(compact.find(" compact"), 8, "");
  EXPECT_EQ(compact, normal);
  // The notice that is already mounted has to change its text; settle lets the update run before
  // the section is read again.
  lang.set(i18n::Lang::De);
  app->settle();
  EXPECT_EQ(read_banner(*app, "m").title, "Durch Standortvorgaben blockiert");
}

TEST(ShellDecisions, SidebarNoticeFirstRuleWins) {
  struct Case {
    std::string name;
    ShellConditions c;
    NoticeKind expected;
  };
  // Starts from the state that needs no notice, so a case spells out only what is wrong.
  const auto base = [] {
    ShellConditions c;
    c.chat_enabled = true;
    c.tasks_available = true;
    return c;
  };
  const auto with = [&](auto change) {
    auto c = base();
    change(c);
    return c;
  };
  // Most cases also set a condition of a later rule, which must lose. With no usable model and
  // failed flags, for example, the result is model_policy and not tasks_unknown. Failed settings
  // and a failed policy share one notice but stand on either side of the Chat off rule.
  const std::vector<Case> cases{
      {"settings failed, also off", with([](auto& c) { c.settings_failed = true; c.chat_enabled = false; c.policy_failed = true; }),
       NoticeKind::availability_unknown},
      {"chat off before policy", with([](auto& c) { c.chat_enabled = false; c.policy_failed = true; }),
       NoticeKind::chat_off},
      {"policy failed", with([](auto& c) { c.policy_failed = true; c.no_usable_model = true; }),
       NoticeKind::availability_unknown},
      {"no usable model before flags", with([](auto& c) { c.no_usable_model = true; c.flags_failed = true; }),
       NoticeKind::model_policy},
      {"flags failed", with([](auto& c) { c.flags_failed = true; c.tasks_available = false; }),
       NoticeKind::tasks_unknown},
      {"Tasks missing", with([](auto& c) { c.tasks_available = false; }), NoticeKind::tasks_missing},
      {"all usable", base(), NoticeKind::none},
  };
  for (const auto& c : cases) EXPECT_EQ(sidebar_notice(c.c), c.expected) << c.name;
}

TEST(ShellDecisions, IndexStateFirstRuleWins) {
  struct Case {
    std::string name;
    ShellConditions c;
    IndexState expected;
  };
  // Sets only chat_enabled; no case here touches the Tasks fields.
  const auto with = [](auto change) {
    ShellConditions c;
    c.chat_enabled = true;
    change(c);
    return c;
  };
  // The order is settings, Chat off, policy, start error, no models, no model picked. An empty
  // model list also leaves nothing selected, so no_provider has to be asked before blocked. When
  // nothing applies the state is loading.
  const std::vector<Case> cases{
      {"settings failed", with([](auto& c) { c.settings_failed = true; c.chat_enabled = false; }),
       IndexState::availability_unknown},
      {"chat off", with([](auto& c) { c.chat_enabled = false; c.create_error = "x"; }), IndexState::chat_off},
      {"policy failed", with([](auto& c) { c.policy_failed = true; c.create_error = "x"; }),
       IndexState::availability_unknown},
      {"start error before models", with([](auto& c) { c.create_error = "x"; c.models_empty = true; }),
       IndexState::start_error},
      {"no models", with([](auto& c) { c.models_empty = true; c.selected_model_empty = true; }),
       IndexState::no_provider},
      {"no model picked", with([](auto& c) { c.selected_model_empty = true; }), IndexState::blocked},
      {"starting", with([](auto&) {}), IndexState::loading},
  };
  for (const auto& c : cases) EXPECT_EQ(index_state(c.c), c.expected) << c.name;
}

}  // namespace shell_notices_test
}  // namespace tarno::ui::chat
