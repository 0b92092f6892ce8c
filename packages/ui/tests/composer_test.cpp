// The composer in the open conversation: held back until its flags and Skills
// answer, the keys and the send button, the chat message on the socket, the
// New Task hand-over, the Tasks-unavailable note and the two busy flags.

#include "ui/chat/composer/composer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "conversation_fakes.hpp"
#include "fake_session.hpp"
#include "reactive/test_app.hpp"
#include "task_step_fakes.hpp"
#include "ui/chat/composer/composer_calls.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::chat {
namespace composer_test {

using namespace tarno::reactive;
using namespace tarno::ui::testing;
using Flags = api::CallResult<std::vector<api::FeatureFlagView>>;
using Skills = api::CallResult<std::vector<api::SelectableSkillView>>;
using Recommendations = api::CallResult<std::vector<api::ReliabilityRecommendationView>>;

// Keeps every frame the link writes.
struct RecordingSocket final : realtime::ChatSocket {
  // Points into the test's world, which has to outlive the socket.
  std::vector<std::string>* frames;
  explicit RecordingSocket(std::vector<std::string>* out) : frames(out) {}
  void write(std::uint64_t, std::string text) override { frames->push_back(std::move(text)); }
  void drop() override {}
};

// Holds the state around the composer, so a test can change it from outside and read it back. The
// signals live here and not in the composer, which is why turns and busy flags survive when the
// composer is started afresh. The call tables capture this object's address, so it must not move.
struct ComposerWorld {
  // Flags and Skills wait for the test's answer, which makes the loading phase visible.
  // Recommendations below are answered at once with an empty list.
  Pending<Flags> flags;
  Pending<Skills> skills;
  std::vector<RecommendationQuery> queries;
  FakeLink link;
  std::vector<std::string> frames;
  Router router{{"/chat/app", "/chat/app/conversations/:id", "/console/chat"},
                "/chat/app/conversations/c1"};
  Signal<i18n::Lang> lang{i18n::Lang::En};
  ShellData shell;
  realtime::TurnsSignal turns{realtime::TurnList{}};
  Signal<bool> busy{false};
  Signal<bool> task_busy{false};
  Signal<bool> runner_online{false};
  Signal<bool> has_passage{false};
  Signal<std::optional<std::string>> passage_id{std::nullopt};
  Signal<std::string> selected_model{std::string("mistral/mistral-small-latest")};
  Signal<std::string> title{std::string()};
  Signal<bool> read_only{false};
  // Counts the shell's New actions: the open conversation keys its composer by it.
  Signal<std::uint64_t> restarts{0};
  TaskService tasks;

