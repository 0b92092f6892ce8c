// The open conversation's pane: held back until its open Passage is known,
// the history merged with what the link streamed, the Passage form of the
// header, the title kept in step with the link and the shell's list.

#include "ui/chat/shell/active_conversation.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "conversation_fakes.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::chat {
namespace active_conversation_test {

using namespace tarno::reactive;
using namespace tarno::ui::testing;

// Mounts the pane over a fake world and plays the other side by hand: a test answers a pending
// service call or sends a link frame, then settles the app so that effects and rendering run
// before it looks at the DOM. Nothing is answered unless the test does it, which is how the
// loading states can be held and examined.
class ActiveConversationTest : public ::testing::Test {
 protected:
  void mount() { app.mount(component(conversation_host, WorldProps{&w})); }
  // Mounts, finds no Passage and opens the link.
  void open_without_passage() {
    // The order matters: the pane makes its link attempt only once the passage lookup has ended,
    // so there is nothing to open before the first settle. The history request is left unanswered,
    // and each test decides when and how it ends.
    mount();
    w.service.passages.answer(std::vector<api::PassageView>{});
    app.settle();
    w.link.open();
    app.settle();
  }
  // Changes a copy of the props and sets it back as a whole, so several edits arrive as one
  // update. It may also run before mount, to choose the props the pane starts with.
  void update_props(const std::function<void(ActiveConversationProps&)>& change) {
    auto next = w.props.peek();
    change(next);
    w.props.set(std::move(next));
    app.settle();
  }
  const DomNode* first(std::string_view cls) {
    auto all = find_all_by_class(app.dom().body(), cls);
    return all.empty() ? nullptr : all.front();
  }
  // A missing node gives "(absent)" instead of an empty string, so a comparison fails with a
  // readable text and an element that is there but empty is not mistaken for one that is gone.
  std::string text_of(std::string_view cls) {
    const auto* node = first(cls);
    return node ? node->text_content() : std::string("(absent)");
  }
  std::string transcript() {
    const auto* node = app.by_id("chat-transcript");
    return node ? node->text_content() : std::string("(absent)");
  }

