// Preparing a Task against a scripted service: the calls in their order and
// with their keys, a failure at each step shown as the Task error, and the
// retry that reuses the creation key or resumes at the simulation.

#include "ui/chat/composer/passage_preparation.hpp"

#include <gtest/gtest.h>

#include "task_step_fakes.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {
namespace passage_preparation_test {

using testing::TaskFixture;

// prepare() starts the steps and then settles the app, so with nothing held back every step has
// been answered by the time it returns. With service.hold set it returns while the first call is
// still waiting.
struct Preparation : TaskFixture {
  void prepare() {
    prepare_passage(*harness.scope, view, service.calls());
    app->settle();
  }
  // Dereferences the optional unchecked, so it may be called only after a prepare() that got far
  // enough to make a key. The cell holds a pair: first is the review key of the inputs, second the
  // creation key returned here.
  std::string key() const { return cells().passage_request_key.peek()->second; }
  // Copies the log from index `from` to its end. Take service.log.size() before the action under
  // test; an index equal to the size gives an empty list, a larger one is out of range.
  std::vector<std::string> calls_since(std::size_t from) const {
    return {service.log.begin() + static_cast<std::ptrdiff_t>(from), service.log.end()};
  }
};

TEST_F(Preparation, RunsEachStepInOrderWithKeysDerivedFromTheCreationKey) {
  prepare();
  ASSERT_TRUE(cells().passage_request_key.peek());
  const std::string k = key();
  EXPECT_TRUE(k.starts_with("task:conv-1:"));
  EXPECT_TRUE(k.ends_with(":22"));  // "Tidy the release notes" has 22 bytes
  // The acceptance and the plan carry the creation key plus a suffix, so a run that repeats the
  // creation key repeats these keys as well. The exact list also proves that no other call is made
  // in between.
  EXPECT_EQ(service.log, (std::vector<std::string>{
                             "create conv-1 " + k,
                             "draft p-1",
                             "action p-1 accept null 7 " + k + ":accept",
                             "simulate p-1 HASH-7",
                             "plan p-1 HASH-7 " + k + ":plan",
                         }));
  const auto& prepared = cells().prepared_passage.peek();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->passage_id, "p-1");
  EXPECT_EQ(prepared->contract_hash, "HASH-7");
  EXPECT_EQ(prepared->contract_revision, 7u);
  EXPECT_EQ(prepared->passage_key, k);
  // The prepared Task remembers the review key of the inputs it was made from, the same value that
  // is stored beside the creation key.
  EXPECT_EQ(prepared->review_key, cells().passage_request_key.peek()->first);
  EXPECT_EQ(prepared->plan, service.plan());
  // The checkpoint stays in its cell after success. It holds the review key too, which ties it to
  // one set of inputs.
  EXPECT_EQ(cells().preparation_checkpoint.peek(),
            (PassagePreparationCheckpoint{"p-1", "HASH-7", prepared->review_key, 7}));
  EXPECT_FALSE(busy());
  EXPECT_FALSE(error());
  // The draft sent is the contract of the inputs, outcome trimmed.
  ASSERT_EQ(service.drafts.size(), 1u);
  EXPECT_EQ(service.drafts[0].tree()["intended_outcome"], "Tidy the release notes");
}

TEST_F(Preparation, AnIneligibleSimulationPreparesWithoutAPlan) {
  service.eligible = false;
  prepare();
  // A last line of "simulate" means that no plan was requested after the negative answer.
  EXPECT_EQ(service.log.back(), "simulate p-1 HASH-7");
  ASSERT_TRUE(cells().prepared_passage.peek());
  // The result is still published, with the simulation in it and the plan left empty, so code
  // reading prepared_passage has to allow for a missing plan.
  EXPECT_FALSE(cells().prepared_passage.peek()->plan);
  EXPECT_FALSE(cells().prepared_passage.peek()->simulation.eligible);
  EXPECT_FALSE(error());
}

