// The signed-in layout and its routes in the in-memory document: the workbench frame with the
// signed-in account, each route's page, the Stations tab switch, the Gate deep-link binding, the
// old conversation path and the web-console handover, and sign-out back to the sign-in page.

#include "desktop/shell/authed_chat.hpp"

#include <gtest/gtest.h>

#include "core/domain/content_hash.hpp"
#include "shell_harness.hpp"

namespace tarno::desktop::shell::testing {
namespace authed_chat_test {

std::string current_destination(TestApp& app) {
  for (const auto* a : find_all_by_class(app.dom().body(), "workbench-destination"))
    if (a->attr("aria-current") == "page") return a->attr("href").value_or("");
  return "(none)";
}

const DomNode* link_to(TestApp& app, std::string_view href) {
  for (const auto* a : find_all_by_class(app.dom().body(), "workbench-destination"))
    if (a->attr("href") == href) return a;
  ADD_FAILURE() << "no link to " << href;
  return nullptr;
}

// The page the route chose: "{page}|{heading}". The chat shell and the Station page are known by
// their frames, the others by their heading.
std::string page_of(TestApp& app) {
  if (!find_all_by_class(app.dom().body(), "chat-shell").empty()) return "chat_shell|";
  const auto* main = app.by_id("main-content");
  if (!main) return "(no page)";
  const auto* heading = within(main).by_role("heading");
  const auto page = main->has_class("station-page") ? std::string("station_page") : "page";
  return page + "|" + (heading ? heading->text_content() : "");
}

// The last Station, Skill or conversation a page asked the service for.
std::string asked(const Shell& shell) {
  return shell.asked.empty() ? "" : shell.asked.back();
}

class AuthedChatTest : public ShellTest {};

TEST_F(AuthedChatTest, TheFrameShowsTheAccountAndFollowsTheNavigation) {
  sign_in_and_mount();
  ASSERT_NE(app().by_text("ada@example.eu"), nullptr) << app().html();
  EXPECT_EQ(app().by_role("heading", "Back to the control room."), nullptr);
  EXPECT_EQ(page_of(app()), "chat_shell|");
  EXPECT_EQ(current_destination(app()), "/chat/app");

  app().click(link_to(app(), "/chat/app/stations"));
  EXPECT_EQ(shell_.router.path().peek(), "/chat/app/stations");
  EXPECT_EQ(page_of(app()), "station_page|Stations");
  EXPECT_EQ(current_destination(app()), "/chat/app/stations");
  app().click(link_to(app(), "/chat/app/activity"));
  EXPECT_EQ(page_of(app()), "page|Activity");

  app().click(app().by_role("button", "Sign out"));
  EXPECT_NE(app().by_role("heading", "Back to the control room."), nullptr);
  EXPECT_EQ(app().by_id("main-content"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "home" / ".tarno" / "session.token"));
}

TEST_F(AuthedChatTest, EachRouteRendersItsPageInItsSection) {
  sign_in_and_mount();
  struct Case {
    std::string path;
    std::string page;
    std::string asked;  // what the page asked the service for, decoded from the path
    std::string destination;
  };
  const std::vector<Case> cases = {
      {"/chat/app/", "chat_shell|", "", "/chat/app"},
      {"/chat/app/conversations/c%201", "chat_shell|", "conversation c 1", "/chat/app"},
      {"/chat/app/stations/s-1", "page|", "station s-1", "/chat/app/stations"},
      {"/chat/app/skills", "page|Skills", "station s-1", "/chat/app/skills"},
      {"/chat/app/skills/k-1", "page|", "skill k-1", "/chat/app/skills"},
      {"/chat/app/passages/p-1", "page|Passage (verified Task)", "passage p-1",
       "/chat/app/activity"},
      {"/chat/app/gates/g-1", "page|Approval Needed", "gate g-1", "/chat/app/activity"},
      {"/", "chat_shell|", "gate g-1", "/chat/app"},
  };
  for (const auto& c : cases) {
    navigate(c.path);
    EXPECT_EQ(page_of(app()), c.page) << c.path;
    EXPECT_EQ(asked(shell_), c.asked) << c.path;
    EXPECT_EQ(current_destination(app()), c.destination) << c.path;
  }
}

// Moving from one conversation to another keeps the chat shell, so the control the user is in
// keeps its place in the document, its focus and its text. Moving between the index and a
// conversation replaces the shell: a new one, with its own cells, empty search and no focus.
TEST_F(AuthedChatTest, AConversationKeepsTheShellOfTheLastAndTheIndexReplacesIt) {
  sign_in_and_mount();
  struct Case {
    std::string from, to;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"/chat/app/conversations/a", "/chat/app/conversations/b", true},
      {"/", "/chat/app/conversations/a", false},
      {"/chat/app", "/chat/app/conversations/a", false},
      {"/chat/app/conversations/b", "/chat/app", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " to " + c.to);
    navigate(c.from);
    const auto* search = app().by_id("chat-conversation-search");
    const auto* language = app().by_role("combobox", "Language");
    ASSERT_TRUE(search && language) << app().html();
    app().type(search, "plan");
    app().focus(language);
    navigate(c.to);
    const auto* search_now = app().by_id("chat-conversation-search");
    const auto* language_now = app().by_role("combobox", "Language");
    ASSERT_TRUE(search_now && language_now) << app().html();
    EXPECT_EQ(search_now->value(), c.kept ? "plan" : "");
    EXPECT_EQ(app().dom().focused() == language_now, c.kept);
    // Kept: the same elements, not ones drawn in their place (compared while both live).
    if (c.kept) {
      EXPECT_TRUE(search_now == search && language_now == language);
    }
    app().type(search_now, "");
    if (app().dom().focused() == language_now) app().blur(language_now);
  }
}

class AuthedChatStartTest : public AuthedChatTest {
 protected:
  void SetUp() override {
    AuthedChatTest::SetUp();
    chat_.conversations = std::vector{ui::testing::shell_conversation("t", "Titled"),
                                      ui::testing::shell_conversation("o", "Other")};
    shell_.chat = &chat_;
  }
  // A row of the drawer's list, clicked.
  void open_row(std::string_view title) {
    const auto* row = app().by_text(title);
    ASSERT_NE(row, nullptr) << app().html();
    app().click(row->parent);
    app().settle();
  }
  // The workbench's "Chat & Task" destination, clicked.
  void open_index() {
    app().click(link_to(app(), "/chat/app"));
    app().settle();
  }
  std::string path() const { return shell_.router.path().peek(); }