  // Declared before the app because the mounted component holds a pointer to it: members are
  // destroyed in reverse order, so the app goes first and the world is still there while it does.
  ConversationWorld w;
  TestApp app;
};

TEST_F(ActiveConversationTest, OnlyTheFallbackShowsUntilThePassageLookupEnds) {
  mount();
  EXPECT_EQ(w.service.log, std::vector<std::string>{"passages 100"});
  EXPECT_EQ(text_of("chat-loading"), "Loading messages…");
  EXPECT_EQ(first("chat-topbar"), nullptr);
  // The link must wait for the lookup as well, not just the header and the history.
  EXPECT_TRUE(w.link.attempts.empty());

  w.service.passages.answer(std::vector<api::PassageView>{});
  app.settle();
  // An empty answer ends the lookup, and that alone starts both the history request and the one
  // link attempt.
  EXPECT_EQ(w.service.log, (std::vector<std::string>{"passages 100", "messages c1"}));
  EXPECT_EQ(w.link.attempts.size(), 1u);
  EXPECT_EQ(app.by_text("Budget review")->tag, "h2");
  EXPECT_EQ(text_of("chat-loading"), "Loading messages…");  // the history slot now

  w.service.messages.answer(
      std::vector{message("user", "What is left?"), message("assistant", "Two invoices.")});
  app.settle();
  EXPECT_EQ(first("chat-loading"), nullptr);
  EXPECT_NE(transcript().find("What is left?"), std::string::npos);
  EXPECT_NE(transcript().find("Two invoices."), std::string::npos);
}

TEST_F(ActiveConversationTest, WithoutTasksNoPassageIsAskedFor) {
  // Set before mounting, since the passage lookup would otherwise already be in the log. With
  // tasks off the history is the first and only request, with no lookup to wait for.
  update_props([](auto& p) { p.tasks_available = false; });
  mount();
  EXPECT_EQ(w.service.log, std::vector<std::string>{"messages c1"});
  EXPECT_EQ(app.by_id("passage-details-toggle"), nullptr);
  EXPECT_FALSE(first("chat-conversation-layout")->has_class("with-passage"));
}

TEST_F(ActiveConversationTest, HistoryArrivingWhileAReplyStreamsLeavesTheShownTurns) {
  open_without_passage();
  // The token arrives while the history request is still pending. The late history then ends the
  // loading state but its turns are not shown, unlike after a plain send, where the next test
  // expects them ahead of the sent message.
  w.link.frame(R"({"type":"token","text":"Streaming now"})");
  app.settle();
  w.service.messages.answer(
      std::vector{message("user", "old question"), message("assistant", "old answer")});
  app.settle();
  EXPECT_NE(transcript().find("Streaming now"), std::string::npos);
  EXPECT_EQ(transcript().find("old question"), std::string::npos);
  EXPECT_EQ(first("chat-loading"), nullptr);
}

// A message sent while the history loads stays after it, and so does its "not sent" mark with a
// Retry that still works.
TEST_F(ActiveConversationTest, AHistoryLoadedAfterASendKeepsTheMessageAndItsNotSentMark) {
  open_without_passage();
  app.type(app.by_id("chat-input"), "fresh question");
  app.keydown(app.by_id("chat-input"), "Enter");
  ASSERT_EQ(w.link.socket->writes.size(), 1u);
  w.link.fail_last_write();
  app.settle();
  ASSERT_NE(app.by_text("This message was not sent."), nullptr);

  w.service.messages.answer(
      std::vector{message("user", "old question"), message("assistant", "old answer")});
  app.settle();
  // Positions in one snapshot of the transcript prove the order. Both must be found first: npos is
  // the largest value, so a lost "fresh question" would otherwise pass the less-than check.
  const std::string shown = transcript();
  const auto old_at = shown.find("old answer");
  const auto fresh_at = shown.find("fresh question");
  ASSERT_NE(old_at, std::string::npos);
  ASSERT_NE(fresh_at, std::string::npos);
  EXPECT_LT(old_at, fresh_at);
  ASSERT_NE(app.by_text("This message was not sent."), nullptr);
  // Retry writes to the same socket again, taking the count from 1 to 2, and clears the mark at
  // once, without waiting for a further event.
  app.click(app.by_role("button", "Retry"));
  EXPECT_EQ(w.link.socket->writes.size(), 2u);
  EXPECT_EQ(app.by_text("This message was not sent."), nullptr);
}

TEST_F(ActiveConversationTest, AnEmptyHistoryShowsNeitherLoadingNorError) {
  open_without_passage();
  // An answer with no messages must be told from no answer yet: the loading text goes away
  // although there is nothing to put in its place.
  w.service.messages.answer(std::vector<api::ChatMessageView>{});
  app.settle();
  EXPECT_EQ(first("chat-loading"), nullptr);
  EXPECT_EQ(first("chat-turn-err"), nullptr);
}

TEST_F(ActiveConversationTest, AFailedHistoryShowsTheCleanedErrorOnlyWhileChatIsUsable) {
  open_without_passage();
  w.service.messages.answer(std::unexpected(failure("history store offline")));
  app.settle();
  const auto* error = first("chat-turn-err");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->role(), "alert");
  EXPECT_EQ(error->text_content(), "Failed to load: history store offline");
  EXPECT_EQ(first("chat-loading"), nullptr);

  // The failed load is still the latest result here; only the props change, so the error's
  // visibility has to follow them and not just the request.
  update_props([](auto& p) { p.chat_enabled = false; });
  EXPECT_EQ(first("chat-turn-err"), nullptr);
}