TEST_F(Preparation, IsBusyUntilTheLastAnswerAndStartsOnlyOnce) {
  // Each answer now waits for its own release(), which freezes the preparation after the first
  // call.
  service.hold = true;
  prepare();
  EXPECT_TRUE(busy());
  prepare();  // a second click while preparing
  // The log still holds the creation alone, so the second click neither sent a call nor replaced
  // the run in progress.
  EXPECT_EQ(service.log.size(), 1u);
  // One round per step. The settle after each release lets the chain run on and make its next
  // call; without it the next release would have no waiting call to answer.
  for (int i = 0; i < 5; ++i) {
    service.release();
    app->settle();
  }
  // Five calls in total also show that the second click was not queued to run after the first.
  EXPECT_EQ(service.log.size(), 5u);
  EXPECT_FALSE(busy());
  EXPECT_TRUE(cells().prepared_passage.peek());
}

// One row per step of the chain. The expected numbers follow from the order create, draft, accept,
// simulate, plan, so a new step in that chain changes calls_made for the rows after it.
struct StepFailure {
  const char* name;
  const char* failing;           // the call that is refused
  std::size_t calls_made;        // including the refused one
  const char* first_retry_call;  // the retry's first call, before its key
  bool checkpoint;               // written before the failure
};

// Joins the fixture with the table row, which TEST_P reads through GetParam().
class FailedStep : public Preparation, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(FailedStep, ShowsTheErrorAndTheRetryResumesWithoutDuplicates) {
  const auto& c = GetParam();
  service.failing = {c.failing};
  prepare();
  EXPECT_EQ(service.log.size(), c.calls_made);
  // The service repeats the configured text after "refused: ", not the full call with its ids and
  // key, which is why the row's text is enough for the comparison.
  EXPECT_EQ(error(), "refused: " + std::string(c.failing));
  EXPECT_FALSE(busy());
  EXPECT_FALSE(cells().prepared_passage.peek());
  // The checkpoint appears once the acceptance has succeeded, so it is expected for a refused
  // simulation or plan and absent for the three earlier steps.
  EXPECT_EQ(cells().preparation_checkpoint.peek().has_value(), c.checkpoint);
  const std::string first_key = key();

  // Lifts the refusal so that the second run can reach the end; the log is kept and its size marks
  // where the retry begins.
  service.failing.clear();
  const std::size_t before = service.log.size();
  prepare();
  const auto retry = calls_since(before);
  ASSERT_FALSE(retry.empty());
  // After a refused draft or acceptance the retry goes back to the creation although that call had
  // succeeded, because no checkpoint was written. It carries the first key again instead of asking
  // for another Task under a new one.
  EXPECT_TRUE(retry.front().starts_with(c.first_retry_call)) << retry.front();
  EXPECT_EQ(key(), first_key);
  if (!c.checkpoint) {
    EXPECT_EQ(retry.front(), "create conv-1 " + first_key);
  }
  // A retry that starts at the simulation still derives the plan's key from the first creation
  // key. In the Plan row the refused plan and the repeated one therefore have the same key.
  EXPECT_EQ(retry.back(), "plan p-1 HASH-7 " + first_key + ":plan");
  EXPECT_TRUE(cells().prepared_passage.peek());
  EXPECT_FALSE(error());
}

