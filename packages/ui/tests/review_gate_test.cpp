// The composer's primary action on a view built by hand: what stops it, what
// goes to the chat send, and each refusal of a Task in the gate's order.

#include "ui/chat/composer/review_gate.hpp"

#include <gtest/gtest.h>

#include "fake_session.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/composer/composer_state.hpp"

namespace tarno::ui::chat {
namespace review_gate_test {

using namespace tarno::reactive;
using testing::flag;

// A fixed clock in milliseconds, so that start times can be written as exact distances from it.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::string_view kTasksOff =
    "Your organisation has not enabled durable Tasks yet. Chat remains available.";
// The refusals are compared word for word, so a change of wording in the gate has to be made here
// too.
constexpr std::string_view kDuration = "Enter a duration from 1 to 10080 minutes.";
constexpr std::string_view kLocalModel =
    "This local model belongs to another Station or Chamber. Choose an available model before "
    "review.";
constexpr std::string_view kExactTime = "Choose a future local time that occurs exactly once.";
constexpr std::string_view kNoPolicy =
    "This Station has no active, attested availability policy for scheduling.";
constexpr std::string_view kCompatible =
    "Choose a compatible Station and Chamber before reviewing this Task.";

// Carries the address the cells are written to. Equality compares the pointer, not the cells
// behind it.
struct CellsProps {
  ComposerCells* out;
  bool operator==(const CellsProps&) const = default;
};

// use_composer_cells needs a Scope, so the cells are made inside a mounted component and handed
// out through the pointer while it renders.
Node cells_host(Scope& cx, const CellsProps& p) {
  *p.out = use_composer_cells(cx);
  return h("div");
}

// The ids st1 and ch1 are the ones in the key "station:st1:chamber:ch1" that the tests select.
// With `availability` false the Station has no active policy, which the scheduling rows depend on.
api::EligibleEnvironmentView station_environment(bool availability) {
  api::EligibleEnvironmentView e;
  e.station.id = "st1";
  e.station.name = "Workshop";
  e.chamber.id = "ch1";
  e.chamber.name = "Reports";
  if (availability) e.station.active_availability = api::ActiveAvailabilityBindingView{};
  return e;
}

// The Skill is compatible with the one environment named here and lists no other.
api::SelectableSkillView skill_for(std::string environment) {
  api::SelectableSkillView s;
  s.skill_id = "sk1";
  s.version_id = "v1";
  api::SkillEnvironmentCompatibilityView on;
  on.environment_id = std::move(environment);
  on.compatible = true;
  s.environments.push_back(std::move(on));
  return s;
}

class ReviewGateTest : public ::testing::Test {
 public:
  // A fresh view and cells each time, for a table's next row: nothing one row sets (such as
  // a read-only conversation) may stop the gate in the rows after it.
  void SetUp() override {
    // The view still holds the previous row's cells and signals, so it is emptied before the app
    // they came from is replaced.
    view = ComposerView{};
    app = std::make_unique<TestApp>();
    app->mount(component(cells_host, CellsProps{&cells}));
    view.props.turns = realtime::TurnsSignal(realtime::TurnList{});
    view.props.busy = Signal<bool>(false);
    view.props.task_busy = Signal<bool>(false);
    view.props.selected_model = Signal<std::string>(std::string());
    view.props.environments = {station_environment(false)};
    // Must follow the mount, which fills `cells`. Tests then set values through `cells` while the
    // gate reads `view.cells`, so both copies have to refer to the same signals.
    view.cells = cells;
    view.now_ms = kNow;
    view.flags = {flag("passages"), flag("scheduled_passages")};
    view.flags_loaded = true;
    view.tasks_available = true;
    view.scheduling_available = true;
    cells.intent.set(ChatIntent::Task);
    cells.message_text.set("Summarise the reports");
    cells.acceptance_statement.set("A summary of every report is in the chat.");
    // A leftover message lets a test tell three outcomes apart: left alone, cleared, or replaced
    // by a new refusal.
    cells.task_error.set("an older refusal");
  }
  void run() {
    review_gate(view, [this](ChatIntent intent) { sent.push_back(intent); });
  }