TEST_F(ActiveConversationTest, AnOpenPassageGivesThePassageFormAndOpensTheDrawer) {
  mount();
  // Only the last entry qualifies: the first belongs to conversation c2 and the second is c1's but
  // sealed. Taking the first entry, or the first of c1, would give the wrong link below.
  w.service.passages.answer(std::vector{passage("p-other", "c2", "running"),
                                        passage("p-sealed", "c1", "sealed"),
                                        passage("p-open", "c1", "awaiting_gate")});
  app.settle();
  w.link.open();
  app.settle();
  EXPECT_TRUE(first("chat-conversation-layout")->has_class("with-passage"));
  EXPECT_EQ(text_of("chat-topbar-status"), "Passage · Awaiting gate");
  // Until the link reports a runner status, the station counts as unavailable; the frame below
  // turns it to available.
  EXPECT_NE(app.by_text("Station unavailable"), nullptr);
  const auto* link = app.by_text("Task Contract");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->attr("href"), "/chat/app/passages/p-open");
  const auto* toggle = app.by_id("passage-details-toggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->attr("aria-expanded"), "true");

  w.link.frame(R"({"type":"runner_status","online":true})");
  app.settle();
  EXPECT_NE(app.by_text("Station available"), nullptr);
  EXPECT_TRUE(app.by_text("Station available")->has_class("on"));

  // The drawer fetches the open Passage and opens with it.
  EXPECT_EQ(w.details.log.front(), "get p-open");
  w.details.answer(passage("p-open", "c1", "running"));
  app.settle();
  ASSERT_NE(app.by_id("passage-details-drawer"), nullptr);
  EXPECT_TRUE(app.by_id("passage-details-drawer")->has_class("open"));

  app.click(app.by_id("passage-details-toggle"));
  EXPECT_EQ(app.by_id("passage-details-toggle")->attr("aria-expanded"), "false");
  EXPECT_FALSE(app.by_id("passage-details-drawer")->has_class("open"));
  // Opened again so that the drawer's own close button can be tried. Both buttons must change the
  // same state, which is why the toggle's aria-expanded is read after either one.
  app.click(app.by_id("passage-details-toggle"));
  app.click(app.by_id("passage-details-close"));
  EXPECT_EQ(app.by_id("passage-details-toggle")->attr("aria-expanded"), "false");
  EXPECT_NE(app.dom().find_script("passage-details-toggle"), nullptr);
  // This is the node found before the status frame, the drawer's fetch and the toggling, so the
  // anchor has to stay in place through those updates.
  app.click(link);
  EXPECT_EQ(w.router.path().peek(), "/chat/app/passages/p-open");
}

// The header names the state of the Passage itself, not the conversation's: the lookup's first,
// then each of the drawer's fetches as the Passage moves on.
TEST_F(ActiveConversationTest, TheHeaderSaysTheStateOfThePassage) {
  mount();
  w.service.passages.answer(std::vector{passage("p-open", "c1", "paused")});
  app.settle();
  w.link.open();
  app.settle();
  EXPECT_EQ(text_of("chat-topbar-status"), "Passage · Paused");
  struct Case {
    const char* state;
    const char* text;
    const char* dot;
  };
  // The first case differs from the lookup's "paused", so a header that ignored the drawer's
  // fetches would fail at once. A passage that becomes sealed keeps the passage form here,
  // although a sealed one in the lookup is not picked as open.
  for (const auto& c : {Case{"running", "Passage · Running", "chat-dot running"},
                        Case{"paused", "Passage · Paused", "chat-dot quiet"},
                        Case{"failed", "Passage · Failed", "chat-dot err"},
                        Case{"sealed", "Passage · Sealed", "chat-dot ready"}}) {
    w.details.answer(passage("p-open", "c1", c.state));
    app.settle();
    const auto* pill = first("chat-topbar-status");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text_content(), c.text) << c.state;
    EXPECT_EQ(pill->children.at(0)->attr("class"), c.dot) << c.state;
    app.advance(std::chrono::milliseconds(2000));  // the drawer's next fetch
  }
}

TEST_F(ActiveConversationTest, AFailedLookupIsTakenAsNoPassage) {
  mount();
  // The failure must not block the pane: the log ends up the same as after an empty answer, with
  // the history requested next.
  w.service.passages.answer(std::unexpected(failure("down")));
  app.settle();
  EXPECT_EQ(text_of("chat-topbar-status"), "Chat · ready");
  EXPECT_EQ(app.by_id("passage-details-toggle"), nullptr);
  EXPECT_EQ(w.service.log, (std::vector<std::string>{"passages 100", "messages c1"}));
}

TEST_F(ActiveConversationTest, TheStatusDotFollowsTheRecordsStatus) {
  struct Case {
    const char* status;
    const char* dot;
  };
  open_without_passage();
  // "archived" has no dot of its own and falls back to the ready one, while the text still shows
  // the status word as the record gives it.
  for (const auto& c : {Case{"running", "chat-dot running"}, Case{"errored", "chat-dot err"},
                        Case{"ready", "chat-dot ready"}, Case{"archived", "chat-dot ready"}}) {
    auto list = w.list.peek();
    list[0].status = c.status;
    w.list.set(list);
    app.settle();
    const auto* pill = first("chat-topbar-status");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->children.at(0)->attr("class"), c.dot) << c.status;
    EXPECT_EQ(pill->text_content(), std::string("Chat · ") + c.status);
  }
}