  ComposerCalls calls() {
    return ComposerCalls{
        .feature_flags = [this] { return flags.next(); },
        .selectable_skills = [this] { return skills.next(); },
        .recommendations =
            [this](RecommendationQuery q) {
              queries.push_back(std::move(q));
              return ready_future(
                  Recommendations(std::vector<api::ReliabilityRecommendationView>{}));
            },
        .passage_action =
            [](auto&&...) {
              return ready_future(api::CallResult<api::PassageView>(api::PassageView{}));
            },
    };
  }
};

struct HostProps {
  ComposerWorld* world;
  // Compares the pointer only, so the props stay equal while the world changes; the host renders
  // again through the signals it reads.
  bool operator==(const HostProps&) const = default;
};

// Takes the place of the open conversation: it provides the contexts, holds the composer back with
// a fallback while its loads are pending, and wraps both in the realtime bridge that connects to
// the fake link.
Node composer_host(Scope& cx, const HostProps& p) {
  auto* w = p.world;
  provide_context(cx, w->calls());
  provide_context(cx, w->tasks.calls());
  provide_context(cx, w->link.services());
  provide_context(cx, w->router);
  provide_context(cx, w->lang);
  provide_context(cx, w->shell);
  auto on_title = use_callback<std::string>(cx, [](std::string) {});
  // Positional, so the order has to follow the members of ComposerProps. `read_only` is passed as
  // a plain value, read here during the host's render, while the signals are handed on as they
  // are.
  ComposerProps props{"c1",
                      w->turns,
                      w->busy,
                      w->task_busy,
                      {},
                      std::nullopt,
                      {},
                      {},
                      w->has_passage,
                      w->passage_id,
                      w->selected_model,
                      w->read_only.read()};
  Node fallback = h("div").cls("chat-loading").child("Loading messages…");
  // The counter is part of the key: going from "composer-0" to "composer-1" drops the old composer
  // with its draft and running step and mounts a new one.
  Node composer_node = component(composer, std::move(props),
                                 "composer-" + std::to_string(w->restarts.read()));
  return realtime::ChatRealtimeBridge({"c1", w->turns, w->runner_online, w->busy, w->title,
                                       on_title, suspense(fallback, std::move(composer_node))});
}

// Answers are JSON text, so "\"\"" is an empty string, meaning no pending intent. The result can
// also carry an error, and an empty optional leaves the script without an answer.
struct ScriptAnswers {
  std::optional<ScriptResult> pending_intent = ScriptResult("\"\"");
  ScriptResult coarse_pointer = ScriptResult("false");
};

class ComposerTest : public ::testing::Test {
 protected:
  // A fresh world and page, for a table's next row.
  void reset() {
    // The page goes first because its tree points into the world replaced on the next line.
    // Nothing is mounted yet when this returns, so a test can still set signals and script
    // answers.
    app.reset();
    world = std::make_unique<ComposerWorld>();
    answers = ScriptAnswers{};
    intent_scripts.clear();
    app = std::make_unique<TestApp>();
  }
  // Mounts with the page scripts answered, the link open, and, unless held,
  // the flags and Skills answered.
  void mount(Flags flags = Flags(std::vector{flag("passages")}), bool answer_loads = true) {
    // Installed before mounting, because the composer runs these scripts as it starts. The handler
    // reads `answers` when a script arrives and recognises scripts by a fragment of their text.
    app->dom().on_script([this](const ScriptCall& call) -> std::optional<ScriptResult> {
      if (call.script.find("pending-composer-intent") != std::string::npos) {
        intent_scripts.push_back(call.script);
        return answers.pending_intent;
      }
      if (call.script.find("pointer: coarse") != std::string::npos) return answers.coarse_pointer;
      return std::nullopt;
    });
    app->mount(component(composer_host, HostProps{world.get()}));
    app->settle();
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_FALSE(w().link.attempts.empty());
    // The link is opened by hand on the newest attempt; from then on, what is sent lands in
    // `frames`.
    w().link.attempts.back().opened(std::make_shared<RecordingSocket>(&w().frames));
    app->settle();
    // Tests of the loading phase stop here and answer the two loads themselves.
    if (!answer_loads) return;
    answer_flags(std::move(flags));
    answer_skills();
  }
  void answer_flags(Flags flags) {
    w().flags.answer(std::move(flags));
    app->settle();
  }
  void answer_skills() {
    w().skills.answer(Skills(std::vector<api::SelectableSkillView>{}));
    app->settle();
  }

  ComposerWorld& w() { return *world; }
  const DomNode* input() { return app->by_id("chat-input"); }
  const DomNode* send_button() { return first("chat-send"); }
  // Returns the first match in the document or null, so a test can check for absence as well.
  const DomNode* first(std::string_view cls) {
    auto all = find_all_by_class(app->dom().body(), cls);
    return all.empty() ? nullptr : all.front();
  }
  std::string text_of_first(std::string_view cls) {
    const auto* node = first(cls);
    // The placeholder makes a missing element show up as a readable mismatch instead of a null
    // dereference.
    return node ? node->text_content() : std::string("(absent)");
  }
  const DomNode* mode_button(std::string_view name) { return app->by_role("radio", name); }
  // Needs the mode switch on screen, so call it after the loads have been answered.
  bool task_intent() { return mode_button("Task")->attr("aria-checked") == "true"; }
  std::vector<std::string> turn_texts() {
    std::vector<std::string> out;
    // Each turn sits in its own signal, so the list is peeked first and then each cell.
    for (const auto& cell : w().turns.peek()) out.push_back(cell.peek()->text);
    return out;
  }
  // Needs at least one recorded frame; tests check the count first.
  nlohmann::json last_frame() { return nlohmann::json::parse(w().frames.back()); }