  ui::testing::FakeShellService chat_;
};

// The index opens a conversation of its own; a user who opens another one before the service
// has made it stays on theirs: leaving the index ends its start. Just after signing in, and
// at a visit of the index from a conversation.
TEST_F(AuthedChatStartTest, AConversationTheIndexMakesAfterTheUserLeftItMovesNoOne) {
  sign_in_and_mount();
  app().settle();
  for (const bool from_a_conversation : {false, true}) {
    SCOPED_TRACE(from_a_conversation ? "from a conversation" : "just after signing in");
    if (from_a_conversation) {
      navigate("/chat/app/conversations/t");
      open_index();
    }
    ASSERT_EQ(path(), from_a_conversation ? "/chat/app" : "/");
    ASSERT_EQ(chat_.created.promises.size(), 1u) << "the index started no conversation";
    open_row("Other");
    ASSERT_EQ(path(), "/chat/app/conversations/o");
    chat_.created.answer(ui::testing::shell_conversation("n", ""));
    app().settle();
    EXPECT_EQ(path(), "/chat/app/conversations/o");
  }
  EXPECT_EQ(chat_.create_models.size(), 2u);
}

// A start that failed shows its error in that visit of the index only: the next visits, each
// with a start of its own under way, show none.
TEST_F(AuthedChatStartTest, AFailedStartShowsItsErrorOnlyInItsOwnVisitOfTheIndex) {
  sign_in_and_mount();
  app().settle();
  const std::string failed = "Failed to load: no capacity";
  chat_.created.answer(std::unexpected(api::ServiceCallError::server("no capacity", 503)));
  app().settle();
  ASSERT_NE(app().by_text(failed), nullptr) << app().html();
  open_row("Titled");
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE("visit " + std::to_string(visit) + " after the failed one");
    open_index();
    ASSERT_EQ(path(), "/chat/app");
    ASSERT_EQ(chat_.created.promises.size(), 1u) << "the index started no conversation";
    EXPECT_EQ(app().by_text(failed), nullptr);
    EXPECT_EQ(app().by_role("button", "New"), nullptr);
    const std::string made = "n" + std::to_string(visit);
    chat_.created.answer(ui::testing::shell_conversation(made, ""));
    app().settle();
    EXPECT_EQ(path(), "/chat/app/conversations/" + made);
  }
}