// The Plan row, traced: five calls are logged with the refused plan as the fifth, the checkpoint
// exists since the acceptance, and the retry logs just simulate and plan. The Accept row stops at
// three calls and its retry runs the whole chain. The last argument turns the row's name into the
// test name, which GoogleTest needs to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(EachStep, FailedStep,
                         ::testing::Values(StepFailure{"Create", "create", 1, "create", false},
                                           StepFailure{"Draft", "draft", 2, "create", false},
                                           StepFailure{"Accept", "action p-1 accept", 3, "create",
                                                       false},
                                           StepFailure{"Simulate", "simulate", 4, "simulate", true},
                                           StepFailure{"Plan", "plan", 5, "simulate", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preparation, ChangedInputsMakeANewKeyAndIgnoreTheCheckpoint) {
  // Failing at the plan leaves a checkpoint behind, which a retry with unchanged inputs would
  // resume from.
  service.failing = {"plan"};
  prepare();
  const std::string first_key = key();
  ASSERT_TRUE(cells().preparation_checkpoint.peek());
  // A copy, because the next prepare() replaces the cell's value.
  const auto old_checkpoint = cells().preparation_checkpoint.peek();

  service.failing.clear();
  // The text grows from 22 to 40 bytes, so the length at the end of the key already differs from
  // the first one.
  cells().message_text.set("Tidy the release notes and the changelog");
  const std::size_t before = service.log.size();
  prepare();
  const auto retry = calls_since(before);
  ASSERT_FALSE(retry.empty());
  EXPECT_NE(key(), first_key);
  // A creation as the first call, where the Plan row above gets a simulation, shows that the old
  // checkpoint was passed over.
  EXPECT_EQ(retry.front(), "create conv-1 " + key());
  EXPECT_NE(cells().preparation_checkpoint.peek(), old_checkpoint);
}

// Both members are raw JSON so that a row can hold null or a value of the wrong type, which a
// typed field could not express.
struct BadContract {
  const char* name;
  nlohmann::json revision;
  nlohmann::json hash;
  std::string_view message;
};

class UnusableContract : public Preparation, public ::testing::WithParamInterface<BadContract> {};

TEST_P(UnusableContract, FailsLocallyBeforeAnyAcceptance) {
  // Has to be in place before prepare(), since the draft is answered with this contract.
  service.contract = testing::drafted(GetParam().revision, GetParam().hash);
  prepare();
  EXPECT_EQ(service.log.size(), 2u);  // create and draft
  EXPECT_EQ(error(), GetParam().message);
  // Without a checkpoint a further attempt starts from the creation again and not from an unusable
  // draft.
  EXPECT_FALSE(cells().preparation_checkpoint.peek());
  EXPECT_FALSE(busy());
}

// The revision must be a whole JSON number that fits 32 unsigned bits: 4294967296 is 2^32, one too
// many. The text "7" is not converted and 1.5 is not rounded. A hash of 7 is reported as missing
// because it is not text.
INSTANTIATE_TEST_SUITE_P(
    Drafts, UnusableContract,
    ::testing::Values(BadContract{"NoRevision", nullptr, "H", kRevisionMissing},
                      BadContract{"Negative", -1, "H", kRevisionMissing},
                      BadContract{"Fraction", 1.5, "H", kRevisionMissing},
                      BadContract{"Text", "7", "H", kRevisionMissing},
                      BadContract{"TooLarge", 4294967296ULL, "H", kRevisionMissing},
                      BadContract{"NoHash", 7, nullptr, kHashMissing},
                      BadContract{"HashNotText", 7, 7, kHashMissing}),
    [](const auto& info) { return std::string(info.param.name); });

// 4294967295 is 2^32 - 1, the upper end of the range whose first refused value is the TooLarge row
// above.
TEST_F(Preparation, TheLargestRevisionIsAccepted) {
  service.contract = testing::drafted(4294967295ULL, " Hash ");
  prepare();
  // at() throws if the chain stopped early, so a refusal shows up as a failed test and not as a
  // read past the end of the log.
  EXPECT_EQ(service.log.at(2), "action p-1 accept null 4294967295 " + key() + ":accept");
  EXPECT_EQ(service.log.at(3), "simulate p-1  Hash ");  // the hash as returned
}

// A row changes the ready fixture through arrange and names what the user should see. Rows with
// two faults at once fix the order of the checks.
struct Refusal {
  const char* name;
  std::function<void(TaskFixture&)> arrange;
  std::optional<std::string> message;  // none: nothing shown
  // Whether the preparation also switches on the errors beside the limit fields. A bad limit alone
  // does not imply it: an earlier refusal leaves it off.
  bool limits = false;
};

class RefusedPreparation : public Preparation, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedPreparation, SendsNothing) {
  GetParam().arrange(*this);
  prepare();
  EXPECT_TRUE(service.log.empty());
  EXPECT_EQ(error(), GetParam().message);
  EXPECT_EQ(cells().show_limit_errors.peek(), GetParam().limits);
  EXPECT_FALSE(busy());
  // The refusal comes before a key is made, so a refused click leaves nothing that a later attempt
  // would reuse.
  EXPECT_FALSE(cells().passage_request_key.peek());
}

