// The chat page driven as a user would in the in-memory document: loading,
// the two conversation groups, search, opening, the New actions with reuse
// and the automatic start, the drawer, the notices and the language.

#include "ui/chat/shell/chat_shell.hpp"

#include <gtest/gtest.h>

#include "chat_shell_fakes.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::chat {
namespace chat_shell_test {

using namespace tarno::reactive;
using testing::shell_conversation;
using testing::shell_failure;

// Both strings are looked up as fragments of the scripts the page ran, so they have to match the
// shell's text exactly, spaces and quotes included. One stores the word "task" for the next
// composer, the other removes whatever was stored.
constexpr const char* kTaskScript =
    "sessionStorage.setItem('tarno.pending-composer-intent','task')";
constexpr const char* kChatScript = "sessionStorage.removeItem('tarno.pending-composer-intent')";

// The mounted page holds pointers to the session, service, shell data, router and language. `app`
// is declared last so that it is destroyed first, while those are still alive.
struct ChatShellTest : ::testing::Test {
  testing::FakeService session;
  testing::FakeShellService service;
  ShellData shell;
  Router router{{"/chat/app", "/chat/app/conversations/:id", "/console/*rest"}, "/chat/app"};
  Signal<i18n::Lang> lang{i18n::Lang::En};
  std::unique_ptr<TestApp> app;

