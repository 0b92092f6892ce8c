// The Task Contract review dialog in the in-memory document, with scripted
// Task steps and a fake release call: its review states and labels, a held
// preparation going stale and current again, closing, the discard, and what
// the Contract rows and the plan show.

#include "ui/chat/composer/task_review.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/composer/composer_calls.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/composer/task_review_copy.hpp"
#include "ui/chat/composer/task_review_items.hpp"

namespace tarno::ui::chat {
namespace task_review_test {

using namespace tarno::reactive;

// Fixed clock handed to the view as now_ms, so nothing depends on the real time. The scheduled
// cases place their start at kNow + 3'600'000, one hour later.
constexpr std::int64_t kNow = 1'800'000'000'000;
// Shared by the environment's local model and the "station-local/" model name, which must carry
// the same 64 characters for the local form to appear. Rows shorten it to its first 12 characters
// and keep the whole in a title.
const std::string kBinding(64, 'b');

// One recorded passage_action call with all its arguments. The defaulted equality lets a test
// compare the whole call at once, including that the revision was left empty.
struct ReleaseCall {
  std::string id;
  std::string action;
  std::optional<std::string> expected_state;
  std::optional<std::uint32_t> revision;
  std::string key;
  bool operator==(const ReleaseCall&) const = default;
};

// What the host shares with the test: the composer's cells once mounted, the
// properties it builds the view from, and what the fakes saw.
struct Harness {
  // Empty until review_host first renders. Assigning a fresh Harness empties it again, which is
  // what lets the next mount store its own cells.
  std::optional<ComposerCells> cells;
  // Stands for a running Task step. The fake steps set it to true and nothing here clears it by
  // itself, so a test decides when the step ends.
  Signal<bool> task_busy{false};
  Signal<std::string> model{std::string()};
  // A plain vector, not a signal: changing it does not by itself cause a render, so tests fill it
  // before mounting. The same goes for lang.
  std::vector<api::EligibleEnvironmentView> environments;
  i18n::Lang lang = i18n::Lang::En;
  std::optional<ComposerView> prepared_from;  // the view the last prepare was given
  int prepares = 0;
  int confirms = 0;
  std::vector<ReleaseCall> releases;

  // The fakes count the call and raise task_busy but produce no result, which leaves the dialog in
  // its running state until the test supplies one. They capture this, so the Harness must outlive
  // the app that holds them.
  TaskSteps steps() {
    return TaskSteps{
        .prepare =
            [this](Scope&, const ComposerView& view) {
              ++prepares;
              prepared_from = view;
              task_busy.set(true);
            },
        .confirm =
            [this](Scope&, const ComposerView&) {
              ++confirms;
              task_busy.set(true);
            },
    };
  }