INSTANTIATE_TEST_SUITE_P(
    Guards, RefusedPreparation,
    ::testing::Values(
        Refusal{"WhiteSpaceOnly", [](TaskFixture& f) { f.view.cells.message_text.set(" \n\t "); },
                std::nullopt},
        Refusal{"Disabled", [](TaskFixture& f) { f.view.composer_disabled = true; }, std::nullopt},
        Refusal{"TasksOffBeforeBadLimits",
                [](TaskFixture& f) {
                  f.view.tasks_available = false;
                  // The limit is bad as well, yet the expected message is about availability and
                  // limits stays false: availability is checked first.
                  f.view.cells.limit_actions.set("0");
                },
                "Your organisation has not enabled durable Tasks yet. Chat remains available."},
        Refusal{"FirstBadLimit",
                [](TaskFixture& f) {
                  // Both limits are bad, and the action ceiling is the one reported, so the limits
                  // are checked in a fixed order and the first failure wins.
                  f.view.cells.limit_actions.set("0");
                  f.view.cells.limit_tokens.set("x");
                },
                "Enter an action ceiling from 1 to 1000.", true},
        Refusal{"ScheduleWithoutStart",
                [](TaskFixture& f) { f.view.cells.schedule_later.set(true); },
                "Choose a future local time that occurs exactly once."},
        Refusal{"ScheduleOnStationWithoutPolicy",
                [](TaskFixture& f) {
                  auto e = testing::station_environment("st-1", "ch-1", true);
                  // Removes the policy from a Station that is otherwise usable, leaving it as the
                  // sole reason to refuse.
                  e.station.active_availability.reset();
                  f.view.props.environments = {e};
                  f.view.cells.environment_key.set("station:st-1:chamber:ch-1");
                  f.view.cells.schedule_later.set(true);
                  // One minute after the view's clock, so the start time itself is acceptable and
                  // the refusal must come from the missing policy.
                  f.view.cells.not_before_ms.set(f.view.now_ms + 60'000);
                },
                "This Station has no active, attested availability policy for scheduling."},
        Refusal{"SkillInTheCloud",
                [](TaskFixture& f) {
                  // The Skill names one Station and Chamber, while the row leaves the fixture's
                  // environment unchanged, and that does not match.
                  f.view.cells.selected_skills.set(
                      {testing::step_skill("s-1", "v-1", {}, {"station:st-1:chamber:ch-1"})});
                },
                "Choose a compatible Station and Chamber before reviewing this Task."},
        Refusal{"LocalModelPrefixOnly",
                [](TaskFixture& f) { f.view.props.selected_model.set("station-local/"); },
                "This local model belongs to another Station or Chamber. Choose an available "
                "model before review."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preparation, StopsWritingOnceItsScopeIsGone) {
  service.hold = true;
  prepare();
  // Mounting another tree ends the scope the preparation runs in, while its first call is still
  // held.
  app->mount(reactive::h("p"));  // the composer closes while the creation is under way
  service.release();
  app->settle();
  // The late answer does not lead to a draft call. The cells outlive the scope, so the next two
  // checks can show that nothing was written to them either.
  EXPECT_EQ(service.log.size(), 1u);
  EXPECT_FALSE(cells().prepared_passage.peek());
  EXPECT_FALSE(error());
}

TEST_F(Preparation, TheLiveStepsUseTheCallsInContext) {
  // Unlike prepare_passage, these steps are not handed the calls. They have to find them through
  // the scope's context, and the log of the fixture's service proves that they did.
  const TaskSteps steps = live_task_steps();
  steps.prepare(*harness.scope, view);
  app->settle();
  ASSERT_EQ(service.log.size(), 5u);
  EXPECT_TRUE(service.log.front().starts_with("create conv-1 task:conv-1:"));
  // Emptied so that the count below covers the confirmation alone.
  service.log.clear();
  // Set by hand because no review dialog is drawn here; the confirmation is expected to close it.
  cells().review_open.set(true);
  steps.confirm(*harness.scope, view);
  app->settle();
  EXPECT_EQ(service.log.size(), 2u);
  EXPECT_FALSE(cells().review_open.peek());
}

TEST_F(Preparation, ALocalFailureReadsAsItsMessage) {
  // kHashMissing is raised without a refused call behind it, so it has to reach the user word for
  // word, with no prefix added.
  EXPECT_EQ(error_text(api::ServiceCallError::server(std::string(kHashMissing), 0)), kHashMissing);
}

}  // namespace passage_preparation_test
}  // namespace tarno::ui::chat
