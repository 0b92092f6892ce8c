/*
 * Prepares a Task for review, from the composer's cells to a simulated and, if eligible, planned
 * Passage. The form is first checked and assembled into a contract draft with a review key that
 * stands for its inputs. A chain of asynchronous calls then creates the Passage, drafts and
 * accepts the contract, simulates it and asks for the plan, each answer starting the next call.
 * The review key decides whether a retry reuses the earlier creation key and skips the steps
 * already accepted. The chain ends by writing either the prepared Passage or an error into the
 * cells and clearing `task_busy`.
 */
#include "ui/chat/composer/passage_preparation.hpp"

#include <fmt/format.h>

#include <limits>
#include <memory>
#include <utility>

#include "json/value_tree.hpp"
#include "json/white_space.hpp"
#include "json/write.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/composer/task_check_copy.hpp"
#include "ui/chat/composer/task_step_copy.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {

namespace {

// Largest start window that still fits a signed 64-bit integer.
constexpr auto kMaxI64AsU64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Gives a fault found in an answer the same error type as a failed call, so both reach the user by
// one path.
api::ServiceCallError local_failure(std::string_view message) {
  return api::ServiceCallError::server(std::string(message), 0);
}

// A non-negative JSON integer below 2^32.
std::optional<std::uint32_t> revision_of(const nlohmann::json& contract) {
  if (!contract.is_object()) return std::nullopt;
  const auto it = contract.find("revision");
  if (it == contract.end()) return std::nullopt;
  std::uint64_t n = 0;
  // Tested first because is_number_integer is also true for unsigned values, and reading a large
  // one as int64 would change it.
  if (it->is_number_unsigned()) {
    n = it->get<std::uint64_t>();
  } else if (it->is_number_integer()) {
    const auto signed_n = it->get<std::int64_t>();
    if (signed_n < 0) return std::nullopt;
    n = static_cast<std::uint64_t>(signed_n);
  } else {
    return std::nullopt;
  }
  // Without this check the cast would wrap: 4294967296 would become revision 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// A missing or non-string hash gives none, which ends the preparation before anything is accepted.
std::optional<std::string> contract_hash(const nlohmann::json& contract) {
  if (!contract.is_object()) return std::nullopt;
  const auto it = contract.find("contract_hash");
  if (it == contract.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One preparation in flight: what it was asked and what it has learnt.
struct Run {
  // Not owned: the scope has to outlive the chain, because each step spawns its call in it.
  reactive::Scope* cx;
  TaskCalls calls;
  PreparationRequest request;
  reactive::Signal<std::optional<PassagePreparationCheckpoint>> checkpoint;
  std::function<void(PreparationResult)> done;
  // Filled in step by step and moved out on success, so nothing may read it after `done` has been
  // called.
  PreparedPassage result;

  // Ends the chain. Callers return right after it, so `done` is not called a second time with a
  // result.
  void fail(api::ServiceCallError error) { done(std::unexpected(std::move(error))); }
};
using RunPtr = std::shared_ptr<Run>;

// The last step, reached only for an eligible simulation; this is what keeps `plan` present
// exactly when the Passage is eligible.
void plan(const RunPtr& run) {
  auto& r = run->result;
  reactive::spawn(*run->cx,
                  run->calls.generate_plan(r.passage_id, r.contract_hash, r.passage_key + ":plan"),
                  [run](api::CallResult<api::PassagePlanView> answer) {
                    if (!answer) return run->fail(std::move(answer.error()));
                    run->result.plan = std::move(*answer);
                    run->done(std::move(run->result));
                  });
}

// An ineligible Passage is not a failure: it finishes as a result without a plan, so the
// simulation can still be shown.
void simulate(const RunPtr& run) {
  auto& r = run->result;
  reactive::spawn(*run->cx, run->calls.simulate_plan(r.passage_id, r.contract_hash),
                  [run](api::CallResult<api::PassagePolicySimulationView> answer) {
                    if (!answer) return run->fail(std::move(answer.error()));
                    run->result.simulation = std::move(*answer);
                    if (run->result.simulation.eligible) return plan(run);
                    run->done(std::move(run->result));
                  });
}

// The step key is derived from the Passage key, so a retry that keeps "task:c1:1000:5" sends
// "task:c1:1000:5:accept" again.
void accept(const RunPtr& run) {
  auto& r = run->result;
  reactive::spawn(*run->cx,
                  run->calls.passage_action(r.passage_id, "accept", std::nullopt,
                                            r.contract_revision, r.passage_key + ":accept"),
                  [run](api::CallResult<api::PassageView> answer) {
                    if (!answer) return run->fail(std::move(answer.error()));
                    const auto& r = run->result;
                    // Stored before the simulation starts, so a failure there or in the plan
                    // leaves it behind for the next attempt. A failure in an earlier step stores
                    // nothing, and the retry begins with creation again.
                    run->checkpoint.set(PassagePreparationCheckpoint{
                        r.passage_id, r.contract_hash, r.review_key, r.contract_revision});
                    simulate(run);
                  });
}

// Revision and hash are both read before either is stored. The acceptance names the revision,
// while the simulation and the plan name the hash, so the chain cannot go on without them.
void draft(const RunPtr& run) {
  reactive::spawn(*run->cx, run->calls.draft_contract(run->result.passage_id, run->request.draft),
                  [run](api::CallResult<api::PassageContractView> answer) {
                    if (!answer) return run->fail(std::move(answer.error()));
                    const auto& contract = answer->contract.tree();
                    const auto revision = revision_of(contract);
                    if (!revision) return run->fail(local_failure(kRevisionMissing));
                    auto hash = contract_hash(contract);
                    if (!hash) return run->fail(local_failure(kHashMissing));
                    run->result.contract_revision = *revision;
                    run->result.contract_hash = std::move(*hash);
                    accept(run);
                  });
}

// The id in the answer addresses the Passage in the calls that follow; the key sent here is the
// one prepare_passage keeps for retries.
void create(const RunPtr& run) {
  const auto& q = run->request;
  reactive::spawn(*run->cx,
                  run->calls.create_passage(api::NewPassageView{q.conversation_id, q.passage_key}),
                  [run](api::CallResult<api::PassageView> answer) {
                    if (!answer) return run->fail(std::move(answer.error()));
                    run->result.passage_id = answer->id;
                    draft(run);
                  });
}

}  // namespace

// The last part is the outcome's length in bytes: "Hello" in conversation c1 at 1000 ms gives
// "task:c1:1000:5". The time makes a later call give another key, so a retry has to reuse the
// stored one and not build it anew.
std::string make_passage_key(std::string_view conversation_id, std::int64_t now_ms,
                             std::string_view intended_outcome) {
  return fmt::format("task:{}:{}:{}", conversation_id, now_ms, intended_outcome.size());
}

// The checks run in order and the first one that fails decides the message. The error is itself
// optional: an empty one means there is nothing to tell the user.
std::expected<ContractAssembly, std::optional<TaskRefusal>> assemble_task_contract(
    const ComposerView& view) {
  const auto& c = view.cells;
  const auto& checks = i18n::copy_for(view.lang, task_check_copy::TABLE);
  const auto& steps = i18n::copy_for(view.lang, task_step_copy::TABLE);
  auto refuse = [](std::string_view message, bool limits = false) {
    return std::unexpected(std::optional<TaskRefusal>(TaskRefusal{std::string(message), limits}));
  };

  const std::string outcome(json::trim_unicode_white_space(c.message_text.peek()));
  // A blank message is refused silently, unlike the cases below.
  if (outcome.empty()) return std::unexpected(std::optional<TaskRefusal>());
  if (!view.tasks_available)
    return refuse(i18n::copy_for(view.lang, availability::TABLE)[availability::tasks_off_text]);
  const TaskConditions conditions = task_conditions(view);
  if (!conditions.timing_ready)
    return refuse(conditions.environment_schedulable ? checks.choose_exact_time
                                                     : checks.no_availability_policy);
  // The flag makes prepare_passage also show the errors at the limit fields. Returning here is
  // what allows `conditions.limits` to be dereferenced further down.
  if (!conditions.limits) return refuse(limit_message(view.lang, conditions.limits.error()), true);

  const auto* environment = conditions.environment;
  const std::vector<api::SelectableSkillView> skills = c.selected_skills.peek();
  if (!selection_supports_environment(skills, c.environment_key.peek()))
    return refuse(checks.choose_compatible_environment);
  // The same converted model goes into the policy, the capabilities and the egress, which keeps
  // the three in agreement.
  const std::string model = contract_model(view.props.selected_model.peek());
  if (!conditions.local_model_ok) return refuse(checks.local_model_elsewhere);

  TaskContractDraft draft;
  draft.environment = contract_environment(environment);
  draft.approval_rules = contract_approval_rules(skills, environment);
  draft.model_policy = model;
  draft.required_capabilities = required_task_capabilities(skills, model);
  draft.expected_egress = declared_skill_egress(skills, model);
  draft.pinned_skills = exact_skill_pins(skills);
  draft.source_ids = c.selected_source_ids.peek();
  draft.intended_outcome = outcome;
  draft.rollback = {"not_available", std::string(steps.rollback_reason)};
  const auto& limits = *conditions.limits;
  // For an immediate start the draft keeps its default timing.
  if (c.schedule_later.peek()) {
    const auto& not_before = c.not_before_ms.peek();
    // Guards the dereference of the instant and keeps the window within the signed range; either
    // failure asks for an exact time.
    if (!not_before || c.start_window_ms.peek() > kMaxI64AsU64)
      return refuse(checks.choose_exact_time);
    draft.timing = contract_timing(*not_before, c.start_window_ms.peek(), limits.max_duration_ms,
                                   c.schedule_priority.peek(), c.missed_start_policy.peek());
  }
  // Two attempts with equal keys count as the same Task when prepare_passage looks for something
  // to resume.
  std::string review_key = current_review_key(view, conditions);
  auto projection = task_contract_controls_projection(limits, steps.result_present,
                                                      outcome_reviewer(environment));
  draft.budget = projection.budget;
  draft.verification = std::move(projection.verification);
  return ContractAssembly{std::move(draft), std::move(review_key)};
}

// Returns once the first call has been spawned; the outcome arrives later through `done`.
void run_passage_preparation(
    reactive::Scope& cx, const TaskCalls& calls, PreparationRequest request,
    reactive::Signal<std::optional<PassagePreparationCheckpoint>> checkpoint,
    std::function<void(PreparationResult)> done) {
  // Shared ownership keeps the run alive between calls, as each callback holds a reference.
  // `calls` is copied, so the caller's object may go away.
  auto run = std::make_shared<Run>(
      Run{&cx, calls, std::move(request), std::move(checkpoint), std::move(done), {}});
  run->result.review_key = run->request.review_key;
  run->result.passage_key = run->request.passage_key;
  // The checkpoint is taken on trust here; prepare_passage passes one only if its review key
  // matches. It holds no Passage key, so that comes from the request.
  if (const auto& held = run->request.checkpoint) {
    // The contract was accepted before: it is not drafted again.
    run->result.passage_id = held->passage_id;
    run->result.contract_hash = held->contract_hash;
    run->result.contract_revision = held->contract_revision;
    return simulate(run);
  }
  create(run);
}

void finish_passage_preparation(reactive::Scope& cx, const TaskCalls& calls,
                                PreparationRequest request, const ComposerView& view) {
  // Copied out because the callback runs after this render's view may be gone.
  const auto cells = view.cells;
  const auto task_busy = view.props.task_busy;
  run_passage_preparation(cx, calls, std::move(request), cells.preparation_checkpoint,
                          [cells, task_busy](PreparationResult result) {
                            if (result)
                              cells.prepared_passage.set(std::move(*result));
                            else
                              cells.task_error.set(error_text(result.error()));
                            // Cleared on success and failure alike, and last, so the outcome is
                            // already in the cells when the composer unlocks.
                            task_busy.set(false);
                          });
}

void prepare_passage(reactive::Scope& cx, const ComposerView& view, const TaskCalls& calls) {
  const auto& c = view.cells;
  // `task_busy` is read from its cell and not from the render's `task_locked`, so a second press
  // before the next render is refused too.
  if (view.composer_disabled || view.props.task_busy.peek()) return;
  auto assembly = assemble_task_contract(view);
  if (!assembly) {
    if (const auto& refusal = assembly.error()) {
      if (refusal->limits) c.show_limit_errors.set(true);
      c.task_error.set(refusal->message);
    }
    return;
  }
  // Converted before any key is stored or `task_busy` is set, so a failure here has nothing to
  // undo.
  auto draft = json::to_value(assembly->draft);
  if (!draft) {
    c.task_error.set(draft.error().text());
    return;
  }
  const std::string& review_key = assembly->review_key;

  std::string passage_key;
  // A retry of unchanged inputs at 2000 ms still sends the key made at 1000 ms. Changed inputs get
  // a new key, which replaces the old one, as only the last is held.
  if (const auto& held = c.passage_request_key.peek(); held && held->first == review_key) {
    passage_key = held->second;
  } else {
    passage_key = make_passage_key(view.props.conversation_id, wall_clock_ms(),
                                   assembly->draft.intended_outcome);
    c.passage_request_key.set(PassageRequestKey{review_key, passage_key});
  }
  std::optional<PassagePreparationCheckpoint> checkpoint;
  // A checkpoint from other inputs is ignored, since resuming it would simulate a contract that
  // does not match the form.
  if (const auto& held = c.preparation_checkpoint.peek(); held && held->review_key == review_key)
    checkpoint = held;

  // Set before the first call is spawned, so the guard at the top holds for the whole chain;
  // finish_passage_preparation clears it.
  view.props.task_busy.set(true);
  c.task_error.set(std::nullopt);
  finish_passage_preparation(
      cx, calls,
      PreparationRequest{view.props.conversation_id, std::move(passage_key), review_key,
                         std::move(checkpoint), std::move(*draft)},
      view);
}

}  // namespace tarno::ui::chat