  // The `id` argument alone decides which page is drawn: none gives the index page with its
  // automatic start, a value gives that conversation. The router is not consulted for it, so a
  // test reads the router's path to learn where the shell navigated. Calling mount() again builds
  // a new document, and the old one is destroyed once the new one exists.
  void mount(std::optional<std::string> id = std::nullopt, bool desktop = true) {
    Node page = component(testing::provide_shell_calls,
                          testing::ShellCallsProps{&service, ChatShell(std::move(id), desktop)});
    app = std::make_unique<TestApp>(
        component(testing::test_shell,
                  testing::ShellProps{&session, &shell, &router, &lang, std::move(page)}));
  }
  const DomNode* new_chat() { return app->by_role("button", "Chat"); }
  const DomNode* new_task() { return app->by_role("button", "Task"); }
  const DomNode* drawer() { return app->by_id("chat-conversation-drawer"); }
  // Takes the first match unchecked, so call it when the layout with its main element is drawn.
  const DomNode* main_pane() { return find_all_by_tag(app->dom().body(), "main")[0]; }
  // Returns the whole text of each row in document order, status tag included. Rows with the
  // status "ready" have no tag, so for them the text is just the title.
  std::vector<std::string> rows(std::string_view group_class = "chat-thread-group") {
    std::vector<std::string> out;
    for (const auto* group : find_all_by_class(app->dom().body(), group_class))
      for (const auto* row : find_all_by_class(*group, "chat-conv"))
        out.push_back(row->text_content());
    return out;
  }
  // Reads the title element instead of the whole row, which keeps status tags out of the result.
  // An index past the last drawn group gives an empty list, as a group without rows is not drawn.
  std::vector<std::string> group_rows(std::size_t group) {
    std::vector<std::string> out;
    const auto groups = find_all_by_class(app->dom().body(), "chat-thread-group");
    if (group >= groups.size()) return out;
    for (const auto* row : find_all_by_class(*groups[group], "chat-conv-t"))
      out.push_back(row->text_content());
    return out;
  }
  // Counts scripts, not occurrences: a script that holds the fragment twice adds one. The count
  // belongs to the current document and so starts afresh with each mount().
  std::size_t scripts_with(std::string_view fragment) {
    std::size_t n = 0;
    for (const auto& s : app->dom().scripts())
      if (s.script.find(fragment) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(ChatShellTest, SkeletonUntilEveryLoaderHasAnsweredThenTheWholeLayout) {
  // Holding one loader of the eight is enough to show that the other seven answers do not bring up
  // the layout by themselves.
  service.held = {"passages"};
  mount("c1");
  EXPECT_EQ(service.loads,
            (std::vector<std::string>{"conversations", "models", "policy", "settings", "flags",
                                      "environments", "knowledge", "passages"}));
  EXPECT_NE(app->html().find("chat-shell-skel"), std::string::npos);
  EXPECT_EQ(drawer(), nullptr);
  // release() resolves the promise; settle() then lets the page run the work that the answer has
  // set off.
  service.release();
  app->settle();
  EXPECT_EQ(app->html().find("chat-shell-skel"), std::string::npos);
  ASSERT_NE(drawer(), nullptr);
  EXPECT_NE(app->by_id("chat-nav-open"), nullptr);
  EXPECT_EQ(service.loads.size(), 8u);  // no loader ran twice
}

TEST_F(ChatShellTest, TaskGroupFirstWithPassageConversationsInTheServiceOrder) {
  // The statuses cover the tag cases checked below, and "c" has no title, so its row is expected
  // to read "New chat".
  service.conversations = std::vector{
      shell_conversation("a", "Alpha"), shell_conversation("b", "Beta", "m", "running"),
      shell_conversation("c", "", "m", "errored"), shell_conversation("d", "Delta", "m", "queued"),
      shell_conversation("e", "Echo", "m", "")};
  // "b" and "e" move to the Task group and keep the order of the conversation list. "missing"
  // matches no conversation and must not produce a row.
  service.passages = std::vector{testing::passage_of("b"), testing::passage_of("e"),
                                 testing::passage_of("missing")};
  mount();
  EXPECT_EQ(group_rows(0), (std::vector<std::string>{"Beta", "Echo"}));
  EXPECT_EQ(group_rows(1), (std::vector<std::string>{"Alpha", "New chat", "Delta"}));
  const auto groups = find_all_by_class(app->dom().body(), "chat-thread-group");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(find_all_by_class(*groups[0], "chat-thread-label")[0]->text_content(), "Task");
  EXPECT_EQ(find_all_by_class(*groups[1], "chat-thread-label")[0]->text_content(), "Chat");
  EXPECT_EQ(find_all_by_class(*groups[0], "conv-type")[0]->attr("class"), "conv-type task");
  EXPECT_EQ(find_all_by_class(*groups[1], "conv-type")[0]->attr("class"), "conv-type");

  // Status tags: none for "ready", else the status text with its class.
  struct Tag {
    std::string title, cls, text;
  };
  // "running" and "errored" have classes of their own, while "queued" gets the class "ready". An
  // empty status is not the same as "ready": Echo still gets a tag, with no text in it.
  for (const auto& t :
       {Tag{"Alpha", "", ""}, Tag{"Beta", "conv-tag running", "running"},
        Tag{"New chat", "conv-tag err", "errored"}, Tag{"Delta", "conv-tag ready", "queued"},
        Tag{"Echo", "conv-tag ready", ""}}) {
    const auto* title = app->by_text(t.title);
    ASSERT_NE(title, nullptr) << t.title;
    // The title's parent is the row, so only this conversation's tags are searched.
    const auto tags = find_all_by_class(*title->parent, "conv-tag");
    // An empty class in the table means that no tag is expected at all.
    if (t.cls.empty()) {
      EXPECT_TRUE(tags.empty()) << t.title;
      continue;
    }
    ASSERT_EQ(tags.size(), 1u) << t.title;
    EXPECT_EQ(tags[0]->attr("class"), t.cls) << t.title;
    EXPECT_EQ(tags[0]->text_content(), t.text) << t.title;
  }
}

TEST_F(ChatShellTest, AGroupWithoutConversationsIsNotDrawnAtAll) {
  service.conversations = std::vector{shell_conversation("a", "Alpha")};
  // Mounting with an id avoids the index page, whose automatic start could create a conversation
  // and change the list under test.
  mount("a");
  EXPECT_EQ(find_all_by_class(app->dom().body(), "chat-thread-group").size(), 1u);
  EXPECT_EQ(app->by_text("Task")->tag, "button");  // only the New Task button says "Task"
  // The empty-list text stands for no rows in either group, so one missing group does not bring it
  // up.
  EXPECT_EQ(app->by_text("No conversations yet."), nullptr);
}

TEST_F(ChatShellTest, SearchTrimsAndLowerCasesAndReadsStoredTitlesAndModels) {
  service.conversations = std::vector{shell_conversation("a", "quarterly report", "mistral/x"),
                                      shell_conversation("b", "Notes", "acme/reporter"),
                                      shell_conversation("c", "", "mistral/x"),
                                      shell_conversation("d", "Other", "mistral/x")};
  mount("a");
  auto* search = app->by_id("chat-conversation-search");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->attr("placeholder"), "Search conversations…");
  // The query becomes "report". It matches the title of "a" and, through the model name
  // "acme/reporter", also "b", whose title has nothing of the kind.
  app->type(search, "  REPORT ");
  EXPECT_EQ(rows(), (std::vector<std::string>{"quarterly report", "Notes"}));
  // Trimming and lower-casing apply to the comparison alone; the field keeps what was typed, or
  // the spaces would vanish under the user's cursor.
  EXPECT_EQ(app->by_id("chat-conversation-search")->value(), "  REPORT ");
  app->type(app->by_id("chat-conversation-search"), "new chat");
  EXPECT_TRUE(rows().empty());  // the untitled one shows "New chat" but is not titled so
  EXPECT_NE(app->by_text("No conversations yet."), nullptr);
  // An empty query filters nothing, so all four rows return, the untitled one included.
  app->type(app->by_id("chat-conversation-search"), "");
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(ChatShellTest, ChoosingARowOpensItsPageAndClosesTheDrawer) {
  service.conversations =
      std::vector{shell_conversation("a", "Alpha"), shell_conversation("b", "Beta")};
  mount("a");
  const auto* active = app->by_text("Alpha")->parent;
  EXPECT_EQ(active->attr("class"), "chat-conv active");
  EXPECT_EQ(app->by_text("Beta")->parent->attr("class"), "chat-conv");
  app->click(app->by_role("button", "Open menu"));
  EXPECT_EQ(drawer()->attr("class"), "chat-side open");
  app->click(app->by_text("Alpha")->parent);  // already open: the drawer closes, the page stays
  EXPECT_EQ(drawer()->attr("class"), "chat-side");
  // mount("a") left the router at "/chat/app", so this path comes from the click on the row.
  EXPECT_EQ(router.path().peek(), "/chat/app/conversations/a");
  app->click(app->by_text("Beta")->parent);
  EXPECT_EQ(router.path().peek(), "/chat/app/conversations/b");
  EXPECT_GE(scripts_with("chat-nav-open"), 2u);
}

TEST_F(ChatShellTest, TheConversationRouteMountsTheOpenConversationKeyedByItsId) {
  service.conversations = std::vector{shell_conversation("a", "Alpha")};
  mount("unknown");  // not in the list: still mounted
  // The fake logs an id when the pane asks for its messages. A single entry shows that the pane
  // was mounted once, with the id from the route and not one taken from the list.
  EXPECT_EQ(service.histories, std::vector<std::string>{"unknown"});
  EXPECT_TRUE(find_all_by_class(app->dom().body(), "chat-empty").empty()) << "no index state";
  EXPECT_NE(app->by_role("heading", "New chat"), nullptr)
      << "the pane of a conversation not listed";
}

TEST_F(ChatShellTest, NewChatCreatesOnceInsertsAtTheFrontAndOpensIt) {
  service.conversations = std::vector{shell_conversation("old", "Titled")};
  mount("old");
  app->click(new_chat());
  app->click(new_chat());  // before the answer: disabled, and the action would wait anyway
  // Two clicks, one creation. The model is the catalogue's only entry, written as provider, slash,
  // name.
  EXPECT_EQ(service.create_models, (std::vector<std::string>{"mistral/mistral-small-latest"}));
  EXPECT_TRUE(new_chat()->has_attr("disabled"));
  // New Chat removes a stored intent, so a leftover "task" cannot turn the new composer to Task
  // mode. The second click must not run the script again.
  EXPECT_EQ(scripts_with(kChatScript), 1u);
  service.created.answer(shell_conversation("fresh", "Fresh"));
  app->settle();
  // The new conversation is expected in front of the list that was already loaded, without the
  // test changing the service's list.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Fresh", "Titled"}));
  EXPECT_EQ(router.path().peek(), "/chat/app/conversations/fresh");
  EXPECT_FALSE(new_chat()->has_attr("disabled"));
}

// Only a writable conversation the user never titled is reused; the Task
// intent is written even then.
TEST_F(ChatShellTest, NewActionsReuseOnlyAWritableUntitledConversation) {
  struct Case {
    std::vector<api::ConversationView> list;
    bool task;
    // Empty means that nothing in the list may be reused and a creation is expected.
    std::optional<std::string> reused;
  };
  // A title of spaces counts as untitled. In the second case the read-only conversation comes
  // first and is untitled too, so the action has to pass over it and take the next one.
  const std::vector<Case> cases{
      {{shell_conversation("t", "Titled"), shell_conversation("blank", "   ")}, false, "blank"},
      {{shell_conversation("ro", "", "m", "ready", false), shell_conversation("blank", "")},
       true,
       "blank"},
      {{shell_conversation("named", "New chat")}, false, std::nullopt},  // the user's own title
      {{shell_conversation("ro", "", "m", "ready", false)}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    // Assigning in place clears the recorded models and keeps the service's address, which the
    // call tables have captured.
    service = {};
    service.conversations = c.list;
    service.flags = std::vector{testing::flag("passages")};
    // The id "t" need not be in the list, since an unlisted conversation is mounted as well.
    // Having an id keeps the automatic start out of the way, so a creation counted below comes
    // from the click.
    mount("t");
    app->click(c.task ? new_task() : new_chat());
    EXPECT_EQ(scripts_with(c.task ? kTaskScript : kChatScript), 1u);
    if (c.reused) {
      EXPECT_TRUE(service.create_models.empty());
      EXPECT_EQ(router.path().peek(), "/chat/app/conversations/" + *c.reused);
    } else {
      EXPECT_EQ(service.create_models.size(), 1u);
    }
    // The router outlives the cases. Without this reset the second case, which also expects
    // "blank", could pass on the path left by the first.
    router.replace("/chat/app");
  }
}

// New Task on the untitled conversation already open reuses it: the composer
// starts afresh so it reads the intent the action has just handed over.
TEST_F(ChatShellTest, ANewActionOnTheOpenConversationRestartsItsComposer) {
  service.conversations = {shell_conversation("blank", "")};
  service.flags = std::vector{testing::flag("passages")};
  mount("blank");
  app->settle();
  ASSERT_NE(app->by_id("chat-input"), nullptr);
  // The composer reads the stored intent when it starts, so the number of these reads tells how
  // many times a composer has been started.
  ASSERT_EQ(scripts_with("sessionStorage.getItem"), 1u);
  app->type(app->by_id("chat-input"), "half a thought");
  app->click(new_task());
  app->settle();
  EXPECT_EQ(router.path().peek(), "/chat/app/conversations/blank");
  // The second read and the empty field below go together: the old composer went away with its
  // draft, and a new one picked up the Task intent.
  EXPECT_EQ(scripts_with("sessionStorage.getItem"), 2u);
  ASSERT_NE(app->by_id("chat-input"), nullptr);
  EXPECT_EQ(app->by_id("chat-input")->value(), "");
}

// A New action that opens another conversation, made or reused, leaves the open one's composer
// as it is: the intent it hands over is for the composer of the conversation it opens.
TEST_F(ChatShellTest, ANewActionOpeningAnotherConversationLeavesTheOpenComposerAlone) {
  for (const bool reusing : {false, true}) {
    service = {};
    service.conversations = {shell_conversation("used", "Plan a weekend")};
    // The extra untitled conversation gives New Task something to reuse. Without it the action has
    // to ask for a creation, which waits for the test's answer.
    if (reusing) service.conversations->push_back(shell_conversation("blank", ""));
    service.flags = std::vector{testing::flag("passages")};
    mount("used");
    app->settle();
    ASSERT_NE(app->by_id("chat-input"), nullptr);
    app->type(app->by_id("chat-input"), "half a thought");
    app->click(new_task());
    app->settle();
    // The page's id was fixed at mount, so "used" stays on screen even though the reusing case has
    // already changed the path. Its draft and its single intent read show that its composer was
    // not restarted.
    EXPECT_EQ(app->by_id("chat-input")->value(), "half a thought") << "reusing " << reusing;
    EXPECT_EQ(scripts_with("sessionStorage.getItem"), 1u) << "reusing " << reusing;
    // The draft is checked before this answer, while the creation is still pending.
    if (!reusing) service.created.answer(shell_conversation("fresh", ""));
    app->settle();
    EXPECT_EQ(router.path().peek(),
              std::string("/chat/app/conversations/") + (reusing ? "blank" : "fresh"));
    router.replace("/chat/app");
  }
}

TEST_F(ChatShellTest, TheIndexPageStartsOnceAndRetriesAfterAFailure) {
  service.conversations = std::vector{shell_conversation("t", "Titled")};
  mount();
  // With no id and no untitled conversation to reopen, mounting alone asks for a creation.
  EXPECT_EQ(service.create_models.size(), 1u);
  // The automatic start neither stores nor removes an intent, unlike the New buttons.
  EXPECT_EQ(scripts_with("sessionStorage"), 0u);
  EXPECT_NE(app->by_text("Loading messages…"), nullptr);
  service.created.answer(std::unexpected(shell_failure("no capacity")));
  app->settle();
  EXPECT_NE(app->by_role("heading", "Start a conversation"), nullptr);
  const auto* error = app->by_text("Failed to load: no capacity");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->attr("class"), "chat-turn-err");
  EXPECT_EQ(service.create_models.size(), 1u);  // no second start by itself
  // This button belongs to the failed index page; the sidebar's buttons are named "Chat" and
  // "Task".
  app->click(app->by_role("button", "New"));
  EXPECT_EQ(service.create_models.size(), 2u);
  // The old error goes as soon as the retry starts, before its answer is in.
  EXPECT_EQ(app->by_text("Failed to load: no capacity"), nullptr);
  service.created.answer(shell_conversation("n", ""));
  app->settle();
  EXPECT_EQ(router.path().peek(), "/chat/app/conversations/n");
  // The untitled conversation is listed first under its display name, though its stored title is
  // empty.
  EXPECT_EQ(rows().front(), "New chat");
}

TEST_F(ChatShellTest, TheIndexPageReopensAnUntitledConversationInsteadOfCreating) {
  service.conversations =
      std::vector{shell_conversation("t", "Titled"), shell_conversation("u", "")};
  mount();
  EXPECT_TRUE(service.create_models.empty());
  // "t" has a title and is passed over, so the start goes to "u" by the same reuse rule as the New
  // buttons.
  EXPECT_EQ(router.path().peek(), "/chat/app/conversations/u");
}

TEST_F(ChatShellTest, TheDrawerOpensAndClosesByMenuEscapeCloseButtonAndBackdrop) {
  service.conversations = std::vector{shell_conversation("a", "Alpha")};
  mount("a");
  const auto* menu = app->by_id("chat-nav-open");
  EXPECT_EQ(menu->attr("aria-expanded"), "false");
  EXPECT_FALSE(main_pane()->has_attr("inert"));
  // Escape while closed does nothing.
  EXPECT_FALSE(app->keydown(app->by_id("chat-conversation-search"), "Escape").default_prevented);

  // Elements are looked up afresh on each use, since the drawer opens three times in this test.
  // While it is open the main pane is inert, which keeps focus and clicks out of it, and the
  // backdrop can be reached by keyboard.
  const auto open = [&] {
    app->click(app->by_id("chat-nav-open"));
    EXPECT_EQ(drawer()->attr("class"), "chat-side open");
    EXPECT_EQ(app->by_id("chat-nav-open")->attr("aria-expanded"), "true");
    EXPECT_EQ(main_pane()->attr("inert"), "true");
    const auto backdrops = find_all_by_class(app->dom().body(), "chat-backdrop");
    EXPECT_EQ(backdrops[0]->attr("class"), "chat-backdrop open");
    EXPECT_EQ(backdrops[0]->attr("tabindex"), "0");
    EXPECT_EQ(backdrops[0]->attr("aria-hidden"), "false");
  };
  // The opposite state: the pane works again and the hidden backdrop leaves the tab order. The
  // script named here addresses the menu button that opened the drawer.
  const auto closed = [&] {
    EXPECT_EQ(drawer()->attr("class"), "chat-side");
    EXPECT_FALSE(main_pane()->has_attr("inert"));
    const auto backdrops = find_all_by_class(app->dom().body(), "chat-backdrop");
    EXPECT_EQ(backdrops[0]->attr("tabindex"), "-1");
    EXPECT_EQ(backdrops[0]->attr("aria-hidden"), "true");
    EXPECT_NE(app->dom().find_script("getElementById(\"chat-nav-open\")"), nullptr);
  };
  open();
  EXPECT_NE(app->dom().find_script("#chat-conversation-drawer .chat-side-close"), nullptr);
  // The prevented default shows that the shell took the key, in contrast to the same key above
  // while the drawer was closed.
  EXPECT_TRUE(app->keydown(app->by_id("chat-conversation-search"), "Escape").default_prevented);
  closed();
  open();
  app->click(find_all_by_class(app->dom().body(), "chat-side-close")[0]);
  closed();
  open();
  app->click(find_all_by_class(app->dom().body(), "chat-backdrop")[0]);
  closed();
}

TEST_F(ChatShellTest, AccountBlockSignOutAndTheDesktopLink) {
  // `desktop` is false here, so the page offers the desktop app. No account is loaded yet, which
  // is why the neutral "Signed in" stands in its place.
  mount("a", false);
  EXPECT_NE(app->by_text("Signed in"), nullptr);
  const auto* download = app->by_role("link", "Desktop app");
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->attr("href"), "/download");
  EXPECT_EQ(download->attr("target"), "_blank");
  EXPECT_EQ(download->attr("rel"), "noopener");
  EXPECT_EQ(app->by_role("link", "Console")->attr("href"), "/console");
  app->click(app->by_role("button", "Sign out"));
  EXPECT_EQ(session.sign_outs, 1);

  api::AccountView account;
  account.org_name = "Acme";
  account.email = "ada@acme.test";
  shell.account.set(Loaded<api::AccountView>(account));
  // Inside the desktop shell the download link is pointless and must be gone, while the loaded
  // account now shows its organisation and address.
  mount("a", true);
  EXPECT_EQ(app->by_text("Acme")->attr("class"), "chat-acct-org");
  EXPECT_EQ(app->by_text("ada@acme.test")->attr("class"), "chat-acct-email");
  EXPECT_EQ(app->by_role("link", "Desktop app"), nullptr);
}

TEST_F(ChatShellTest, AdministratorsGetTheSettingsLinkOthersTheHint) {
  service.flags = std::vector<api::FeatureFlagView>{};  // the Tasks notice shows
  // The role is trimmed and compared without regard to case. "org-admin" counts although it is
  // longer than "admin", but "owners" does not count as "owner".
  for (const auto& [role, admin] : std::vector<std::pair<std::string, bool>>{{" Admin ", true},
                                                                             {"OWNER", true},
                                                                             {"org-admin", true},
                                                                             {"owners", false},
                                                                             {"", false}}) {
    api::AccountView account;
    account.role = role;
    shell.account.set(Loaded<api::AccountView>(account));
    mount("a");
    const auto* notice = app->by_id("chat-sidebar-availability");
    ASSERT_NE(notice, nullptr) << role;
    // The search is limited to the notice, so a settings link elsewhere on the page cannot satisfy
    // it. Together with the next line it requires exactly one of the two: the link for
    // administrators, the hint for others.
    EXPECT_EQ(within(notice).by_role("link", "Open Chat settings") != nullptr, admin) << role;
    EXPECT_EQ(find_all_by_class(*notice, "chat-availability-admin").empty(), admin) << role;
  }
}

// The New buttons, the drawer's notice and the index page under each kind of
// answer the loaders can give.
TEST_F(ChatShellTest, NoticesAndButtonsFollowWhatTheLoadersReturned) {
  struct Case {
    std::string name;
    std::function<void(testing::FakeShellService&)> setup;
    std::string sidebar_title;  // empty: no notice
    std::string main_text;
    bool chat_enabled, task_enabled;
    // Whether the button points to an explanation through aria-describedby.
    bool chat_described, task_described;
  };
  const std::string unknown = "Availability could not be checked";
  // Failed settings, a failed policy or no permitted model stops both buttons, whereas a problem
  // with the flags stops Task alone. With no models both are disabled but undescribed, because the
  // sidebar has no notice to point to and the main pane explains it instead.
  const std::vector<Case> cases{
      {"settings failed", [](auto& s) { s.settings = std::unexpected(shell_failure()); }, unknown,
       unknown, false, false, true, true},
      {"chat off", [](auto& s) { s.settings = testing::settings(false); },
       "Tarno Chat is turned off", "Tarno Chat is turned off", false, false, true, true},
      {"policy failed", [](auto& s) { s.policy = std::unexpected(shell_failure()); }, unknown,
       unknown, false, false, true, true},
      {"no models", [](auto& s) { s.models = std::vector<api::ModelView>{}; }, "",
       "Connect a provider to start chatting.", false, false, false, false},
      {"none selectable",
       [](auto& s) {
         // The default catalogue has one model, with jurisdiction "EU", so allowing only "CH"
         // leaves a connected model that cannot be chosen.
         api::PolicyView p;
         p.allowed_jurisdictions = {"CH"};
         s.policy = p;
       },
       "Blocked by residency policy", "No connected model is allowed", false, false, true, true},
      {"flags failed", [](auto& s) { s.flags = std::unexpected(shell_failure()); }, unknown,
       "Loading messages…", true, false, false, true},
      {"tasks off", [](auto& s) { s.flags = std::vector<api::FeatureFlagView>{}; },
       "Tasks are not enabled", "Loading messages…", true, false, false, true},
      {"all usable", [](auto&) {}, "", "Loading messages…", true, true, false, false},
  };
  for (const auto& c : cases) {
    service = {};
    // The automatic start reopens this one, so no creation keeps the buttons busy.
    service.conversations = std::vector{shell_conversation("u", "")};
    // Runs after the common values are set, so a case can replace any of them, and before mount(),
    // when the loaders read them.
    c.setup(service);
    mount();
    const auto* sidebar = app->by_id("chat-sidebar-availability");
    if (c.sidebar_title.empty()) {
      EXPECT_EQ(sidebar, nullptr) << c.name;
    } else {
      ASSERT_NE(sidebar, nullptr) << c.name;
      EXPECT_TRUE(sidebar->has_class("compact")) << c.name;
      EXPECT_EQ(find_all_by_class(*sidebar, "chat-availability-title")[0]->text_content(),
                c.sidebar_title)
          << c.name;
    }
    EXPECT_NE(main_pane()->text_content().find(c.main_text), std::string::npos) << c.name;
    EXPECT_EQ(!new_chat()->has_attr("disabled"), c.chat_enabled) << c.name;
    EXPECT_EQ(!new_task()->has_attr("disabled"), c.task_enabled) << c.name;
    EXPECT_EQ(new_chat()->has_attr("aria-describedby"), c.chat_described) << c.name;
    EXPECT_EQ(new_task()->has_attr("aria-describedby"), c.task_described) << c.name;
  }
}

TEST_F(ChatShellTest, TheListErrorShowsOnlyWhileChatIsAvailable) {
  service.conversations =
      std::unexpected(shell_failure("error running server function: list failed (details: x)"));
  mount("a");
  // ServiceCallError's display text is cleaned before it is shown.
  const auto errors = find_all_by_class(app->dom().body(), "chat-side-err");
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 is a starts-with test. The rest of the message is left open here,
  // because its wording comes from the error type's own clean-up.
  EXPECT_EQ(errors[0]->text_content().rfind("Failed to load: ", 0), 0u);
  EXPECT_NE(app->by_text("No conversations yet."), nullptr);
  // The conversation list still holds its error on the second mount; turning Chat off is what
  // hides it.
  service.settings = testing::settings(false);
  mount("a");
  EXPECT_TRUE(find_all_by_class(app->dom().body(), "chat-side-err").empty());
}

// The organisation allows only blocked models: nothing is picked, even though
// the catalogue holds a usable model outside the allow-list.
TEST_F(ChatShellTest, AnAllowListOfBlockedModelsLeavesNoModelAndSaysSo) {
  // Its jurisdiction is "US" and the policy below allows "EU" only. The other model passes the
  // policy but is not on the allow-list, so no model passes both checks.
  auto blocked = testing::catalogue_model("northwind", "reasoner", 3, 12, "US");
  service.models =
      std::vector{testing::catalogue_model("mistral", "mistral-small-latest"), blocked};
  api::PolicyView policy;
  policy.allowed_jurisdictions = {"EU"};
  service.policy = policy;
  auto settings = testing::settings(true);
  settings.model_allowlist = {"northwind/reasoner"};
  service.settings = settings;
  mount();
  // Without a usable model the automatic start must not ask for a conversation at all.
  EXPECT_TRUE(service.create_models.empty());
  EXPECT_NE(app->by_id("chat-sidebar-availability"), nullptr);
  EXPECT_NE(app->by_role("heading", "Blocked by residency policy"), nullptr);
  EXPECT_TRUE(new_chat()->has_attr("disabled"));
}

TEST_F(ChatShellTest, TheSettingsDefaultModelStartsTheIndexConversationWhenAllowed) {
  service.models = std::vector{testing::catalogue_model("mistral", "mistral-small-latest"),
                               testing::catalogue_model("scaleway", "llama", 0.1, 0.1)};
  auto settings = testing::settings(true);
  settings.default_model = "scaleway/llama";
  service.settings = settings;
  mount();
  // The configured default wins over the model that comes first in the catalogue.
  EXPECT_EQ(service.create_models, (std::vector<std::string>{"scaleway/llama"}));
  // The service holds its own copy of the settings, so this change takes effect through the
  // assignment below.
  settings.model_allowlist = {"mistral/mistral-small-latest"};  // the default is outside it
  // Also empties `create_models`, so the last check sees the second start alone. The default is no
  // longer allowed there, and the start falls back to the listed model.
  service = {};
  service.models = std::vector{testing::catalogue_model("mistral", "mistral-small-latest"),
                               testing::catalogue_model("scaleway", "llama", 0.1, 0.1)};
  service.settings = settings;
  mount();
  EXPECT_EQ(service.create_models, (std::vector<std::string>{"mistral/mistral-small-latest"}));
}

TEST_F(ChatShellTest, ChoosingALanguageRendersEveryTextAgainInIt) {
  service.conversations = std::vector{shell_conversation("a", "Alpha")};
  // With no flags the Tasks notice is drawn, which puts its translation under test too.
  service.flags = std::vector<api::FeatureFlagView>{};
  mount("a");
  // Kept for the last check: it proves that "Conversations" was on the page before, so its absence
  // afterwards means something.
  const auto english = app->html();
  app->click(app->by_role("combobox", "Language"));
  // The option is chosen on mousedown, not on click. The same app stays mounted, so the German
  // texts come from rendering again and not from a new page.
  app->mousedown(app->by_role("option", "Deutsch"));
  EXPECT_EQ(lang.peek(), i18n::Lang::De);
  EXPECT_NE(app->by_role("combobox", "Sprache"), nullptr);
  EXPECT_NE(app->by_text("Konversationen"), nullptr);
  EXPECT_NE(app->by_role("button", "Menü öffnen"), nullptr);
  EXPECT_NE(app->by_role("button", "Abmelden"), nullptr);
  EXPECT_NE(app->by_role("button", "Aufgabe"), nullptr);
  EXPECT_NE(app->by_text("Aufgaben sind nicht aktiviert"), nullptr);
  EXPECT_EQ(app->by_id("chat-conversation-search")->attr("placeholder"),
            "Unterhaltungen durchsuchen…");
  // No English text of the frame is left.
  for (const char* text : {"Conversations", "Open menu", "Sign out", "Search conversations…",
                           "Tasks are not enabled", "Close conversations"})
    EXPECT_EQ(app->html().find(text), std::string::npos) << text;
  EXPECT_NE(english.find("Conversations"), std::string::npos);
}

}  // namespace chat_shell_test
}  // namespace tarno::ui::chat
