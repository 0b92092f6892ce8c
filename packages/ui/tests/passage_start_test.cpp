// Starting or scheduling a prepared Task against a scripted service: the
// re-simulation, the keys, what a success changes and what a failure leaves.

#include "ui/chat/composer/passage_start.hpp"

#include <gtest/gtest.h>

#include "task_step_fakes.hpp"
#include "ui/chat/composer/passage_preparation.hpp"

namespace tarno::ui::chat {
namespace passage_start_test {

// Drives preparing and then starting a Passage against a scripted service that logs its calls as
// strings. A test sets its inputs, calls prepared() and then confirm(); the order matters, because
// a start is refused once the inputs differ from the prepared ones. The path that succeeds is a
// second simulation, then a single start or schedule call whose key extends the prepared one, then
// a reset of the form. The remaining tests break that path at one point and check the log, the
// error and which cells keep their values.
struct Start : testing::TaskFixture {
  std::string key;

  // Prepares the current inputs against the scripted service.
  void prepared() {
    prepare_passage(*harness.scope, view, service.calls());
    app->settle();
    // ASSERT_TRUE only leaves this helper, so after a failed preparation the calling test still
    // runs on, with an empty key.
    ASSERT_TRUE(cells().prepared_passage.peek());
    key = cells().prepared_passage.peek()->passage_key;
    cells().review_open.set(true);
    // Preparing logs calls too; clearing them here lets the tests compare the log with exactly
    // what confirm() sends.
    service.log.clear();
  }
  void confirm() {
    start_prepared_passage(*harness.scope, view, service.calls());
    app->settle();
  }
  std::size_t scripts_with(std::string_view fragment) {
    std::size_t n = 0;
    for (const auto& s : app->dom().scripts())
      if (s.script.find(fragment) != std::string::npos) ++n;
    return n;
  }
  // Has to run before prepared(), so that the plan is made for the station and the later time. The
  // start time is 600'000 ms, ten minutes, after the view's clock.
  void schedule_on_station() {
    view.props.environments = {testing::station_environment("st-1", "ch-1", true)};
    cells().environment_key.set("station:st-1:chamber:ch-1");
    cells().schedule_later.set(true);
    cells().not_before_ms.set(view.now_ms + 600'000);
  }
};

TEST_F(Start, StartsAfterASecondSimulationAndResetsTheForm) {
  cells().selected_source_ids.set({"doc-1"});
  cells().limit_actions.set("30");
  prepared();
  confirm();
  // Comparing the whole log proves the order as well: the simulation comes first and nothing else
  // is sent.
  EXPECT_EQ(service.log, (std::vector<std::string>{
                             "simulate p-1 HASH-7",
                             "action p-1 start null null " + key + ":start",
                         }));
  // The Task joins the transcript and the Passage details open on it.
  const auto& turns = view.props.turns.peek();
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].peek()->role, realtime::TurnRole::User);
  // The composer holds this text with two spaces at either end, so the turn shows that it was
  // trimmed.
  EXPECT_EQ(turns[0].peek()->text, "Tidy the release notes");
  EXPECT_EQ(view.props.passage_id.peek(), "p-1");
  EXPECT_TRUE(view.props.has_passage.peek());
  // The form is back to its first values; the choices stay.
  EXPECT_EQ(cells().message_text.peek(), "");
  // The test had set 30, so 20 can only come from the reset.
  EXPECT_EQ(cells().limit_actions.peek(), "20");
  EXPECT_EQ(cells().acceptance_statement.peek(), "");
  EXPECT_FALSE(cells().prepared_passage.peek());
  EXPECT_FALSE(cells().passage_request_key.peek());
  EXPECT_FALSE(cells().preparation_checkpoint.peek());
  EXPECT_FALSE(cells().review_open.peek());
  EXPECT_EQ(cells().selected_source_ids.peek(), (std::vector<std::string>{"doc-1"}));
  EXPECT_FALSE(busy());
  EXPECT_FALSE(error());
  EXPECT_EQ(scripts_with("tarnoAutopin"), 1u);
  EXPECT_EQ(scripts_with("chat-input"), 1u);
}

TEST_F(Start, SchedulesWithTheScheduleKeyInsteadOfStarting) {
  schedule_on_station();
  prepared();
  confirm();
  EXPECT_EQ(service.log, (std::vector<std::string>{
                             "simulate p-1 HASH-7",
                             "schedule p-1 7 HASH-7 " + key + ":schedule",
                         }));
  EXPECT_EQ(view.props.passage_id.peek(), "p-1");
  EXPECT_FALSE(cells().schedule_later.peek());
  EXPECT_FALSE(cells().not_before_ms.peek());
  // The environment is a choice like the selected sources, so it outlives the reset that clears
  // the schedule.
  EXPECT_EQ(cells().environment_key.peek(), "station:st-1:chamber:ch-1");
}

TEST_F(Start, AnIneligibleSecondSimulationSendsNoStart) {
  service.eligible_again = false;
  prepared();
  confirm();
  EXPECT_EQ(service.log, (std::vector<std::string>{"simulate p-1 HASH-7"}));
  EXPECT_EQ(error(), "Task policy changed. Review the updated preflight before starting.");
  EXPECT_TRUE(cells().prepared_passage.peek());
  EXPECT_TRUE(view.props.turns.peek().empty());
  EXPECT_FALSE(busy());
}

TEST_F(Start, AFailedStartKeepsTheDialogAndTheRetrySendsTheSameKey) {
  prepared();
  // Set after prepared(), so that only the start is refused. The refused call is still logged, at
  // index 1 behind its simulation.
  service.failing = {"action p-1 start"};
  confirm();
  EXPECT_EQ(error(), "refused: action p-1 start");
  EXPECT_TRUE(cells().review_open.peek());
  EXPECT_TRUE(cells().prepared_passage.peek());
  EXPECT_EQ(cells().message_text.peek(), "  Tidy the release notes  ");
  EXPECT_FALSE(view.props.has_passage.peek());
  EXPECT_FALSE(busy());

  service.failing.clear();
  confirm();
  EXPECT_EQ(service.log.back(), "action p-1 start null null " + key + ":start");
  // A retry with the same key lets the service recognise it as the same start rather than a second
  // one.
  EXPECT_EQ(service.log.at(1), service.log.back());
  EXPECT_FALSE(error());
}

TEST_F(Start, ASecondConfirmationWhileBusySendsNothing) {
  prepared();
  service.hold = true;
  confirm();
  EXPECT_TRUE(busy());
  confirm();
  // The one entry is the simulation of the first confirmation, still held back unanswered.
  EXPECT_EQ(service.log.size(), 1u);
  // Two releases are needed: the first answers the simulation, which lets the start go out, and
  // the second answers that start.
  service.release();
  app->settle();
  service.release();
  app->settle();
  EXPECT_EQ(service.log.size(), 2u);
  EXPECT_FALSE(busy());
}

TEST_F(Start, RefusesWithoutAPreparedPassageForTheCurrentInputs) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases{
      {"the acceptance statement edited",
       [&] { cells().acceptance_statement.set("Notes are tidy."); }},
      {"nothing prepared", [&] { cells().prepared_passage.set(std::nullopt); }},
      {"no plan",
       [&] {
         // Works on a copy, because peek() gives no way to change the stored value; set() puts the
         // copy without a plan back.
         auto p = *cells().prepared_passage.peek();
         p.plan.reset();
         cells().prepared_passage.set(p);
       }},
  };
  for (const auto& c : cases) {
    // The first case edits the statement, so every round restores it before preparing.
    cells().acceptance_statement.set("Notes are tidy");
    prepared();
    c.change();
    confirm();
    EXPECT_TRUE(service.log.empty()) << c.what;
    EXPECT_EQ(error(), "Prepare and review an eligible plan before starting this Passage.")
        << c.what;
    EXPECT_FALSE(busy());
    // Clears what the round prepared, so that the next one prepares from nothing.
    cells().prepared_passage.set(std::nullopt);
    cells().passage_request_key.set(std::nullopt);
    cells().preparation_checkpoint.set(std::nullopt);
  }
}

TEST_F(Start, ChecksTasksAndLimitsFirst) {
  prepared();
  cells().limit_duration_minutes.set("0");
  confirm();
  EXPECT_EQ(error(), "Enter a duration from 1 to 10080 minutes.");
  EXPECT_TRUE(cells().show_limit_errors.peek());
  // The duration is still 0 here, so getting this message shows that the check for Tasks comes
  // before the one for limits.
  view.tasks_available = false;
  confirm();
  EXPECT_EQ(error(),
            "Your organisation has not enabled durable Tasks yet. Chat remains available.");
  // A blank message ends the attempt silently, even with Tasks off and a bad limit. The old error
  // is cleared first, or its absence afterwards would prove nothing.
  cells().message_text.set("   ");
  cells().task_error.set(std::nullopt);
  confirm();
  EXPECT_FALSE(error());
  EXPECT_TRUE(service.log.empty());
}

}  // namespace passage_start_test
}  // namespace tarno::ui::chat
