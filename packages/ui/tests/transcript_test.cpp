/*
 * Mounts the Transcript component over live signals and reads the drawn nodes back by class, role
 * or text. A Fixture holds the turns, the streaming flag and the language; host provides the
 * language in context and draws the transcript from the other two. Tests either fill the signals
 * before mounting or change them afterwards, and in the second case settle() has to run before the
 * DOM is read. Streamed events go in through apply_incoming, which updates the turns and the
 * streaming flag.
 */
#include "ui/chat/transcript.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::transcript {
namespace transcript_test {

using namespace tarno::reactive;
using namespace tarno::ui::chat::realtime;

// Visits a node before its children, so matches come out in document order and tests can index
// them. It adds to out without clearing it, so a reused vector must be emptied first.
void collect(const DomNode& node, std::string_view cls, std::vector<const DomNode*>& out) {
  if (!node.is_text && node.has_class(cls)) out.push_back(&node);
  for (const auto* child : node.children) collect(*child, cls, out);
}
std::vector<const DomNode*> all(const TestApp& app, std::string_view cls) {
  std::vector<const DomNode*> out;
  // The cast is needed because dom() cannot be called on a const app; the tree is only read here.
  collect(const_cast<TestApp&>(app).dom().body(), cls, out);
  return out;
}
// Returns null when nothing matches, which lets tests check absence; with several matches the
// first in document order wins.
const DomNode* one(const TestApp& app, std::string_view cls) {
  auto found = all(app, cls);
  return found.empty() ? nullptr : found.front();
}

ChatTurn assistant(std::string text, bool streaming = false) {
  auto t = ChatTurn::assistant();
  t.text = std::move(text);
  t.streaming = streaming;
  return t;
}

struct Fixture {
  TurnsSignal turns{TurnList{}};
  Signal<bool> streaming{false};
  Signal<i18n::Lang> lang{i18n::Lang::En};
};

struct HostProps {
  Fixture* f;
  // Props are equal when they point to the same Fixture, so changes reach the transcript through
  // the signals and not through new props.
  bool operator==(const HostProps&) const = default;
};
Node host(Scope& cx, const HostProps& p) {
  provide_context(cx, p.f->lang);
  return Transcript(p.f->turns, p.f->streaming);
}

class TranscriptTest : public ::testing::Test {
 protected:
  // The signals are filled before the mount, so the first drawing already shows them and no change
  // follows it.
  void mount(std::vector<ChatTurn> turns, bool streaming) {
    replace_turns(f.turns, std::move(turns));
    f.streaming.set(streaming);
    app.mount(component(host, HostProps{&f}));
  }
  // Declared before app so that the app is destroyed first, while the signals it draws from still
  // exist.
  Fixture f;
  TestApp app;
};

TEST_F(TranscriptTest, EmptyStateAndTypingRowFollowTheListAndTheStreamingFlag) {
  struct Case {
    const char* name;
    std::vector<ChatTurn> turns;
    bool streaming;
    bool empty_state;
    bool typing;
  };
  // Live and without text, but an approval item counts as content, so the typing row must not
  // appear.
  auto with_approval = assistant("", true);
  with_approval.items.push_back(ApprovalItem{"a", "shell", "s"});
  auto system = assistant("");
  system.role = TurnRole::System;
  // The empty state needs an empty list and no streaming. The typing row needs streaming and a
  // last turn that is absent, the user's, or a live reply with neither text nor items.
  const std::vector<Case> cases = {
      {"nothing", {}, false, true, false},
      {"waiting for the first reply", {}, true, false, true},
      {"after the user's turn", {ChatTurn::user("q")}, true, false, true},
      {"an empty live reply", {ChatTurn::user("q"), assistant("", true)}, true, false, true},
      {"a live reply with text", {ChatTurn::user("q"), assistant("a", true)}, true, false, false},
      {"a live reply with an approval only",
       {ChatTurn::user("q"), with_approval},
       true,
       false,
       false},
      {"a system turn last", {system}, true, false, false},
      {"not streaming", {ChatTurn::user("q")}, false, false, false},
  };
  for (const auto& c : cases) {
    // A new fixture and app for each case keep one case's state out of the next.
    Fixture fx;
    replace_turns(fx.turns, c.turns);
    fx.streaming.set(c.streaming);
    TestApp local(component(host, HostProps{&fx}));
    EXPECT_EQ(one(local, "chat-empty-main") != nullptr, c.empty_state) << c.name;
    EXPECT_EQ(one(local, "chat-typing-row") != nullptr, c.typing) << c.name;
    EXPECT_EQ(local.by_id("chat-transcript")->attr("aria-busy"), c.streaming ? "true" : "false");
    EXPECT_EQ(local.by_id("chat-transcript")->role(), "log");
  }
}

TEST_F(TranscriptTest, RowsDrawUserTextPlainAndAssistantTextAsMarkdown) {
  auto system = assistant("from *history*");
  system.role = TurnRole::System;
  mount({ChatTurn::user("<b>raw</b> *not md*"), assistant("**bold** <i>x</i>"), assistant(""),
         ChatTurn::user(""), system},
        false);
  const auto rows = all(app, "chat-turn");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0]->has_class("user"));
  EXPECT_EQ(within(rows[0]).by_text("You") != nullptr, true);
  const auto user_body = all(app, "chat-msg")[0];
  // Tags and asterisks stay literal, and the checks below require a single text node, so no markup
  // was parsed out of the user's text.
  EXPECT_EQ(user_body->text_content(), "<b>raw</b> *not md*");
  EXPECT_EQ(user_body->children.size(), 1u);
  EXPECT_TRUE(user_body->children[0]->is_text);

  const auto html = rows[1]->inner_html();
  EXPECT_NE(html.find("<strong>bold</strong>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<i>x</i>"), std::string::npos) << "raw HTML is shown as text: " << html;

  // collect runs on one row here, since a search of the whole page could not tell which row lacks
  // a body.
  std::vector<const DomNode*> bodies;
  collect(*rows[2], "chat-msg", bodies);
  EXPECT_TRUE(bodies.empty()) << "an assistant turn without text has no body";
  bodies.clear();
  collect(*rows[3], "chat-msg", bodies);
  EXPECT_EQ(bodies.size(), 1u) << "a user turn always has its body";
  // A system turn takes the assistant's class and label.
  EXPECT_TRUE(rows[4]->has_class("assistant"));
  EXPECT_NE(within(rows[4]).by_text("Assistant"), nullptr);
  EXPECT_NE(one(app, "chat-gate-pills"), nullptr);
}