  std::unique_ptr<ComposerWorld> world = std::make_unique<ComposerWorld>();
  ScriptAnswers answers;
  std::vector<std::string> intent_scripts;
  // Declared after the world so that it is destroyed before it.
  std::unique_ptr<TestApp> app = std::make_unique<TestApp>();
};

TEST_F(ComposerTest, NothingOfItShowsUntilFlagsAndSkillsHaveAnswered) {
  mount(Flags(std::vector{flag("passages")}), false);
  EXPECT_NE(first("chat-loading"), nullptr);
  EXPECT_EQ(input(), nullptr);
  answer_flags(Flags(std::vector{flag("passages")}));
  // One answer of the two is not enough.
  EXPECT_EQ(input(), nullptr);
  // A failed Skills load counts as an answer: the composer appears without Skills instead of
  // staying on the loading text.
  w().skills.answer(std::unexpected(failure("Server function error: skills offline")));
  app->settle();
  EXPECT_EQ(first("chat-loading"), nullptr);
  ASSERT_NE(input(), nullptr);
  EXPECT_NE(first("chat-composer-dock"), nullptr);
}

TEST_F(ComposerTest, EnterSendsTheTrimmedMessageAfterAppendingTheUsersTurn) {
  mount();
  // Only the ends are trimmed. The line break and the two spaces before "Line two" belong to the
  // message and must arrive unchanged.
  app->type(input(), "  What changed?\n  Line two \n ");
  const auto r = app->keydown(input(), "Enter");
  EXPECT_TRUE(r.default_prevented);
  EXPECT_EQ(turn_texts(), std::vector<std::string>{"What changed?\n  Line two"});
  ASSERT_EQ(w().frames.size(), 1u);
  // Compared as parsed JSON, so key order and spacing in the frame do not matter.
  EXPECT_EQ(last_frame(), nlohmann::json::parse(R"({"type":"user_message",
      "content":"What changed?\n  Line two","model":"mistral/mistral-small-latest","mode":"quick"})"));
  // No reply arrives in this test, so the flag set by sending stays on, and with it the lock on
  // field and button checked below.
  EXPECT_TRUE(w().busy.peek());
  EXPECT_EQ(input()->value(), "");
  EXPECT_EQ(send_button()->text_content(), "Sending…");
  EXPECT_TRUE(send_button()->has_attr("disabled"));
  EXPECT_TRUE(input()->has_attr("disabled"));
  const auto* after = app->dom().find_script("tarnoAutopin");
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->script.find("chat-input"), std::string::npos);
}

TEST_F(ComposerTest, KeysDecideBetweenSendingAndANewLine) {
  struct Case {
    std::string key;
    Modifiers modifiers;
    bool coarse;
    bool sends;
  };
  // Shift means a new line even together with Ctrl. On a coarse pointer a plain Enter makes a new
  // line too, which leaves the button for sending.
  const std::vector<Case> cases{
      {"Enter", {}, false, true},
      {"Enter", {.shift = true}, false, false},
      {"Enter", {.ctrl = true}, false, true},
      {"Enter", {.meta = true}, false, true},
      {"Enter", {.shift = true, .ctrl = true}, false, false},
      {"Enter", {}, true, false},
      {"a", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + (c.modifiers.shift ? " shift" : "") + (c.modifiers.ctrl ? " ctrl" : "") +
                 (c.modifiers.meta ? " meta" : "") + (c.coarse ? " coarse" : ""));
    reset();
    // Has to come after reset(), which restores the default answers, and before mount(), during
    // which the script may run.
    answers.coarse_pointer = ScriptResult(c.coarse ? "true" : "false");
    mount();
    app->type(input(), "Hello");
    const auto r = app->keydown(input(), c.key, c.modifiers);
    // The default is prevented just when the message is sent; otherwise the browser has to handle
    // the key, or no new line would appear.
    EXPECT_EQ(r.default_prevented, c.sends);
    EXPECT_EQ(w().frames.size(), c.sends ? 1u : 0u);
    EXPECT_EQ(input()->value(), c.sends ? "" : "Hello");
  }
}

