// The review gate's checks, the conditions the send button and dialog read,
// and the review key that binds a prepared Passage to its inputs.

#include "ui/chat/composer/task_checks.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarno::ui::chat {
namespace task_checks_test {

// Exercises the Task gate and the pure helpers beside it on a hand-built ComposerView, without
// rendering a panel. Gate cases start from Fixture, whose view is accepted, then set cells or
// props and ask again. task_conditions turns the view into a set of conditions, and task_refusal,
// timing_review_text and budget_summary read from that set, so it must be computed anew after each
// change. The view's clock is pinned to kNow, which makes the schedule limits exact to the
// millisecond.
constexpr std::int64_t kNow = 1'800'000'000'000;
// Used both as the chamber's binding_hash and after the "station-local/" prefix of a model name; a
// local model is accepted only where the two agree.
const std::string kBinding(64, 'b');

// With both flags left off, the Station has no availability policy and its Chamber no local model.
// Fixture relies on this contrast: s1 has neither, s2 has both.
api::EligibleEnvironmentView environment(std::string station, std::string chamber,
                                         bool availability = false, bool local_model = false) {
  api::EligibleEnvironmentView e;
  e.station.id = std::move(station);
  e.station.name = "Studio Mac";
  e.chamber.id = std::move(chamber);
  e.chamber.name = "Reports";
  // The binding takes its id from e.station.id because the station parameter has already been
  // moved from. Version 3 and the run of 'c' reappear at the end of the timing text.
  if (availability)
    e.station.active_availability =
        api::ActiveAvailabilityBindingView{e.station.id, 3, std::string(64, 'c'), "2026-01-01"};
  if (local_model) {
    e.chamber.data_mode = "standard";
    e.chamber.capabilities = {"filesystem.read", "model.local"};
    e.chamber.resource_limits = json::Value(nlohmann::json{
        {"local_model",
         {{"runtime", "ollama"},
          {"text_only", true},
          {"model_id", "llama3.2:3b"},
          {"model_digest", std::string(64, 'a')},
          {"binding_hash", kBinding},
          {"context_tokens", 8192},
          {"output_tokens", 1024}}}});
  }
  return e;
}

// Environments left out of the compatible list get no entry at all, rather than one marked
// incompatible. The version and hash derive from the id, so skill "a" appears in the review key as
// "a-v1:hash-a".
api::SelectableSkillView skill(std::string id, std::vector<std::string> compatible,
                               std::vector<std::string> capabilities = {}) {
  api::SelectableSkillView s;
  // Copied, not moved, because the next two lines still read id.
  s.skill_id = id;
  s.version_id = id + "-v1";
  s.content_hash = "hash-" + id;
  s.capabilities = std::move(capabilities);
  for (auto& key : compatible) {
    api::SkillEnvironmentCompatibilityView c;
    c.environment_id = std::move(key);
    c.compatible = true;
    s.environments.push_back(std::move(c));
  }
  return s;
}

// The starting view passes the gate: a Cloud environment, default limits, a message and an
// acceptance statement. Each case can therefore put a refusal down to what it changed itself.
struct Fixture {
  ComposerView view;
  Fixture() {
    view.cells = new_composer_cells();
    view.props.selected_model = reactive::Signal(std::string());
    view.props.environments = {environment("s1", "c1"), environment("s2", "c2", true, true)};
    view.now_ms = kNow;
    view.tasks_available = true;
    view.scheduling_available = true;
    view.cells.message_text.set("Reconcile the March accounts");
    view.cells.acceptance_statement.set("Totals match the ledger");
  }
  // Conditions are computed on every call, so a case may change a cell and ask again without
  // refreshing anything.
  std::optional<TaskRefusal> refusal() const { return task_refusal(view, task_conditions(view)); }
  // Turns acceptance into "(none)", so one string comparison covers both outcomes.
  std::string refusal_text() const {
    const auto r = refusal();
    return r ? r->message : std::string("(none)");
  }
};

// The faults pile up and none is undone, so each new message shows that its check comes before the
// earlier ones. The resulting order is Tasks enabled, limits, local model, then environment.
TEST(TaskChecks, TheGateRefusesInItsOrder) {
  Fixture f;
  EXPECT_FALSE(f.refusal());

  // The Skill runs only on s1 while the environment is still cloud, which makes the choice
  // incompatible.
  f.view.cells.selected_skills.set({skill("k", {"station:s1:chamber:c1"})});
  EXPECT_EQ(f.refusal_text(), "Choose a compatible Station and Chamber before reviewing this Task.");
  f.view.props.selected_model.set("station-local/" + kBinding);
  EXPECT_EQ(f.refusal_text(),
            "This local model belongs to another Station or Chamber. Choose an available model "
            "before review.");
  // One above the ceiling of 1000. A refusal caused by the limits also sets its limits flag, which
  // the other text comparisons do not look at.
  f.view.cells.limit_actions.set("1001");
  const auto limits = f.refusal();
  ASSERT_TRUE(limits);
  EXPECT_TRUE(limits->limits);
  EXPECT_EQ(limits->message, "Enter an action ceiling from 1 to 1000.");
  f.view.tasks_available = false;
  EXPECT_EQ(f.refusal_text(),
            "Your organisation has not enabled durable Tasks yet. Chat remains available.");
}

// Only s2's Chamber carries kBinding, so the same model name passes there and fails on s1.
TEST(TaskChecks, TheLocalModelMustBeTheChosenEnvironments) {
  Fixture f;
  f.view.props.selected_model.set("station-local/" + kBinding);
  f.view.cells.environment_key.set("station:s2:chamber:c2");
  EXPECT_TRUE(task_conditions(f.view).local_model_ok);
  f.view.cells.environment_key.set("station:s1:chamber:c1");
  EXPECT_FALSE(task_conditions(f.view).local_model_ok);
  // The prefix alone names no binding.
  f.view.props.selected_model.set("station-local/");
  // Back on the Chamber that does have a local model, so the missing binding is the sole cause of
  // the refusal.
  f.view.cells.environment_key.set("station:s2:chamber:c2");
  EXPECT_FALSE(task_conditions(f.view).local_model_ok);
}

// A start 30,000 ms ahead is refused and 31,000 ms is accepted. The far limit is inclusive: 366
// days × 86,400,000 ms = 31,622,400,000, and one more millisecond fails. A Station without a
// policy gets the policy message whether or not its start is good.
TEST(TaskChecks, SchedulingNeedsAnExactFutureStartAndAPolicy) {
  struct Case {
    std::string name;
    std::string environment;
    std::optional<std::int64_t> at;
    std::string missed = "expire";
    bool parsing = false;
    bool scheduling = true;
    std::string expected;
  };
  const std::string exact = "Choose a future local time that occurs exactly once.";
  const std::string policy =
      "This Station has no active, attested availability policy for scheduling.";
  const std::string none = "(none)";
  // Waiting for the next window is accepted on s2, which has an availability policy, and refused
  // for cloud with the same start. The last two rows have a good start too, so unfinished parsing
  // or disabled scheduling alone refuses them.
  const std::vector<Case> cases{
      {"cloud without a start", "cloud", std::nullopt, "expire", false, true, exact},
      {"Station without policy, no start", "station:s1:chamber:c1", std::nullopt, "expire", false,
       true, policy},
      {"Station without policy, good start", "station:s1:chamber:c1", kNow + 60'000, "expire",
       false, true, policy},
      {"30 seconds ahead", "cloud", kNow + 30'000, "expire", false, true, exact},
      {"31 seconds ahead", "cloud", kNow + 31'000, "expire", false, true, none},
      {"366 days ahead", "station:s2:chamber:c2", kNow + 31'622'400'000, "expire", false, true,
       none},
      {"a millisecond more", "station:s2:chamber:c2", kNow + 31'622'400'001, "expire", false,
       true, exact},
      {"cloud waits for a window", "cloud", kNow + 60'000, "wait_for_next_window", false, true,
       exact},
      {"Station waits for a window", "station:s2:chamber:c2", kNow + 60'000,
       "wait_for_next_window", false, true, none},
      {"still parsing", "cloud", kNow + 60'000, "expire", true, true, exact},
      {"scheduling off", "cloud", kNow + 60'000, "expire", false, false, exact},
  };
  // A new Fixture for each row keeps one row's cells from leaking into the next.
  for (const auto& c : cases) {
    Fixture f;
    f.view.cells.schedule_later.set(true);
    f.view.cells.environment_key.set(c.environment);
    f.view.cells.not_before_ms.set(c.at);
    f.view.cells.missed_start_policy.set(c.missed);
    f.view.cells.schedule_parsing.set(c.parsing);
    f.view.scheduling_available = c.scheduling;
    EXPECT_EQ(f.refusal_text(), c.expected) << c.name;
    // timing_ready has to agree with the gate on every row, since nothing else in this view is
    // refused.
    EXPECT_EQ(task_conditions(f.view).timing_ready, c.expected == none) << c.name;
  }
}

// Sharing means one environment common to the whole selection: a and b meet on s2, b and c
// nowhere. An empty selection sets no constraint, so it shares and also supports cloud.
TEST(TaskChecks, SkillsMustShareAnEnvironmentThatIsChosen) {
  const auto a = skill("a", {"station:s1:chamber:c1", "station:s2:chamber:c2"});
  const auto b = skill("b", {"station:s2:chamber:c2"});
  const auto c = skill("c", {"station:s1:chamber:c1"});
  const std::vector<api::SelectableSkillView> ab{a, b}, bc{b, c}, none;
  EXPECT_TRUE(skills_share_environment(ab));
  EXPECT_FALSE(skills_share_environment(bc));
  EXPECT_TRUE(skills_share_environment(none));
  EXPECT_TRUE(selection_supports_environment(ab, "station:s2:chamber:c2"));
  // Skill a allows s1 but b does not, and one missing Skill is enough to rule an environment out.
  EXPECT_FALSE(selection_supports_environment(ab, "station:s1:chamber:c1"));
  EXPECT_FALSE(selection_supports_environment(ab, "cloud"));
  EXPECT_TRUE(selection_supports_environment(none, "cloud"));
}

// filesystem.read is declared by both Skills and listed once. For a local model the prefix alone
// adds model.local, although the gate also demands a matching binding.
TEST(TaskChecks, RequiredCapabilitiesAreSortedOnceWithTheLocalModel) {
  const std::vector<api::SelectableSkillView> skills{
      skill("a", {}, {"network.egress", "filesystem.read"}),
      skill("b", {}, {"filesystem.read", "filesystem.write"})};
  EXPECT_EQ(required_task_capabilities(skills, "mistral/mistral-small-latest"),
            (std::vector<std::string>{"filesystem.read", "filesystem.write", "network.egress"}));
  EXPECT_EQ(required_task_capabilities({}, "station-local/"),
            (std::vector<std::string>{"model.local"}));
}

TEST(TaskChecks, TheReviewKeyIsCompactSortedJsonOfTheInputsAsTyped) {
  // Positional order: minutes, actions, tokens, cost units, acceptance statement. They stay
  // strings, so the key records what was typed and not a parsed number.
  const TaskContractControlDraft limits{"15", "20", "40000", "", "Done"};
  const std::vector<std::string> sources{"doc-b", "doc-a"};
  const std::vector<api::SelectableSkillView> skills{skill("z", {}), skill("a", {})};
  EXPECT_EQ(task_review_key("  Send the report \n", "cloud", "tarno/auto", sources, skills,
                            std::nullopt, limits),
            R"({"content":"Send the report","contract_controls":{"acceptance_criterion":"Done",)"
            R"("max_actions":"20","max_cost_units":"","max_duration_minutes":"15",)"
            R"("max_tokens":"40000"},"environment":"cloud","model":"tarno/auto",)"
            R"("skills":["a-v1:hash-a","z-v1:hash-z"],"sources":["doc-a","doc-b"],"timing":null})");

  // Each call edits fresh copies of the limits, timing and content, so changes never add up and
  // each is compared with the same base.
  const auto key = [&](auto change) {
    auto l = limits;
    std::optional<std::string> timing;
    std::string content = "Send the report";
    change(l, timing, content);
    return task_review_key(content, "cloud", "tarno/auto", sources, skills, timing, l);
  };
  const auto base = key([](auto&, auto&, auto&) {});
  EXPECT_NE(base, key([](auto& l, auto&, auto&) { l.max_cost_units = "1.0"; }));
  EXPECT_NE(base, key([](auto&, auto& t, auto&) { t = "0:3600000:normal:expire:cloud"; }));
  // Inner white space counts as a change, while the outer white space in the next check is trimmed
  // away.
  EXPECT_NE(base, key([](auto&, auto&, auto& c) { c = "Send  the report"; }));
  EXPECT_EQ(base, key([](auto&, auto&, auto& c) { c = "\tSend the report  "; }));
  // Selection order does not matter.
  const std::vector<std::string> other_order{"doc-a", "doc-b"};
  const std::vector<api::SelectableSkillView> other_skills{skill("a", {}), skill("z", {})};
  EXPECT_EQ(base, task_review_key("Send the report", "cloud", "tarno/auto", other_order,
                                  other_skills, std::nullopt, limits));
}

// The text reads start, start window, priority, missed-start policy, environment. For kNow plus
// 60,000 ms that begins 1800000060000:3600000, the window being one hour. A Station with a policy
// adds its version and hash, so a changed policy changes the text. An unscheduled Task has no
// text.
TEST(TaskChecks, TheTimingTextNamesTheStationsPolicyWhenItHasOne) {
  Fixture f;
  EXPECT_FALSE(timing_review_text(f.view, task_conditions(f.view)));
  f.view.cells.schedule_later.set(true);
  f.view.cells.not_before_ms.set(kNow + 60'000);
  EXPECT_EQ(timing_review_text(f.view, task_conditions(f.view)),
            "1800000060000:3600000:normal:expire:cloud");
  f.view.cells.environment_key.set("station:s2:chamber:c2");
  EXPECT_EQ(timing_review_text(f.view, task_conditions(f.view)),
            "1800000060000:3600000:normal:expire:s2:3:" + std::string(64, 'c'));
}

// Token and cost ceilings may be left empty and then read "Not set".
TEST(TaskChecks, TheBudgetLineFollowsTheLimits) {
  Fixture f;
  EXPECT_EQ(budget_summary(i18n::Lang::En, task_conditions(f.view).limits),
            "15 minutes · 20 actions · Token ceiling: 40000 · Cost ceiling: Not set");
  f.view.cells.limit_tokens.set("");
  f.view.cells.limit_cost_units.set("2.5");
  EXPECT_EQ(budget_summary(i18n::Lang::En, task_conditions(f.view).limits),
            "15 minutes · 20 actions · Token ceiling: Not set · Cost ceiling: 2.5 billing units");
  // A lone space counts as no acceptance statement, and incomplete limits replace the whole line
  // instead of one part of it.
  f.view.cells.acceptance_statement.set(" ");
  EXPECT_EQ(budget_summary(i18n::Lang::En, task_conditions(f.view).limits),
            "Complete valid limits and an acceptance statement");
}

}  // namespace task_checks_test
}  // namespace tarno::ui::chat