TEST_F(TranscriptTest, ToolCallsSubAgentsAndTheCaret) {
  auto turn = assistant("working", true);
  // The tool calls cover the three outcomes: no result yet, success with empty output, and failure
  // with a message. The sub-agents cover a summary in Markdown and one with neither task nor
  // summary.
  turn.items = {ToolCallItem{"search", "q=1", std::nullopt, std::nullopt},
                ToolCallItem{"fetch", "", ToolCallResult{"", true}, std::nullopt},
                ToolCallItem{"write", "", ToolCallResult{"denied", false}, std::nullopt},
                ApprovalItem{"a1", "shell", "rm"},
                SubAgentItem{2, "started", "index", "found **3**"},
                SubAgentItem{3, "failed", "", ""}};
  mount({turn}, true);
  const auto tools = all(app, "chat-tool");
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_TRUE(tools[0]->has_class("running"));
  EXPECT_EQ(within(tools[0]).by_text("q=1")->attr("class"), "chat-tool-args");
  EXPECT_FALSE(tools[1]->has_class("running"));
  EXPECT_EQ(within(tools[1]).by_text("ok")->attr("class"), "chat-tool-tag");
  std::vector<const DomNode*> outputs;
  collect(*tools[1], "chat-tool-out", outputs);
  // A successful call with empty output draws its tag but no output box.
  EXPECT_TRUE(outputs.empty());
  EXPECT_NE(within(tools[2]).by_text("denied"), nullptr);
  EXPECT_NE(within(tools[2]).by_text("failed"), nullptr);

  const auto subs = all(app, "chat-sub");
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_NE(within(subs[0]).by_text("Sub-agent 2"), nullptr);
  // The visible word is "running", while the class keeps the raw status "started".
  EXPECT_EQ(within(subs[0]).by_text("running")->attr("class"), "chat-sub-status started");
  EXPECT_NE(within(subs[0]).by_text("index"), nullptr);
  EXPECT_NE(subs[0]->inner_html().find("<strong>3</strong>"), std::string::npos);
  EXPECT_EQ(within(subs[1]).by_text("failed")->attr("class"), "chat-sub-status failed");
  EXPECT_EQ(one(app, "chat-caret")->attr("aria-label"), "Streaming");
}