TEST_F(AuthedChatTest, TheStationsTabsSwitchAndStartOnThisComputerAtEveryVisit) {
  sign_in_and_mount();
  navigate("/chat/app/stations");
  const auto* list = app().by_role("tablist", "Station view");
  ASSERT_NE(list, nullptr) << app().html();
  const auto* mine = within(list).by_role("tab", "This computer");
  const auto* all = within(list).by_role("tab", "All Stations");
  ASSERT_TRUE(mine && all);
  EXPECT_EQ(mine->attr("aria-selected"), "true");
  EXPECT_EQ(all->attr("aria-selected"), "false");

  app().click(all);
  EXPECT_EQ(page_of(app()), "page|Stations");
  EXPECT_EQ(all->attr("aria-selected"), "true");
  EXPECT_EQ(all->attr("class"), "active");
  EXPECT_EQ(mine->attr("aria-selected"), "false");

  navigate("/chat/app/skills");
  navigate("/chat/app/stations");
  EXPECT_EQ(page_of(app()), "station_page|Stations");
}

TEST_F(AuthedChatTest, TheGatePageBindsOnlyTheDeepLinkOfItsOwnGate) {
  sign_in_and_mount();
  const auto gate = core::GateId::new_v4();
  // The Gates of this harness are bound to another Passage than the link names, so a bound
  // link shows as one that no longer matches and a Gate without one offers its decision.
  const auto passage = core::PassageId::new_v4();
  const auto hash = core::ContentHash::from_hex(std::string(64, 'a')).value();
  const auto footer = [&]() -> std::string {
    const auto found = find_all_by_class(app().dom().body(), "gate-decision-bar");
    if (found.empty()) return "(none)";
    return found.front()->has_class("gate-decision-blocked") ? "link refused" : "decision";
  };
  navigate("/chat/app/gates/" + gate.to_string());
  EXPECT_EQ(footer(), "decision") << app().html();

  // The intent arrives while the page is open: it renders again with the binding.
  shell_.intents->current.set(
      desktop_intent::DesktopIntent(desktop_intent::GateApprovalIntent{gate, passage, hash}));
  app().settle();
  EXPECT_EQ(footer(), "link refused");

  std::string upper = gate.to_string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  navigate("/chat/app/gates/" + upper);
  EXPECT_EQ(footer(), "decision");
  navigate("/chat/app/gates/" + core::GateId::new_v4().to_string());
  EXPECT_EQ(footer(), "decision");
  EXPECT_TRUE(shell_.intents->current.peek().has_value()) << "the page only reads the intent";
}

TEST_F(AuthedChatTest, TheOldConversationPathReplacesItself) {
  sign_in_and_mount();
  navigate("/chat/app/activity");
  navigate("/chat/app/gates");
  EXPECT_EQ(shell_.router.path().peek(), "/chat/app/conversations/gates");
  EXPECT_EQ(page_of(app()), "chat_shell|");
  EXPECT_EQ(asked(shell_), "conversation gates");
  ASSERT_TRUE(shell_.router.back());
  app().settle();
  EXPECT_EQ(shell_.router.path().peek(), "/chat/app/activity");
}

TEST_F(AuthedChatTest, APathOutsideTheTableGoesToTheWebConsoleWithItsQueryAndBack) {
  sign_in_and_mount();
  navigate("/chat/app/skills");
  navigate("/console/providers?tab=keys&q=a%20b#row");
  EXPECT_EQ(shell_.handed_over, std::vector<std::string>{"/console/providers?tab=keys&q=a%20b"});
  EXPECT_EQ(shell_.router.path().peek(), "/chat/app/skills");
  EXPECT_EQ(page_of(app()), "page|Skills");

  // Every visit hands over once; decoded pieces are written encoded again.
  navigate("/console/a%20b");
  EXPECT_EQ(shell_.handed_over.back(), "/console/a%20b");
  EXPECT_EQ(shell_.handed_over.size(), 2u);
}

}  // namespace authed_chat_test
}  // namespace tarno::desktop::shell::testing
