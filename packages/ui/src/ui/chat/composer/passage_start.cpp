/*
 * Takes a confirmed click through local checks, then through a chain of service calls whose
 * callbacks share one heap-held StartRun. start_prepared_passage turns away stale or incomplete
 * state, freezes the inputs into a StartRequest and sets task_busy; run_passage_start simulates
 * the policy and passes an eligible answer on to either the schedule or the start call. Both
 * branches meet in finish_with, so the chain ends in fail or succeed, and each of these releases
 * task_busy.
 */
#include "ui/chat/composer/passage_start.hpp"

#include <memory>
#include <utility>

#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/composer/input_scripts.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/composer/task_review_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::ui::chat {

namespace {

// What the start task needs of the composer once the click is over.
struct StartRun {
  // A plain pointer, so the scope must outlive the callbacks that use it.
  reactive::Scope* cx;
  TaskCalls calls;
  StartRequest request;
  ComposerProps props;
  ComposerCells cells;
  i18n::Lang lang;

  // Leaves the form and the prepared Passage as they are, so the user can confirm again.
  void fail(std::string text) {
    cells.task_error.set(std::move(text));
    props.task_busy.set(false);
  }

  // The turn is built from the request's own copy of the outcome, because the message cell may
  // have changed since the click.
  void succeed() {
    realtime::append_turn(props.turns, realtime::ChatTurn::user(request.intended_outcome));
    props.passage_id.set(request.passage_id);
    props.has_passage.set(true);
    reset_task_form(cells);
    reactive::run_script(*cx, after_send_script(true));
    props.task_busy.set(false);
  }
};
using StartRunPtr = std::shared_ptr<StartRun>;

template <class T>
void finish_with(const StartRunPtr& run, reactive::Future<api::CallResult<T>> call) {
  reactive::spawn(*run->cx, std::move(call), [run](api::CallResult<T> answer) {
    if (!answer) return run->fail(error_text(answer.error()));
    run->succeed();
  });
}

}  // namespace

void run_passage_start(reactive::Scope& cx, const TaskCalls& calls, StartRequest request,
                       const ComposerView& view) {
  auto run = std::make_shared<StartRun>(
      StartRun{&cx, calls, std::move(request), view.props, view.cells, view.lang});
  const auto& q = run->request;
  reactive::spawn(
      cx, calls.simulate_plan(q.passage_id, q.contract_hash),
      [run](api::CallResult<api::PassagePolicySimulationView> answer) {
        if (!answer) return run->fail(error_text(answer.error()));
        // Eligibility seen during preparation may have changed, so an answer without an error is
        // not enough.
        if (!answer->eligible)
          return run->fail(
              std::string(i18n::copy_for(run->lang, task_review_copy::TABLE).policy_changed));
        const auto& q = run->request;
        // The suffixes keep the two operations apart: passage_key "task:c1:1000:5" gives
        // "task:c1:1000:5:schedule" or "task:c1:1000:5:start", and a retry gives the same key
        // again.
        if (q.schedule)
          return finish_with(run, run->calls.create_schedule(
                                      q.passage_id, api::CreatePassageScheduleInput{
                                                        q.contract_revision, q.contract_hash,
                                                        q.passage_key + ":schedule"}));
        finish_with(run, run->calls.passage_action(q.passage_id, "start", std::nullopt,
                                                   std::nullopt, q.passage_key + ":start"));
      });
}

void start_prepared_passage(reactive::Scope& cx, const ComposerView& view, const TaskCalls& calls) {
  const auto& c = view.cells;
  if (view.composer_disabled || view.props.task_busy.peek()) return;
  const std::string outcome(json::trim_unicode_white_space(c.message_text.peek()));
  if (outcome.empty()) return;
  if (!view.tasks_available) {
    c.task_error.set(
        std::string(i18n::copy_for(view.lang, availability::TABLE)[availability::tasks_off_text]));
    return;
  }
  const TaskConditions conditions = task_conditions(view);
  if (!conditions.limits) {
    c.show_limit_errors.set(true);
    c.task_error.set(std::string(limit_message(view.lang, conditions.limits.error())));
    return;
  }
  const auto& prepared = c.prepared_passage.peek();
  // Presence is tested first because the other tests dereference it. A differing review key means
  // the inputs changed after preparation, so the old plan is not started.
  if (!prepared || prepared->review_key != current_review_key(view, conditions) ||
      !prepared->simulation.eligible || !prepared->plan) {
    c.task_error.set(
        std::string(i18n::copy_for(view.lang, task_review_copy::TABLE).prepare_eligible_plan));
    return;
  }
  // Filled by position with several strings in a row, so the order must follow StartRequest; a
  // swap would still compile.
  StartRequest request{prepared->passage_id,
                       prepared->contract_hash,
                       prepared->passage_key,
                       prepared->contract_revision,
                       outcome,
                       c.schedule_later.peek()};
  // Set only after the last early return, because those returns do not clear it.
  view.props.task_busy.set(true);
  c.task_error.set(std::nullopt);
  run_passage_start(cx, calls, std::move(request), view);
}

}  // namespace tarno::ui::chat