// A key in the message costs only what it changes, in Chat and in Task mode: the field's value
// and the script that fits its height, not the rest of the dock (the mode switch, the model
// controls, the Task panel).
TEST_F(ComposerTest, AKeyInTheMessageRendersOnlyTheMessageRow) {
  for (const bool task : {false, true}) {
    SCOPED_TRACE(task ? "Task" : "Chat");
    reset();
    mount();
    if (task) app->click(mode_button("Task"));
    // The first letter also enables Send in Chat mode, which is an edit of its own. Counting
    // therefore starts after it, with the field no longer empty.
    app->type(input(), "H");
    const auto mark = app->edit_count();
    app->type(input(), "He");
    const auto edits = app->edits_since(mark);
    // Exactly two edits; the searches below look for them without assuming their order.
    ASSERT_EQ(edits.size(), 2u) << ::testing::PrintToString(edits);
    const auto value = std::ranges::find_if(
        edits, [](const std::string& e) { return e.ends_with(" value \"He\""); });
    const auto fit = std::ranges::find_if(
        edits, [](const std::string& e) { return e.starts_with("eval_script "); });
    EXPECT_TRUE(value != edits.end() && fit != edits.end()) << ::testing::PrintToString(edits);
  }
}

TEST_F(ComposerTest, ABlankMessageIsNeitherSentNorCleared) {
  mount();
  EXPECT_TRUE(send_button()->has_attr("disabled"));
  app->type(input(), " \n\t ");
  EXPECT_TRUE(send_button()->has_attr("disabled"));
  // Enter is consumed although nothing is sent, so it does not add a line break to the blank text.
  EXPECT_TRUE(app->keydown(input(), "Enter").default_prevented);
  app->click(send_button());
  EXPECT_TRUE(w().frames.empty());
  EXPECT_TRUE(w().turns.peek().empty());
  EXPECT_FALSE(w().busy.peek());
  EXPECT_EQ(input()->value(), " \n\t ");
}

TEST_F(ComposerTest, TheModelGoesOutUntrimmedOrNotAtAll) {
  for (const std::string& model : {std::string(), std::string(" ollama/qwen ")}) {
    SCOPED_TRACE(model);
    reset();
    w().selected_model.set(model);
    mount();
    app->type(input(), "Hi");
    app->click(send_button());
    ASSERT_EQ(w().frames.size(), 1u);
    const auto frame = last_frame();
    // An empty selection is expected as JSON null. A model with spaces around it goes out as it
    // is, unlike the message text, which is trimmed.
    EXPECT_EQ(frame["model"], model.empty() ? nlohmann::json() : nlohmann::json(model));
    EXPECT_EQ(frame["mode"], "quick");
  }
}

TEST_F(ComposerTest, WhileAReplyIsAwaitedNothingMoreIsSentAndTheTextStays) {
  mount();
  // Set from outside, as if a reply were already on its way, so the composer's own sending plays
  // no part in it.
  w().busy.set(true);
  app->settle();
  app->type(input(), "Next question");
  app->keydown(input(), "Enter");
  app->click(send_button());
  EXPECT_TRUE(w().frames.empty());
  EXPECT_EQ(input()->value(), "Next question");
  EXPECT_EQ(send_button()->text_content(), "Sending…");
  EXPECT_TRUE(send_button()->has_attr("disabled"));
  EXPECT_TRUE(mode_button("Chat")->has_attr("disabled"));
}

TEST_F(ComposerTest, AChatReplyAndATaskStepEachKeepTheirOwnLock) {
  mount();
  app->type(input(), "Hello");
  w().task_busy.set(true);
  w().busy.set(true);
  app->settle();
  w().busy.set(false);  // the reply ended; the Task step still runs
  app->settle();
  EXPECT_TRUE(send_button()->has_attr("disabled"));
  EXPECT_TRUE(input()->has_attr("disabled"));
  // The label follows the chat reply alone: with just the Task step running it reads "Send" again,
  // though the button is still disabled.
  EXPECT_EQ(send_button()->text_content(), "Send");
  app->keydown(input(), "Enter");
  EXPECT_TRUE(w().frames.empty());

  // The reply lock goes on before the step lock comes off, so the two swap without a moment in
  // which both are free.
  w().busy.set(true);
  w().task_busy.set(false);  // the Task step ended; the reply is still awaited
  app->settle();
  EXPECT_TRUE(send_button()->has_attr("disabled"));
  w().busy.set(false);
  app->settle();
  EXPECT_FALSE(send_button()->has_attr("disabled"));
  app->keydown(input(), "Enter");
  // The earlier Enter, pressed while the step was running, was dropped and not queued, so a single
  // frame is found.
  EXPECT_EQ(w().frames.size(), 1u);
}