  // Declared before `cells` and `view`, so it is destroyed after them.
  std::unique_ptr<TestApp> app;
  ComposerCells cells;
  ComposerView view;
  std::vector<ChatIntent> sent;
};

// Both intents are tried against each lock. The old error must survive, which shows that the gate
// returned before it touched any state and did not refuse with a message.
TEST_F(ReviewGateTest, NothingHappensWhileLockedOrBlank) {
  const std::vector<std::pair<std::string, std::function<void(ReviewGateTest&)>>> cases{
      {"read-only", [](ReviewGateTest& t) { t.view.props.read_only = true; }},
      {"reply awaited", [](ReviewGateTest& t) { t.view.props.busy.set(true); }},
      {"Task step running", [](ReviewGateTest& t) { t.view.props.task_busy.set(true); }},
      {"blank", [](ReviewGateTest& t) { t.cells.message_text.set(" \n\u3000"); }},
  };
  for (const auto& [name, arrange] : cases) {
    for (const auto intent : {ChatIntent::Chat, ChatIntent::Task}) {
      SCOPED_TRACE(name);
      // Runs before `arrange`, because it builds new signals and would discard what the row had
      // set. It does not empty `sent`, hence the clear below.
      SetUp();
      arrange(*this);
      cells.intent.set(intent);
      sent.clear();
      run();
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(cells.task_error.peek(), std::optional<std::string>("an older refusal"));
      EXPECT_FALSE(cells.review_open.peek());
    }
  }
}

// `tasks_available` may only stop a Task: the same view with the Task intent is refused in the
// table below.
TEST_F(ReviewGateTest, TheChatIntentSendsAChatMessageEvenWithTasksOff) {
  cells.intent.set(ChatIntent::Chat);
  view.tasks_available = false;
  run();
  EXPECT_EQ(sent, std::vector{ChatIntent::Chat});
  EXPECT_FALSE(cells.review_open.peek());
}

// The environment key is left as mounted, which stands for the cloud here, so neither a Station
// policy nor a Skill's compatibility comes into play.
TEST_F(ReviewGateTest, ACloudTaskWithoutSkillsOpensTheReviewAndClearsTheError) {
  run();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(cells.review_open.peek());
  EXPECT_EQ(cells.task_error.peek(), std::nullopt);
  EXPECT_FALSE(cells.show_limit_errors.peek());
}

TEST_F(ReviewGateTest, EachRefusalIsOneMessageAndTheReviewStaysClosed) {
  struct Case {
    std::string name;
    std::function<void(ReviewGateTest&)> arrange;
    std::string_view message;
    // True only where the limits themselves are refused, since that row also has to turn on the
    // errors at the limit fields.
    bool limits = false;
  };
  const auto station = [](ReviewGateTest& t) {
    t.cells.environment_key.set("station:st1:chamber:ch1");
  };
  const std::vector<Case> cases{
      {"Tasks off, limits bad too",
       [](ReviewGateTest& t) {
         // Two things are wrong at once. Only the Tasks message may appear and the limit errors
         // stay off, so availability is checked before the limits.
         t.view.tasks_available = false;
         t.cells.limit_duration_minutes.set("0");
       },
       kTasksOff},
      {"duration 0", [](ReviewGateTest& t) { t.cells.limit_duration_minutes.set("0"); }, kDuration,
       true},
      {"local model of no environment",
       [](ReviewGateTest& t) { t.view.props.selected_model.set("station-local/abcdef012345"); },
       kLocalModel},
      {"scheduled in the cloud without a time",
       [](ReviewGateTest& t) { t.cells.schedule_later.set(true); }, kExactTime},
      {"scheduled on a Station without a policy",
       [station](ReviewGateTest& t) {
         // SetUp's Station has no policy, and no start time is set either. The missing policy is
         // what gets reported, so it is checked ahead of the time.
         station(t);
         t.cells.schedule_later.set(true);
       },
       kNoPolicy},
      {"scheduled 30 seconds ahead",
       [](ReviewGateTest& t) {
         t.cells.schedule_later.set(true);
         // Exactly 30 seconds ahead is still too soon, although it lies in the future. The passing
         // test below uses 31 seconds.
         t.cells.not_before_ms.set(kNow + 30'000);
       },
       kExactTime},
      {"a Skill in the cloud",
       [](ReviewGateTest& t) {
         // The Skill fits only the Station, while the selected environment is still the cloud.
         t.cells.selected_skills.set({skill_for("station:st1:chamber:ch1")});
       },
       kCompatible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*this);
    run();
    EXPECT_EQ(cells.task_error.peek(), std::optional<std::string>(std::string(c.message)));
    EXPECT_EQ(cells.show_limit_errors.peek(), c.limits);
    EXPECT_FALSE(cells.review_open.peek());
    EXPECT_TRUE(sent.empty());
  }
}

// The counterpart of the refusals: the Station now has a policy, the Skill names that same Station
// and Chamber, and the start is 31 seconds ahead. Without any one of these the gate would have a
// reason to refuse.
TEST_F(ReviewGateTest, ASkillOnItsOwnStationAndAStartInRangePass) {
  cells.environment_key.set("station:st1:chamber:ch1");
  view.props.environments = {station_environment(true)};
  cells.selected_skills.set({skill_for("station:st1:chamber:ch1")});
  cells.schedule_later.set(true);
  cells.not_before_ms.set(kNow + 31'000);
  run();
  EXPECT_EQ(cells.task_error.peek(), std::nullopt);
  EXPECT_TRUE(cells.review_open.peek());
}

}  // namespace review_gate_test
}  // namespace tarno::ui::chat