TEST_F(ActiveConversationTest, EmptyOrPlaceholderTitlesAndAMissingRecordShowNewChat) {
  open_without_passage();
  // One unsuitable part replaces the whole title: "Notes for ACME_12" becomes "New chat", not
  // "Notes for". The spaces-only title shows that a check for an empty string is not enough.
  for (const char* title : {"", "   ", "Notes for ACME_12", "«draft»"}) {
    auto list = w.list.peek();
    list[0].title = title;
    w.list.set(list);
    app.settle();
    EXPECT_EQ(text_of("chat-topbar-h"), "New chat") << title;
  }
  // With no record left, both title and status come from defaults, so the pane must not rely on
  // finding its conversation in the list.
  w.list.set({});
  app.settle();
  EXPECT_EQ(text_of("chat-topbar-h"), "New chat");
  EXPECT_EQ(text_of("chat-topbar-status"), "Chat · ready");
}

TEST_F(ActiveConversationTest, ATitleFromTheLinkReachesHeaderListAndClosedRenameField) {
  open_without_passage();
  // The spaces around the title are trimmed before it goes anywhere: the header, the sync
  // callback's pair and the list's record all hold "Q4 budget".
  w.link.frame(R"({"type":"title_updated","title":"  Q4 budget  "})");
  app.settle();
  EXPECT_EQ(text_of("chat-topbar-h"), "Q4 budget");
  EXPECT_EQ(w.synced, (std::vector<std::pair<std::string, std::string>>{{"c1", "Q4 budget"}}));
  EXPECT_EQ(w.list.peek()[0].title, "Q4 budget");

  app.click(app.by_id("chat-conversation-actions"));
  app.click(app.by_text("Rename"));
  const auto* field = first("chat-title-input");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value(), "Q4 budget");
  // Once the rename field is open its text belongs to the user. The later title from the link
  // still reaches the list but must not overwrite "My own".
  app.type(field, "My own");
  w.link.frame(R"({"type":"title_updated","title":"Later title"})");
  app.settle();
  EXPECT_EQ(first("chat-title-input")->value(), "My own");
  EXPECT_EQ(w.list.peek()[0].title, "Later title");
}

TEST_F(ActiveConversationTest, ATitleChangeOfAnUnlistedConversationStays) {
  // Emptied before mounting, so there is never a record to store the title in, and the header can
  // show "Fresh" only if the pane keeps the link's title itself.
  w.list.set({});
  open_without_passage();
  w.link.frame(R"({"type":"title_updated","title":"Fresh"})");
  app.settle();
  EXPECT_EQ(text_of("chat-topbar-h"), "Fresh");
}

TEST_F(ActiveConversationTest, ActionsAreOfferedOnlyWhenTheConversationTakesInput) {
  struct Case {
    const char* name;
    std::function<void(ActiveConversationProps&, api::ConversationView&)> change;
    bool offered;
  };
  // The first case changes nothing and shows that the starting world does offer the actions; each
  // of the others breaks exactly one condition, so a failure names the one that was missed.
  const std::vector<Case> cases{
      {"usable", [](auto&, auto&) {}, true},
      {"chat off", [](auto& p, auto&) { p.chat_enabled = false; }, false},
      {"no policy answer", [](auto& p, auto&) { p.policy_unavailable = true; }, false},
      {"not writable", [](auto&, auto& c) { c.writable = false; }, false},
      {"no model", [](auto& p, auto&) { p.models.clear(); }, false},
  };
  for (const auto& c : cases) {
    // A fresh world and app for each case, changed before mounting, so nothing carries over. The
    // world again comes first, to outlive the app that points to it. The link is never opened, so
    // the actions do not depend on it.
    ConversationWorld world;
    auto props = world.props.peek();
    auto list = world.list.peek();
    c.change(props, list[0]);
    world.props.set(props);
    world.list.set(list);
    TestApp test_app;
    test_app.mount(component(conversation_host, WorldProps{&world}));
    world.service.passages.answer(std::vector<api::PassageView>{});
    test_app.settle();
    EXPECT_EQ(test_app.by_id("chat-conversation-actions") != nullptr, c.offered) << c.name;
  }
}

TEST_F(ActiveConversationTest, EveryTextFollowsTheLanguage) {
  open_without_passage();
  w.lang.set(i18n::Lang::De);
  // Nodes are looked up after the switch, with no new mount. The loading text is there to check
  // because open_without_passage leaves the history unanswered.
  app.settle();
  EXPECT_EQ(app.by_id("chat-conversation-actions")->attr("aria-label"), "Weitere Aktionen");
  EXPECT_NE(app.by_text("Nachrichten werden geladen…"), nullptr);
  EXPECT_NE(app.by_text("Richtlinien"), nullptr);
}

}  // namespace active_conversation_test
}  // namespace tarno::ui::chat