TEST_F(ComposerTest, AReadOnlyConversationSaysSoAndSendsNothing) {
  w().read_only.set(true);
  mount();
  EXPECT_EQ(text_of_first("chat-readonly"), "You have read-only access to this conversation.");
  EXPECT_TRUE(input()->has_attr("disabled"));
  app->type(input(), "Let me in");
  // The key is sent to the field despite its disabled state, to check that nothing leaves by the
  // keyboard either.
  app->keydown(input(), "Enter");
  EXPECT_TRUE(w().frames.empty());
  EXPECT_TRUE(w().turns.peek().empty());
  EXPECT_TRUE(send_button()->has_attr("disabled"));
}

TEST_F(ComposerTest, APendingTaskIntentIsTakenOnceAndOnlyAsTheExactWord) {
  struct Case {
    std::optional<ScriptResult> answer;
    bool passages;
    bool task;
  };
  // The stored answer has to be the JSON string "task", in lower case. The second case has the
  // right word but Tasks are off, so the composer stays in Chat; a number or a storage error also
  // ends in Chat.
  const std::vector<Case> cases{
      {ScriptResult("\"task\""), true, true},
      {ScriptResult("\"task\""), false, false},
      {ScriptResult("\"Task\""), true, false},
      {ScriptResult("\"agent\""), true, false},
      {ScriptResult("1"), true, false},
      {std::unexpected(ScriptError{"storage blocked"}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer->value_or("error") : "none");
    reset();
    answers.pending_intent = c.answer;
    mount(Flags(std::vector{flag("passages", c.passages)}));
    // Reading removes the entry in the same script, so one run is all there may be: a second would
    // find nothing.
    ASSERT_EQ(intent_scripts.size(), 1u);
    // The key goes whatever it held.
    EXPECT_NE(intent_scripts[0].find("'tarno.pending-composer-intent'"), std::string::npos);
    EXPECT_NE(intent_scripts[0].find("sessionStorage.removeItem(k)"), std::string::npos);
    EXPECT_EQ(task_intent(), c.task);
    EXPECT_EQ(send_button()->text_content(), c.task ? "Review Task" : "Send");
    EXPECT_EQ(first("chat-task-context") != nullptr, c.task);
  }
}

TEST_F(ComposerTest, APendingTaskIntentAnsweredBeforeTheFlagsSurvives) {
  answers.pending_intent = ScriptResult("\"task\"");
  // The intent arrives while the composer is still held back and it is not yet known whether Tasks
  // are on. It has to be kept until the flags have answered.
  mount(Flags(std::vector{flag("passages")}), false);
  answer_flags(Flags(std::vector{flag("passages")}));
  answer_skills();
  EXPECT_TRUE(task_intent());
  EXPECT_EQ(intent_scripts.size(), 1u);
}

TEST_F(ComposerTest, TheModeSwitchFollowsTheIntentAndItsLabels) {
  mount();
  app->click(mode_button("Task"));
  EXPECT_TRUE(task_intent());
  EXPECT_EQ(send_button()->text_content(), "Review Task");
  EXPECT_TRUE(send_button()->has_attr("disabled"));  // nothing typed yet
  // Text alone is enough for Chat but not for a Task.
  app->type(input(), "Tidy the reports folder");
  // The limits' acceptance statement (the Task panel's) is still empty.
  EXPECT_TRUE(send_button()->has_attr("disabled"));
  EXPECT_EQ(text_of_first("chat-dock-assure"),
            "A Task may act in the selected Station and Chamber after review.");

  app->click(mode_button("Chat"));
  EXPECT_FALSE(task_intent());
  EXPECT_EQ(send_button()->text_content(), "Send");
  EXPECT_EQ(text_of_first("chat-dock-assure"), "Chat will not change files or control a Station.");
  // The same draft can now be sent, because the acceptance statement matters in Task mode only.
  // Switching modes has not touched the text.
  EXPECT_FALSE(send_button()->has_attr("disabled"));
  EXPECT_EQ(input()->value(), "Tidy the reports folder");
  EXPECT_EQ(first("chat-mode-toggles")->attr("aria-label"), "Chat / Task");
}

TEST_F(ComposerTest, TasksUnavailableExplainWhatIsMissingAndWhoCanChangeIt) {
  struct Case {
    Flags flags;
    std::string role;
    std::string note;
    bool link;
  };
  // text_content() joins the parts of the note without separators, hence the literals run
  // together. In the second case "passages" is on but needs two more flags: one is off and the
  // other is absent, and both are named. When the flags could not be read, even an owner gets no
  // link, since no setting is known to be missing.
  const std::vector<Case> cases{
      {Flags(std::vector{flag("passages", false)}), "member",
       "Tasks are not enabled"
       "Your organisation has not enabled durable Tasks yet. Chat remains available."
       "Required setting: Durable Passages"
       "Ask an organisation administrator to enable this setting for you.",
       false},
      {Flags(std::vector{flag("passages", true, {"gate_review", "custody_seals"}),
                         flag("gate_review", false)}),
       "owner ",
       "Tasks are not enabled"
       "Your organisation has not enabled durable Tasks yet. Chat remains available."
       "Required settings: Gate review, Custody seals"
       "Open Chat settings",
       true},
      {Flags(std::vector{flag("passages", false)}), "SuperAdmin",
       "Tasks are not enabled"
       "Your organisation has not enabled durable Tasks yet. Chat remains available."
       "Required setting: Durable Passages"
       "Open Chat settings",
       true},
      {Flags(std::unexpected(failure("flags offline"))), "owner",
       "Availability could not be checked"
       "Tarno could not read your organisation settings. Refresh the page or try again shortly.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    reset();
    api::AccountView account;
    account.role = c.role;
    w().shell.account.set(Loaded<api::AccountView>(account));
    mount(c.flags);
    const auto* note = app->by_id("chat-task-unavailable-help");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->role(), "note");
    EXPECT_EQ(note->text_content(), c.note);
    const auto links = find_all_by_class(app->dom().body(), "chat-task-unavailable-link");
    ASSERT_EQ(links.size(), c.link ? 1u : 0u);
    if (c.link) {
      EXPECT_EQ(links.front()->attr("href"), "/console/chat");
    }

    const auto* task = mode_button("Task");
    // aria-disabled is used instead of the disabled attribute, so the button can still take focus
    // and its description can be read out. The click therefore arrives and has to be ignored by
    // the composer.
    EXPECT_EQ(task->attr("aria-disabled"), "true");
    EXPECT_EQ(task->attr("aria-describedby"), "chat-task-unavailable-help");
    EXPECT_FALSE(task->has_attr("disabled"));
    app->click(task);
    EXPECT_FALSE(task_intent());
  }
}

TEST_F(ComposerTest, WithTasksOnTheNoteIsGoneAndTheTaskButtonDescribesNothing) {
  mount();
  EXPECT_EQ(app->by_id("chat-task-unavailable-help"), nullptr);
  EXPECT_EQ(mode_button("Task")->attr("aria-disabled"), "false");
  EXPECT_FALSE(mode_button("Task")->has_attr("aria-describedby"));
}

TEST_F(ComposerTest, RecommendationsAreAskedOnlyWhileReliabilityRoutingIsUsable) {
  // Reliability routing needs "passages" here, and both are on, so mounting asks exactly once.
  // With nothing chosen yet the query is empty.
  mount(Flags(std::vector{flag("passages"), flag("reliability_routing", true, {"passages"})}));
  ASSERT_EQ(w().queries.size(), 1u);
  EXPECT_EQ(w().queries[0], (RecommendationQuery{{}, std::nullopt}));

  reset();
  // "passages" stays on, so the flag for routing itself is what stops the question.
  mount(Flags(std::vector{flag("passages"), flag("reliability_routing", false)}));
  EXPECT_TRUE(w().queries.empty());
}

}  // namespace composer_test
}  // namespace tarno::ui::chat