  ComposerCalls calls() {
    ComposerCalls c;
    // Records the release and hands back a future whose promise is given no value. Tests can
    // therefore check what was asked for, not what follows a reply.
    c.passage_action = [this](std::string id, std::string action,
                              std::optional<std::string> expected_state,
                              std::optional<std::uint32_t> revision, std::string key) {
      releases.push_back({id, action, expected_state, revision, key});
      auto [promise, future] = make_promise<api::CallResult<api::PassageView>>();
      return std::move(future);
    };
    return c;
  }
};

// Equality compares the pointer, not the Harness behind it, so edits to the Harness leave the
// props equal. Updates reach the view through the signals instead.
struct HostProps {
  Harness* harness;
  bool operator==(const HostProps&) const = default;
};

// Plays the part of the composer around the dialog: it creates the cells, provides the steps and
// calls as context for the review below it, and builds the view from the Harness on each render.
Node review_host(Scope& cx, const HostProps& p) {
  Harness& hs = *p.harness;
  const ComposerCells cells = use_composer_cells(cx);
  // Keeps the cells of the first render, so the test and the mounted view work on the same state.
  // Cells left from an earlier mount would be kept too, hence the Harness reset before each
  // remount.
  if (!hs.cells) hs.cells = cells;
  provide_context(cx, hs.steps());
  provide_context(cx, hs.calls());
  ComposerView view;
  view.props.task_busy = hs.task_busy;
  view.props.selected_model = hs.model;
  view.props.environments = hs.environments;
  view.cells = cells;
  view.lang = hs.lang;
  view.now_ms = kNow;
  view.flags_loaded = true;
  view.tasks_available = true;
  view.scheduling_available = true;
  // Reading the signal while rendering ties the host to it, so task_locked follows a step as it
  // starts and ends.
  view.task_locked = hs.task_busy.read();
  // The textarea gives the page the chat-input element that the focus script looks up when the
  // review is left through Keep Editing.
  return h("div").children({h("textarea").id("chat-input"), TaskContractReview(view)});
}

// Builds one Station with one Chamber, selected by the key "station:st-1:chamber:ch-1". The owned
// flag decides who reviews the result, and local_model adds the capability and limits that a
// Station-local model needs. The availability version 7 and hash "abc" come back in the Timing row
// as "Environment v7 · abc".
api::EligibleEnvironmentView environment(bool owned, bool local_model) {
  api::EligibleEnvironmentView e;
  e.station.id = "st-1";
  e.station.name = "Lab Mac";
  e.station.owned = owned;
  e.station.active_availability = api::ActiveAvailabilityBindingView{"st-1", 7, "abc", ""};
  e.chamber.id = "ch-1";
  e.chamber.name = "Reports";
  if (local_model) {
    e.chamber.data_mode = "standard";
    e.chamber.capabilities = {"model.local"};
    e.chamber.resource_limits = json::Value(nlohmann::json{
        {"local_model",
         {{"runtime", "ollama"},
          {"text_only", true},
          {"model_id", "llama3"},
          {"model_digest", std::string(64, 'd')},
          {"binding_hash", kBinding},
          {"context_tokens", 8192},
          {"output_tokens", 1024}}}});
  }
  return e;
}

// A Skill that writes files and is compatible with the one environment built above. With the
// default empty destinations its egress text ends after the flow mode.
api::SelectableSkillView skill(std::string id, std::string name,
                               std::vector<std::string> destinations = {}) {
  api::SelectableSkillView s;
  s.skill_id = id;
  s.version_id = id + "-v1";
  s.name = std::move(name);
  s.semantic_version = "1.2.0";
  s.content_hash = std::string(64, 'f');
  s.risk = "medium";
  s.capabilities = {"filesystem.write"};
  s.data_flow_mode = "local_only";
  s.data_destinations = std::move(destinations);
  api::SkillEnvironmentCompatibilityView here;
  // Must spell the same key the tests put in environment_key, or the Skill would not list the
  // selected environment as compatible.
  here.environment_id = "station:st-1:chamber:ch-1";
  here.compatible = true;
  s.environments = {here};
  return s;
}

// The two flags are independent, so a test can have an eligible result without a plan, which must
// not be startable. The review key is left unset here; finish_prepare fills it in.
PreparedPassage prepared(bool eligible, bool with_plan) {
  PreparedPassage p;
  p.passage_id = "passage-1";
  p.passage_key = "task:1:2";
  p.simulation.eligible = eligible;
  p.simulation.action_ceiling = 20;
  p.simulation.authorized_tool_count = 3;
  if (with_plan) {
    api::PassagePlanView plan;
    // Sixteen characters, longer than the 12 the preflight shows, so the test can tell the
    // shortened text from the full hash in the title.
    plan.plan_hash = "0123456789abcdef";
    plan.proposed_by_model = "mistral/mistral-small-latest";
    plan.provider_family = "mistral";
    plan.plan = json::Value(nlohmann::json::parse(
        R"({"steps": [{"seq": 1, "kind": "read", "input": {"tool": "fs.read"}}]})"));
    p.plan = std::move(plan);
  }
  return p;
}

// Returns "<missing>" for a null node, so a failed lookup shows up as a readable mismatch instead
// of a crash. Text of neighbouring elements is joined without a separator, which is why many
// expected strings run together.
std::string trimmed_text(const DomNode* node) {
  if (!node) return "<missing>";
  std::string t = node->text_content();
  const auto b = t.find_first_not_of(" \n");
  const auto e = t.find_last_not_of(" \n");
  // One check covers both searches, since the text has a last visible character exactly when it
  // has a first. For " \nBlocked\n", b is 2 and e is 8, so 7 characters are taken.
  return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

// The Harness is declared before the app, so the app is destroyed first, while the pointer and
// callbacks it holds into the Harness are still valid.
struct ReviewTest : ::testing::Test {
  Harness hs;
  std::unique_ptr<TestApp> app;

  // The app has to be built first because the cells exist only after the host's first render. The
  // Task intent and the open flag are then both set, as the dialog needs the two together.
  void mount() {
    app = std::make_unique<TestApp>(component(review_host, HostProps{&hs}));
    cells().message_text.set("Summarise the build logs");
    cells().acceptance_statement.set("Every failure is listed");
    cells().intent.set(ChatIntent::Task);
    cells().review_open.set(true);
    app->settle();
  }
  // Dereferences the optional without a check, so it may be used only after an app has been
  // mounted.
  const ComposerCells& cells() { return *hs.cells; }

  const DomNode* dialog() { return app->by_id("chat-task-contract"); }
  // Finds the button by class, not label, so it works in each review state and language. It
  // searches again on every call because a render may replace the node.
  const DomNode* primary() {
    const auto buttons = find_all_by_class(app->dom().body(), "pri");
    return buttons.empty() ? nullptr : buttons.front();
  }
  // Looks the button up by its English label, so it suits only tests that keep the default
  // language.
  const DomNode* keep_editing() {
    return within(dialog()).by_role("button", "Keep Editing");
  }
  const DomNode* preflight() {
    const auto found = find_all_by_class(app->dom().body(), "chat-task-preflight");
    return found.empty() ? nullptr : found.front();
  }
  // The dd of the Contract row whose dt reads `term`.
  const DomNode* row(std::string_view term) {
    // Relies on each row's parent holding the dt as its first child and the dd as its second.
    for (const auto* dt : find_all_by_tag(app->dom().body(), "dt"))
      if (trimmed_text(dt) == term) return dt->parent->children.at(1);
    return nullptr;
  }
  // Runs the scripted prepare to its end with `result` made for the inputs it saw.
  void finish_prepare(PreparedPassage result) {
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(hs.prepared_from);
    const auto& view = *hs.prepared_from;
    // The dialog treats a preparation as current while its key matches the reviewed inputs.
    // Stamping the key here makes the result current at first and lets a later edit turn it stale.
    result.review_key = current_review_key(view, task_conditions(view));
    cells().prepared_passage.set(std::move(result));
    cells().passage_request_key.set(PassageRequestKey{"review", "task:1:2"});
    // Cleared after the result and request key are in place, so the dialog does not become idle
    // with nothing prepared.
    hs.task_busy.set(false);
    app->settle();
  }
  // Goes through the real button, so the dialog must be open and offering to prepare. The click
  // makes the fake step store the view that finish_prepare then needs.
  void prepare(PreparedPassage result) {
    app->click(primary());
    finish_prepare(std::move(result));
  }
  // A missing node counts as not disabled, so a false answer alone does not prove that the button
  // exists.
  bool disabled(const DomNode* node) { return node && node->has_attr("disabled"); }
};

// Mounts by hand instead of calling mount(), which would set the Task intent at once and hide the
// case where the review is open in Chat.
TEST_F(ReviewTest, ClosedUntilOpenedInTaskModeAndInstallsTheFocusTrap) {
  app = std::make_unique<TestApp>(component(review_host, HostProps{&hs}));
  cells().review_open.set(true);
  app->settle();
  EXPECT_EQ(dialog(), nullptr);  // still the Chat intent
  cells().intent.set(ChatIntent::Task);
  app->settle();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->attr("role"), "dialog");
  EXPECT_EQ(dialog()->attr("aria-modal"), "true");
  EXPECT_EQ(trimmed_text(app->by_id("chat-task-contract-title")), "Review Task Contract");
  const auto* trap = app->dom().find_script("tarnoTrap");
  ASSERT_NE(trap, nullptr);
  EXPECT_NE(trap->script.find("chat-task-contract"), std::string::npos);
  EXPECT_EQ(keep_editing()->attr("data-safe-focus"), "true");
  // Counted before anything is prepared, so these are the Contract's own rows without the
  // preflight.
  EXPECT_EQ(find_all_by_tag(app->dom().body(), "dt").size(), 11u);
}

TEST_F(ReviewTest, EachReviewStateShowsItsContentAndPrimaryButton) {
  // One review state, described by what is done to reach it and what the dialog must then show.
  struct Case {
    const char* name;
    std::optional<PreparedPassage> result;  // none: stays before preparing
    bool busy_after;                        // a further step running
    bool schedule;
    const char* label;
    bool label_disabled;
    const char* badge;  // nullptr: no preflight
  };
  // The label depends on three things: whether a preparation exists, whether a step runs, and
  // whether a start is scheduled. Eligibility alone does not enable the button: the case without a
  // plan shows "Eligible to start" and stays disabled.
  const std::vector<Case> cases{
      {"to-prepare", std::nullopt, false, false, "Accept Contract & Prepare Plan", false, nullptr},
      {"preparing", std::nullopt, true, false, "Preparing plan…", true, nullptr},
      {"prepared-eligible", prepared(true, true), false, false, "Start Passage", false,
       "Eligible to start"},
      {"prepared-eligible scheduled", prepared(true, true), false, true, "Schedule Passage", false,
       "Eligible to start"},
      {"prepared-blocked", prepared(false, false), false, false, "Start Passage", true, "Blocked"},
      {"eligible without a plan", prepared(true, false), false, false, "Start Passage", true,
       "Eligible to start"},
      {"starting", prepared(true, true), true, false, "Starting Passage…", true,
       "Eligible to start"},
      {"scheduling", prepared(true, true), true, true, "Scheduling Passage…", true,
       "Eligible to start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the counters, signals and cells of the previous case, so the mount that follows picks
    // up its own.
    hs = Harness{};
    mount();
    if (c.schedule) {
      cells().schedule_later.set(true);
      cells().schedule_local_text.set("2027-01-15T09:00");
      cells().not_before_ms.set(kNow + 3'600'000);
    }
    app->settle();
    if (c.result) prepare(*c.result);
    // Comes after prepare(), which ends by clearing task_busy; set earlier, the flag would be lost
    // and would also block the click that prepares.
    if (c.busy_after) hs.task_busy.set(true);
    app->settle();
    EXPECT_EQ(trimmed_text(primary()), c.label);
    EXPECT_EQ(disabled(primary()), c.label_disabled);
    // Keep Editing is locked by a running step alone, so a blocked result still leaves a way back
    // to the draft.
    EXPECT_EQ(disabled(keep_editing()), c.busy_after);
    if (c.badge) {
      ASSERT_NE(preflight(), nullptr);
      EXPECT_NE(within(preflight()).by_text(c.badge), nullptr);
    } else {
      EXPECT_EQ(preflight(), nullptr);
    }
  }
}

TEST_F(ReviewTest, PrimaryPreparesThenConfirmsWhatIsCurrent) {
  mount();
  app->click(primary());
  EXPECT_EQ(hs.prepares, 1);
  EXPECT_EQ(trimmed_text(primary()), "Preparing plan…");
  app->click(primary());  // disabled while the step runs
  EXPECT_EQ(hs.prepares, 1);
  finish_prepare(prepared(true, true));
  // The same button now confirms: the result is current and has a plan, so the prepare count stays
  // at 1.
  app->click(primary());
  EXPECT_EQ(hs.confirms, 1);
  EXPECT_EQ(hs.prepares, 1);
}

TEST_F(ReviewTest, EditingAReviewedFieldMakesThePreparationStaleUntilRestored) {
  mount();
  prepare(prepared(true, true));
  ASSERT_NE(preflight(), nullptr);

  // The limit starts out equal to "20". Going to "21" and back shows that staleness is judged by
  // comparing values, not by remembering that an edit took place.
  cells().limit_actions.set("21");
  app->settle();
  EXPECT_EQ(preflight(), nullptr);
  EXPECT_EQ(trimmed_text(primary()), "Accept Contract & Prepare Plan");
  EXPECT_TRUE(cells().prepared_passage.peek().has_value());  // kept, just not current

  cells().limit_actions.set("20");
  app->settle();
  EXPECT_NE(preflight(), nullptr);
  EXPECT_EQ(trimmed_text(primary()), "Start Passage");

  // A stale preparation is prepared again, not confirmed.
  cells().message_text.set("Summarise the test logs");
  app->settle();
  app->click(primary());
  // The first preparation came from prepare() above, the second from this click on the changed
  // message.
  EXPECT_EQ(hs.prepares, 2);
  EXPECT_EQ(hs.confirms, 0);
}

TEST_F(ReviewTest, EscapeAndBackdropCloseKeepingThePreparationButNotWhileBusy) {
  mount();
  prepare(prepared(true, true));

  hs.task_busy.set(true);
  app->settle();
  const auto busy_escape = app->keydown(keep_editing(), "Escape");
  // While a step runs the dialog leaves the key event alone; once idle it handles Escape and
  // prevents the default.
  EXPECT_FALSE(busy_escape.default_prevented);
  EXPECT_TRUE(cells().review_open.peek());
  const auto* backdrop = find_all_by_class(app->dom().body(), "chat-task-contract-backdrop").at(0);
  EXPECT_TRUE(disabled(backdrop));
  app->click(backdrop);
  EXPECT_TRUE(cells().review_open.peek());

  hs.task_busy.set(false);
  app->settle();
  // Taken before closing, so the later comparison proves that closing added a script, and the last
  // one is the focus script.
  const auto scripts = app->dom().scripts().size();
  const auto escape = app->keydown(keep_editing(), "Escape");
  EXPECT_TRUE(escape.default_prevented);
  EXPECT_FALSE(cells().review_open.peek());
  EXPECT_EQ(dialog(), nullptr);
  ASSERT_GT(app->dom().scripts().size(), scripts);
  EXPECT_EQ(app->dom().scripts().back().script, kTaskReviewCloseFocusScript);

  // Reopened unchanged: the same preflight without a new preparation.
  cells().review_open.set(true);
  app->settle();
  EXPECT_NE(preflight(), nullptr);
  EXPECT_EQ(hs.prepares, 1);

  app->click(find_all_by_class(app->dom().body(), "chat-task-contract-backdrop").at(0));
  EXPECT_FALSE(cells().review_open.peek());
  EXPECT_TRUE(cells().prepared_passage.peek().has_value());
}

// A release needs both a Passage id, from the preparation or the checkpoint, and the held request
// key. The local state is forgotten in every case, whether or not a call goes out.
TEST_F(ReviewTest, KeepEditingForgetsThePreparationAndReleasesTheDraftWhenKeysAreHeld) {
  struct Case {
    const char* name;
    bool prepared_held;
    bool checkpoint_held;
    bool keys_held;
    std::optional<std::string> released_id;
  };
  // The first case holds a checkpoint as well, yet expects "passage-1": the prepared Passage wins
  // over the checkpoint, whose id is used only when nothing is prepared.
  const std::vector<Case> cases{
      {"prepared and keys", true, true, true, "passage-1"},
      {"checkpoint and keys", false, true, true, "passage-cp"},
      {"prepared without keys", true, true, false, std::nullopt},
      {"keys alone", false, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hs = Harness{};
    mount();
    // Set straight into the cell, without a matching review key. Discarding must not depend on the
    // preparation being current.
    if (c.prepared_held) cells().prepared_passage.set(prepared(true, true));
    if (c.checkpoint_held)
      cells().preparation_checkpoint.set(PassagePreparationCheckpoint{"passage-cp", "h", "k", 1});
    if (c.keys_held) cells().passage_request_key.set(PassageRequestKey{"review", "task:9:8"});
    app->settle();

    app->click(keep_editing());
    EXPECT_FALSE(cells().review_open.peek());
    EXPECT_FALSE(cells().prepared_passage.peek());
    EXPECT_FALSE(cells().preparation_checkpoint.peek());
    EXPECT_FALSE(cells().passage_request_key.peek());
    EXPECT_NE(app->dom().find_script("getElementById('chat-input')"), nullptr);
    if (c.released_id) {
      ASSERT_EQ(hs.releases.size(), 1u);
      // The release cancels a Passage still expected to be a draft. Its key is derived from the
      // held one, "task:9:8" plus ":discard", which keeps it distinct from the key used for
      // preparing.
      EXPECT_EQ(hs.releases[0], (ReleaseCall{*c.released_id, "cancel", "draft", std::nullopt,
                                             "task:9:8:discard"}));
    } else {
      EXPECT_TRUE(hs.releases.empty());
    }
    // Reviewing again starts from the Contract.
    cells().review_open.set(true);
    app->settle();
    EXPECT_EQ(preflight(), nullptr);
    EXPECT_EQ(trimmed_text(primary()), "Accept Contract & Prepare Plan");
  }
}

// Fires the event directly where other tests use click, so the handler itself has to refuse while
// a step runs, not just the disabled attribute.
TEST_F(ReviewTest, KeepEditingDoesNothingWhileAStepRuns) {
  mount();
  prepare(prepared(true, true));
  hs.task_busy.set(true);
  app->settle();
  app->fire(keep_editing(), click_event());  // as if the disabled state had not reached the page
  EXPECT_TRUE(cells().review_open.peek());
  EXPECT_TRUE(cells().prepared_passage.peek().has_value());
  EXPECT_TRUE(hs.releases.empty());
}

TEST_F(ReviewTest, DataLeavingTheEnvironmentTakesOneOfThreeForms) {
  struct Case {
    const char* name;
    std::string model;
    bool with_skills;
    std::string expected;
  };
  const std::string line = "Only output needed by the selected model, through Tarno protection";
  // An empty model name is shown as tarno/auto. Skill flows come before the model's line, except
  // for a Station-local model, where the inference note comes first and the Tarno line is absent.
  const std::vector<Case> cases{
      {"model alone", "", false, line + ": tarno/auto"},
      {"Skills then the model", "mistral/small", true,
       "Reader: local_only · s3, mail" "Tarno: " + line + ": mistral/small"},
      {"Station-local", "station-local/" + kBinding, true,
       "Station-local inference. The Contract pins the exact binding and returns only the result "
       "through this Tarno Passage; the endpoint remains private.station-local/" +
           kBinding + " · bbbbbbbbbbbbReader: local_only · s3, mail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hs = Harness{};
    hs.environments = {environment(true, true)};
    hs.model.set(c.model);
    mount();
    // A Station-local model belongs to the selected environment, so the key is set for all cases
    // even though only the last one depends on the local binding.
    cells().environment_key.set("station:st-1:chamber:ch-1");
    if (c.with_skills) cells().selected_skills.set({skill("sk-1", "Reader", {"s3", "mail"})});
    app->settle();
    EXPECT_EQ(trimmed_text(row("Data leaving the environment")), c.expected);
  }
  // Uses the dialog left mounted by the last case, so the Station-local case has to stay at the
  // end of the list.
  const auto* code = within(row("Data leaving the environment")).by_text(
      "station-local/" + kBinding + " · bbbbbbbbbbbb");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->attr("title"), kBinding);
}

TEST_F(ReviewTest, ContractRowsNameTheEnvironmentSkillsAndReviewers) {
  // A Station the user does not own and without a local model. With no key selected yet, the rows
  // below still read as cloud only.
  hs.environments = {environment(false, false)};
  mount();
  EXPECT_EQ(trimmed_text(row("Environment")), "Cloud only");
  EXPECT_EQ(trimmed_text(row("Skills")), "No Skills selected");
  EXPECT_EQ(trimmed_text(row("Capabilities")), "No Skill capabilities requested");
  EXPECT_EQ(trimmed_text(row("Approvals")), "Sensitive actions stop for an applicable Gate");

  // A key that matches no known environment must read as unavailable, not fall back to "Cloud
  // only".
  cells().environment_key.set("station:gone:chamber:gone");
  app->settle();
  EXPECT_EQ(trimmed_text(row("Environment")), "Unavailable");

  // A shared Station with a Skill that writes: the owner reviews, both decide.
  cells().environment_key.set("station:st-1:chamber:ch-1");
  cells().selected_skills.set({skill("sk-1", "Writer")});
  cells().selected_source_ids.set({"doc-1", "doc-2"});
  app->settle();
  EXPECT_EQ(trimmed_text(row("Environment")), "Lab Mac / Reports");
  EXPECT_EQ(trimmed_text(row("Skills")),
            "Writer v1.2.0Hash " + std::string(64, 'f') + "Risk: medium");
  EXPECT_EQ(trimmed_text(row("Sources")), "2 selected");
  EXPECT_EQ(trimmed_text(row("Capabilities")), "filesystem.write");
  EXPECT_EQ(trimmed_text(row("Verification")),
            "Every failure is listedThe Station owner reviews the final response and tool results");
  EXPECT_EQ(trimmed_text(row("Approvals")),
            "On a shared Station, requester and Station owner each decide their own exact Gate.");
}

TEST_F(ReviewTest, TimingLineNamesTheWindowPriorityAndMissedStart) {
  struct Case {
    std::uint64_t window_ms;
    const char* priority;
    const char* missed;
    std::string expected_tail;
  };
  // The window is given in milliseconds: 900'000 is 15 min, 3'600'000 is 1 h and 14'400'000 is 4
  // h. The last case covers unknown values: 600'000 has no label and leaves a blank, an unknown
  // priority reads as Normal, and an unknown policy as Expire.
  const std::vector<Case> cases{
      {900'000, "urgent", "wait_for_next_window",
       "Start within: 15 min · Priority: Urgent · If the start window is missed: Wait for the "
       "next exact Station window"},
      {3'600'000, "normal", "require_review",
       "Start within: 1 h · Priority: Normal · If the start window is missed: Pause for my review"},
      {14'400'000, "background", "expire",
       "Start within: 4 h · Priority: Background · If the start window is missed: Expire without "
       "acting"},
      {600'000, "other", "other",
       "Start within:  · Priority: Normal · If the start window is missed: Expire without acting"},
  };
  hs.environments = {environment(true, false)};
  mount();
  EXPECT_EQ(trimmed_text(row("Timing")), "Start after review");
  cells().environment_key.set("station:st-1:chamber:ch-1");
  cells().schedule_later.set(true);
  cells().schedule_local_text.set("2027-01-15T09:00");
  cells().schedule_time_zone.set("Europe/Paris");
  // All cases share one mounted app, so each one sets all three cells and nothing carries over
  // from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_ms);
    cells().start_window_ms.set(c.window_ms);
    cells().schedule_priority.set(c.priority);
    cells().missed_start_policy.set(c.missed);
    app->settle();
    // The availability policy's hash is shorter than 12 characters: shown whole.
    EXPECT_EQ(trimmed_text(row("Timing")),
              "2027-01-15T09:00 (Europe/Paris)" + c.expected_tail + "Environment v7 · abc");
  }
}

TEST_F(ReviewTest, PreflightShowsCeilingsBlockersWarningsAndThePlan) {
  mount();
  cells().limit_cost_units.set("1.5");
  app->settle();
  auto result = prepared(false, true);
  result.simulation.token_ceiling = 40000;
  // Missing flags and missing gates end up in one "Must be resolved" list, flags first, while
  // warnings get a list of their own.
  result.simulation.missing_flags = {"scheduled_passages"};
  result.simulation.missing_gates = {"gate.write"};
  result.simulation.warnings = {"Network egress is logged"};
  prepare(result);
  ASSERT_NE(preflight(), nullptr);
  const auto values = find_all_by_tag(*preflight(), "dd");
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(trimmed_text(values[0]), "15 minutes");
  EXPECT_EQ(trimmed_text(values[1]), "20");
  EXPECT_EQ(trimmed_text(values[2]), "40000");
  // Reads "Not set" although the composer holds a cost limit of 1.5; the action and token values
  // beside it match the ceilings in the prepared result.
  EXPECT_EQ(trimmed_text(values[3]), "Not set");
  EXPECT_EQ(trimmed_text(values[4]), "3");
  const auto blocked = find_all_by_class(*preflight(), "chat-task-policy-list");
  ASSERT_EQ(blocked.size(), 2u);
  EXPECT_EQ(trimmed_text(blocked[0]), "Must be resolvedscheduled_passagesgate.write");
  EXPECT_EQ(trimmed_text(blocked[1]), "WarningsNetwork egress is logged");
  EXPECT_EQ(trimmed_text(find_all_by_class(*preflight(), "chat-task-preflight-acceptance").at(0)),
            "Acceptance statementEvery failure is listedThe requester reviews the final response "
            "and tool results");
  // The visible text is the first 12 of the hash's 16 characters, and the title carries all of
  // them.
  const auto* hash = within(preflight()).by_text("0123456789ab");
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->attr("title"), "0123456789abcdef");
  EXPECT_EQ(trimmed_text(find_all_by_class(*preflight(), "chat-task-plan-route").at(0)),
            "Planned by: mistral/mistral-small-latest · mistral");
  EXPECT_EQ(find_all_by_tag(*preflight(), "li").size(), 4u);  // 2 blockers, 1 warning, 1 step
}

TEST_F(ReviewTest, ShowsTheTaskErrorAndTheLanguageOfTheComposer) {
  // Set before mounting, since the language is a plain field that the host copies into the view
  // when it renders.
  hs.lang = i18n::Lang::Fr;
  mount();
  cells().task_error.set("Task policy changed.");
  app->settle();
  const auto* alert = app->by_role("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->has_class("chat-task-start-error"));
  // Looked up by its French label, because the keep_editing() helper searches for the English one.
  EXPECT_NE(within(dialog()).by_role("button", "Continuer à modifier"), nullptr);
  prepare(prepared(true, true));
  EXPECT_EQ(trimmed_text(primary()), "Démarrer le Passage");
}

TEST(TaskReviewCopy, CentralLabelsInEveryLanguage) {
  // Indexed by the language's ordinal, so the rows must follow that order, and a new language
  // needs a row here or the lookup runs past the end.
  const std::vector<std::pair<std::string_view, std::string_view>> expected{
      {"Start Passage", "Keep Editing"},
      {"Démarrer le Passage", "Continuer à modifier"},
      {"Passage starten", "Weiter bearbeiten"},
      {"Iniciar Pasaje", "Seguir editando"},
      {"Avvia Passaggio", "Continua a modificare"},
      {"Uruchom Przejście", "Kontynuuj edycję"},
      {"Doorvaart starten", "Verder bewerken"},
  };
  for (const auto lang : i18n::all_langs) {
    const auto& copy = i18n::copy_for(lang, task_review_copy::TABLE);
    EXPECT_EQ(copy.start, expected[i18n::ordinal(lang)].first);
    EXPECT_EQ(copy.keep_editing, expected[i18n::ordinal(lang)].second);
  }
}

TEST(PlanStepItem, ReadsEachMemberWithItsFallback) {
  struct Case {
    const char* step;
    const char* expected;
  };
  // The title falls back from the tool to the kind and then to "step". A sequence that is
  // fractional or too large for a signed 64-bit integer becomes 0, while -4 is kept. A risk that
  // is not text reads as low, and -1 attempts become 1, but 0 attempts stay 0.
  const std::vector<Case> cases{
      {R"({"seq": 3, "input": {"tool": "fs.read"}, "kind": "read", "capability":
          "filesystem.read", "risk": "medium", "max_attempts": 2})",
       "3fs.readfilesystem.readRisk: mediumAttempts: 2"},
      {R"({"seq": 3, "input": {}, "kind": "read"})", "3readRisk: lowAttempts: 1"},
      {R"({"seq": 2.5, "risk": 4, "max_attempts": -1, "capability": 7})",
       "0stepRisk: lowAttempts: 1"},
      {R"({"seq": 18446744073709551615, "max_attempts": 0})", "0stepRisk: lowAttempts: 0"},
      {R"({"seq": -4})", "-4stepRisk: lowAttempts: 1"},
      {R"("not an object")", "0stepRisk: lowAttempts: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const json::Value step(nlohmann::json::parse(c.step));
    TestApp app(h("ol").child(plan_step_item(i18n::Lang::En, step)));
    EXPECT_EQ(trimmed_text(find_all_by_tag(app.dom().body(), "li").at(0)), c.expected);
  }
  // A plan with no steps, with steps that are not an array, or that is null gives an empty list
  // instead of an error.
  for (const char* plan : {R"({})", R"({"steps": {"seq": 1}})", "null"})
    EXPECT_TRUE(plan_step_items(i18n::Lang::En, json::Value(nlohmann::json::parse(plan))).empty());
}

TEST(SkillEgressRow, NamesTheFlowAndItsDestinations) {
  // The separator and destinations appear only when there are destinations, so an empty list
  // leaves no trailing dot. The temporary vector lives for the whole loop, which keeps the bound
  // references valid.
  for (const auto& [destinations, expected] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "Reader: local_only"}, {{"s3", "mail"}, "Reader: local_only · s3, mail"}}) {
    TestApp app(h("ul").child(SkillEgressRow(skill("sk-1", "Reader", destinations))));
    const auto* item = find_all_by_tag(app.dom().body(), "li").at(0);
    EXPECT_EQ(trimmed_text(item), expected);
    EXPECT_EQ(trimmed_text(find_all_by_tag(*item, "strong").at(0)), "Reader:");
  }
}

}  // namespace task_review_test
}  // namespace tarno::ui::chat