TEST_F(TranscriptTest, NoticesByErrorCode) {
  struct Case {
    std::optional<std::string> code;
    std::string shown;
    std::optional<std::string> link;
    bool policy;
  };
  // Codes match exactly, so "Read_Only" is treated like a missing code and shows the raw message.
  // A known code replaces that message with its own text, and a link is drawn only where the table
  // names one.
  const std::vector<Case> cases = {
      {"read_only", "You have read-only access to this conversation.", std::nullopt, true},
      {"chat_disabled",
       "Your organisation has not enabled Tarno Chat. Existing conversations remain readable, but "
       "new messages and conversations are paused.",
       "/console/chat", true},
      {"residency_blocked", "Blocked by residency policy", "/console/policies", true},
      {"Read_Only", "the raw message", std::nullopt, false},
      {std::nullopt, "the raw message", std::nullopt, false},
  };
  for (const auto& c : cases) {
    Fixture fx;
    auto turn = assistant("");
    turn.error = "the raw message";
    turn.error_code = c.code;
    replace_turns(fx.turns, {turn});
    TestApp local(component(host, HostProps{&fx}));
    const auto* alert = local.by_role("alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->has_class("chat-turn-policy"), c.policy);
    EXPECT_EQ(alert->has_class("chat-turn-err"), !c.policy);
    EXPECT_NE(within(alert).by_text(c.shown), nullptr) << c.shown;
    if (c.policy) {
      EXPECT_EQ(within(alert).by_text("the raw message"), nullptr);
      EXPECT_EQ(alert->attr("aria-live"), "assertive");
    }
    const auto* link = within(alert).by_role("link");
    // A notice without a link must compare equal to nullopt, so a missing node is mapped to that
    // instead of being dereferenced.
    EXPECT_EQ(link ? link->attr("href") : std::nullopt, c.link);
  }
}

TEST_F(TranscriptTest, GatePillsForReceiptResidencyAndDataProtection) {
  struct Case {
    std::optional<std::string> request_id;
    std::optional<std::string> decision;
    std::optional<std::string> use_case;
    std::vector<std::string> expect;  // "class|title|text" of each pill
  };
  // The first case yields all three pills in a fixed order. "dlp:mask:" names no category and
  // "mask:email" lacks the prefix, so neither adds a data protection pill, and an empty decision
  // draws none.
  const std::vector<Case> cases = {
      {"r-1",
       "reroute",
       "dlp:mask:email,person_name",
       {"chat-seal|View this turn's recorded evidence in the audit log|Audit Receipt",
        "chat-gate-pill amber|Residency: reroute|fallback",
        "chat-gate-pill dlp|DLP Masked: Email, Person name|Masked · 2"}},
      {std::nullopt, "refuse", std::nullopt, {"chat-gate-pill oxide|Residency: refuse|blocked"}},
      {std::nullopt,
       "dlp_block",
       "dlp:mask:",
       {"chat-gate-pill oxide|Residency: dlp_block|blocked"}},
      {std::nullopt, "allow", "mask:email", {"chat-gate-pill canal|Residency: allow|in-region"}},
      {std::nullopt, "", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    Fixture fx;
    auto turn = assistant("a");
    turn.request_id = c.request_id;
    turn.decision = c.decision;
    turn.use_case = c.use_case;
    replace_turns(fx.turns, {turn});
    TestApp local(component(host, HostProps{&fx}));
    // The container is present even when the turn has no pills, which the last case needs in order
    // to compare an empty list.
    const auto* pills = one(local, "chat-gate-pills");
    ASSERT_NE(pills, nullptr);
    std::vector<std::string> seen;
    // Walking the direct children checks the order and number of pills as well as their contents.
    for (const auto* pill : pills->children)
      seen.push_back(pill->attr("class").value_or("") + "|" + pill->attr("title").value_or("") +
                     "|" + pill->text_content());
    EXPECT_EQ(seen, c.expect);
    if (c.request_id) {
      EXPECT_EQ(pills->children[0]->attr("href"), "/console?request=" + *c.request_id);
    }
  }
}

struct RoutedHostProps {
  Fixture* f;
  Router router;
  bool operator==(const RoutedHostProps&) const = default;
};
// Wraps host so that the router is already in context when the transcript below is drawn.
Node routed_host(Scope& cx, const RoutedHostProps& p) {
  provide_context(cx, p.router);
  return component(host, HostProps{p.f});
}

// The receipt goes to the web console through the router with its query kept; a modified click
// keeps the link's own default.
TEST_F(TranscriptTest, TheAuditReceiptNavigatesWithItsQuery) {
  // The catch-all pattern accepts both the chat path and the console path, so the path shows where
  // a click led.
  Router router({"/*rest"}, "/chat/app");
  auto turn = assistant("a");
  turn.request_id = "r-1&x=2";
  replace_turns(f.turns, {turn});
  app.mount(component(routed_host, RoutedHostProps{&f, router}));
  const auto* receipt = one(app, "chat-seal");
  ASSERT_NE(receipt, nullptr);
  // With Ctrl held the router must not move, so the browser can open the link in its own way.
  app.click(receipt, Modifiers{.ctrl = true});
  EXPECT_EQ(router.path().peek(), "/chat/app");
  // The plain click is taken over by the router; without preventing the default, the browser would
  // load the page as well.
  EXPECT_TRUE(app.click(receipt).default_prevented);
  EXPECT_EQ(router.path().peek(), "/console?request=r-1&x=2");
}

TEST_F(TranscriptTest, TheStatusLineAnnouncesStreamingThenDoneOrFailed) {
  mount({ChatTurn::user("q")}, false);
  // Looks the element up on each call, so it still reads the right node after a redraw.
  const auto status = [&] { return one(app, "chat-sr-only")->text_content(); };
  EXPECT_EQ(status(), "") << "nothing is announced at mount";
  f.streaming.set(true);
  app.settle();
  EXPECT_EQ(status(), "Assistant: Streaming");
  // A token leaves the line as it is, so a screen reader is not interrupted for every piece of
  // text.
  apply_incoming(f.turns, Signal<bool>(false), f.streaming, Token{"a", {}});
  app.settle();
  EXPECT_EQ(status(), "Assistant: Streaming");
  apply_incoming(f.turns, Signal<bool>(false), f.streaming, Done{1, 1, "r", {}, {}});
  app.settle();
  EXPECT_EQ(status(), "Assistant: done");
  // Done has ended the first run, so the flag is raised again to give the error a run to end.
  f.streaming.set(true);
  app.settle();
  apply_incoming(f.turns, Signal<bool>(false), f.streaming, Error{"x", "boom"});
  app.settle();
  EXPECT_EQ(status(), "Assistant: failed");
  EXPECT_EQ(one(app, "chat-sr-only")->attr("role"), "status");
}

TEST_F(TranscriptTest, ATokenEditsOnlyTheLastRowAndKeepsEveryOtherNode) {
  std::vector<ChatTurn> turns;
  // Fifty pairs and one last question make 101 rows, enough for a redraw of the whole list to show
  // up in the edit count.
  for (int i = 0; i < 50; ++i) {
    turns.push_back(ChatTurn::user("question " + std::to_string(i)));
    turns.push_back(assistant("answer " + std::to_string(i)));
  }
  turns.push_back(ChatTurn::user("last"));
  mount(turns, true);
  Signal<bool> online(false);
  // The last turn is the user's, so this token has to create the reply's row. It is sent before
  // the mark so that only the second token is measured.
  apply_incoming(f.turns, online, f.streaming, Token{"Hel", {}});
  app.settle();
  const auto* first_row = all(app, "chat-turn")[0];
  const auto mark = app.edit_count();
  apply_incoming(f.turns, online, f.streaming, Token{"lo", {}});
  app.settle();
  const auto edits = app.edits_since(mark);
  // Appending to an existing reply may cost one DOM edit; rebuilding a row would raise the count.
  EXPECT_EQ(edits.size(), 1u) << ::testing::PrintToString(edits);
  // Compares addresses, so a row rebuilt with the same content would fail.
  EXPECT_EQ(all(app, "chat-turn")[0], first_row);
  EXPECT_NE(all(app, "chat-turn").back()->inner_html().find("Hello"), std::string::npos);
}

TEST_F(TranscriptTest, TextsFollowTheLanguage) {
  mount({ChatTurn::user("q"), assistant("a")}, false);
  // Changed after the mount, so the rows already drawn must take up the new language.
  f.lang.set(i18n::Lang::Fr);
  app.settle();
  EXPECT_NE(app.by_text("Vous"), nullptr);
  // Emptying the list draws the empty state for the first time here, and it must come up in French
  // as well.
  f.turns.set(TurnList{});
  app.settle();
  EXPECT_NE(app.by_text("Démarrer une conversation"), nullptr);
}

}  // namespace transcript_test
}  // namespace tarno::ui::chat::transcript