namespace tarno::ui::chat {
namespace composer_test {

// Finds the Task panel's fields by their `name` attribute, or returns null while the panel is not
// drawn.
const DomNode* named(TestApp& app, std::string_view name) {
  const auto all =
      find_all(app.dom().body(), [&](const DomNode& n) { return n.attr("name") == name; });
  return all.empty() ? nullptr : all.front();
}

// The whole road of a Task through the real panel, dialog and steps, against a
// scripted service.
TEST_F(ComposerTest, ATaskGoesFromThePanelThroughTheReviewToAStartedPassage) {
  mount();
  app->click(mode_button("Task"));
  app->type(input(), "Tidy the reports folder");
  // The field comes with the Task panel, which choosing Task has opened.
  ASSERT_NE(named(*app, "task_acceptance_criterion"), nullptr);
  app->type(named(*app, "task_acceptance_criterion"), "Only reports remain");
  ASSERT_FALSE(send_button()->has_attr("disabled"));
  // In Task mode this opens the review dialog and does not yet start or send anything.
  app->click(send_button());

  ASSERT_NE(app->by_id("chat-task-contract"), nullptr);
  // Looked up again for each step, because the same place holds a different primary action as the
  // review advances: first accepting the contract, then starting the Passage.
  const auto primary = [&] {
    const auto* actions = first("chat-task-contract-actions");
    const auto buttons = find_all_by_class(*actions, "pri");
    return buttons.empty() ? nullptr : buttons.front();
  };
  EXPECT_EQ(primary()->text_content(), "Accept Contract & Prepare Plan");
  app->click(primary());
  app->settle();
  EXPECT_EQ(text_of_first("chat-task-policy"), "Eligible to start");
  // An ASSERT, since the next click would otherwise press the wrong action.
  ASSERT_EQ(primary()->text_content(), "Start Passage");
  app->click(primary());
  app->settle();

  EXPECT_EQ(app->by_id("chat-task-contract"), nullptr);
  // The id comes from the scripted service. It reaches the conversation's own signals, so the rest
  // of the page can learn about the started Passage.
  EXPECT_EQ(w().passage_id.peek(), "p-1");
  EXPECT_TRUE(w().has_passage.peek());
  EXPECT_EQ(turn_texts(), std::vector<std::string>{"Tidy the reports folder"});
  EXPECT_EQ(input()->value(), "");
  EXPECT_FALSE(w().task_busy.peek());
  EXPECT_TRUE(w().frames.empty());  // a Task sends no chat message
  const auto& log = w().tasks.log;
  ASSERT_FALSE(log.empty());
  // Just the two ends of the service's log are checked: it opens with a create for conversation
  // "c1" and closes with the start action on "p-1". Both carry a text beginning "task:c1:", and
  // that of the start ends in ":start".
  EXPECT_TRUE(log.front().starts_with("create c1 task:c1:"));
  EXPECT_TRUE(log.back().starts_with("action p-1 start null null task:c1:"));
  EXPECT_TRUE(log.back().ends_with(":start"));
}

// A New action that lands on the open conversation starts its composer afresh while a Task
// step runs: the step is dropped with the old composer, and so is its lock.
TEST_F(ComposerTest, AComposerStartedAfreshDuringATaskStepIsNotLeftLocked) {
  mount();
  app->click(mode_button("Task"));
  app->type(input(), "Tidy the reports folder");
  app->type(named(*app, "task_acceptance_criterion"), "Only reports remain");
  app->click(send_button());
  const auto* actions = first("chat-task-contract-actions");
  ASSERT_NE(actions, nullptr);
  // Set after the dialog is open, so it is the accepted step that hangs and not the loading before
  // it.
  w().tasks.hold = true;  // the step's first call does not answer
  app->click(find_all_by_class(*actions, "pri").front());
  app->settle();
  ASSERT_TRUE(w().task_busy.peek());

  w().tasks.hold = false;  // the fresh composer's own loads answer; the step's stays held
  // Changes the composer's key in the host, which is how a New action on the open conversation
  // looks from here.
  w().restarts.set(1);
  app->settle();
  // The lock is a signal outside the composer and does not vanish with it; the dropped step has to
  // clear it.
  EXPECT_FALSE(w().task_busy.peek());
  // The new composer asks for flags and Skills again and is held back until this second pair of
  // answers.
  answer_flags(Flags(std::vector{flag("passages")}));
  answer_skills();
  app->type(input(), "hello");
  ASSERT_NE(send_button(), nullptr) << app->html();
  EXPECT_FALSE(send_button()->has_attr("disabled"));
  app->click(send_button());
  // The message is sent as a chat turn, which also shows that the new composer did not inherit
  // Task mode.
  EXPECT_EQ(turn_texts().back(), "hello");

  // The dropped step's late answer changes nothing.
  w().tasks.release();
  app->settle();
  EXPECT_FALSE(w().task_busy.peek());
}

}  // namespace composer_test
}  // namespace tarno::ui::chat
