// The contract draft as the service receives it, its pure parts, and how the
// review key follows the reviewed inputs.

#include "ui/chat/composer/task_contract.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/write.hpp"
#include "task_step_fakes.hpp"
#include "ui/chat/composer/passage_preparation.hpp"

namespace tarno::ui::chat {
namespace task_contract_test {

using testing::station_environment;
using testing::step_skill;

// Checks how a ComposerView becomes a Task contract, from the full JSON down to the helpers that
// build its rules, egress, pins and timing. Fixture cases set cells or props and then call
// assemble_task_contract, which yields a draft together with its review key, or else a refusal.
// on_station has to set the environment list and the chosen key to the same ids, because the key
// selects from that list. draft() reports a refusal as a test failure, while review_key() returns
// an empty string, so key comparisons need inputs that the gate accepts.
struct ContractDraft : testing::TaskFixture {
  // A refusal marks the test as failed without stopping it; the default draft only lets the caller
  // run on.
  TaskContractDraft draft() {
    auto made = assemble_task_contract(view);
    EXPECT_TRUE(made.has_value());
    return made ? made->draft : TaskContractDraft{};
  }
  std::string review_key() {
    auto made = assemble_task_contract(view);
    return made ? made->review_key : std::string();
  }
  // The owned flag decides who must approve and check the work: the user alone, or the station as
  // well.
  void on_station(bool owned) {
    view.props.environments = {station_environment("st-1", "ch-1", owned)};
    cells().environment_key.set("station:st-1:chamber:ch-1");
  }
};

// Pins the exact text, including the members that are empty or null: an unset cost ceiling is
// written as null and not left out. The 15 minute limit becomes 15 × 60,000 = 900,000 ms.
TEST_F(ContractDraft, TheSimplestTaskIsWrittenInByteOrder) {
  EXPECT_EQ(json::to_text(draft()).value(),
            R"({"approval_rules":[],)"
            R"("budget":{"max_actions":20,"max_cost_microunits":null,"max_duration_ms":900000,)"
            R"("max_tokens":40000},)"
            R"("environment":{"kind":"cloud_only"},)"
            R"("expected_egress":[{"category":"task_output","destination":"tarno/auto",)"
            R"("purpose":"Produce the reviewed Task outcome through Tarno protection"}],)"
            R"("intended_outcome":"Tidy the release notes","model_policy":"tarno/auto",)"
            R"("pinned_skills":[],"required_capabilities":[],)"
            R"("rollback":{"kind":"not_available","reason":"Best-effort compensation unless a )"
            R"(provider records a guaranteed rollback"},"source_ids":[],"timing":null,)"
            R"("verification":[{"description":"The final durable step contains a non-empty )"
            R"(bounded result.","id":"result-present","method":"automated",)"
            R"("required_reviewer":"tarno"},{"description":"Notes are tidy",)"
            R"("id":"outcome-acceptance","method":"human_review","required_reviewer":"user"}]})");
}

TEST_F(ContractDraft, TranslatedTextsFollowTheLanguage) {
  // Set before draft(), since the translated sentences are stored in the contract when it is
  // assembled.
  view.lang = i18n::Lang::De;
  const auto d = draft();
  EXPECT_EQ(d.verification[0].description,
            "Der letzte dauerhafte Schritt enthält ein nicht leeres, begrenztes Ergebnis.");
  EXPECT_EQ(d.rollback.reason,
            "Bestmögliche Kompensation, sofern kein Anbieter eine garantierte Rücknahme "
            "protokolliert");
}

// On an owned Station one user rule covers filesystem.write. On one that is not owned, the same
// capability gets a second rule for the station, and the acceptance check moves to the station
// too.
TEST_F(ContractDraft, AStationTaskNamesItsChamberAndItsReviewer) {
  struct Case {
    bool owned;
    std::vector<std::string> approvers;  // of the rules, in order
    const char* reviewer;
  };
  for (const Case& c :
       {Case{true, {"filesystem.write:user"}, "user"},
        Case{false, {"filesystem.write:user", "filesystem.write:station"}, "station"}}) {
    on_station(c.owned);
    // The Skill has to list the chosen Chamber as compatible, or assembly would be refused before
    // any rule is built.
    cells().selected_skills.set({step_skill("s-1", "v-1", {"filesystem.write", "filesystem.read"},
                                            {"station:st-1:chamber:ch-1"})});
    const auto d = draft();
    EXPECT_EQ(json::to_text(d.environment).value(),
              R"({"chamber_id":"ch-1","kind":"station","station_id":"st-1"})");
    // Collected in rule order, so the comparison also proves that the user's rule comes before the
    // station's.
    std::vector<std::string> approvers;
    for (const auto& rule : d.approval_rules) {
      EXPECT_EQ(rule.allowed_scopes, (std::vector<std::string>{"once", "passage"}));
      approvers.push_back(rule.capability + ":" + rule.required_approver);
    }
    EXPECT_EQ(approvers, c.approvers) << c.owned;
    EXPECT_EQ(d.verification[1].required_reviewer, c.reviewer);
    // filesystem.read needs no approval but is still a required capability, and the list is sorted
    // although the Skill names write first.
    EXPECT_EQ(d.required_capabilities,
              (std::vector<std::string>{"filesystem.read", "filesystem.write"}));
  }
}

TEST(ContractApprovalRules, OnlyApprovalCapabilitiesInSortedOrder) {
  const auto rules = contract_approval_rules(
      std::vector{step_skill("a", "1", {"secrets.use", "model.local", "browser.automate"}),
                  step_skill("b", "1", {"filesystem.read", "secrets.use", "network.egress"})},
      nullptr);
  std::vector<std::string> capabilities;
  for (const auto& r : rules) capabilities.push_back(r.capability);
  EXPECT_EQ(capabilities,
            (std::vector<std::string>{"browser.automate", "network.egress", "secrets.use"}));
}

// Two categories times three destinations give six entries. The repeated triple adds nothing, the
// Skill without a destination adds nothing, and the one without a category adds one, so with the
// task output there are eight. Skill entries are ordered by category and then destination, not by
// declaration.
TEST(SkillEgress, EveryCategoryMeetsEveryDestinationOnceThenTheTaskOutput) {
  auto two_by_three = step_skill("a", "1", {});
  two_by_three.name = "Report";
  two_by_three.semantic_version = "2.0.1";
  two_by_three.data_categories = {"source_code", "logs"};
  two_by_three.data_destinations = {"github.com", "api.example", "b.example"};
  // The copy keeps the name and version, so its purpose text is identical and the whole triple
  // collides with one already declared.
  auto same_triple = two_by_three;
  same_triple.data_categories = {"logs"};
  same_triple.data_destinations = {"github.com"};
  // A category with nowhere to go produces no egress entry.
  auto no_destination = step_skill("c", "1", {});
  no_destination.data_categories = {"secrets"};
  // The reverse case still counts: a destination without a category is filed under "skill_output".
  auto no_category = step_skill("d", "1", {});
  no_category.name = "Sync";
  no_category.semantic_version = "0.1.0";
  no_category.data_destinations = {"z.example"};

  const auto egress = declared_skill_egress(
      std::vector{two_by_three, same_triple, no_destination, no_category}, "openai/gpt");
  std::vector<std::string> lines;
  for (const auto& e : egress) lines.push_back(e.category + "|" + e.destination + "|" + e.purpose);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "logs|api.example|Declared by Report v2.0.1",
                       "logs|b.example|Declared by Report v2.0.1",
                       "logs|github.com|Declared by Report v2.0.1",
                       "skill_output|z.example|Declared by Sync v0.1.0",
                       "source_code|api.example|Declared by Report v2.0.1",
                       "source_code|b.example|Declared by Report v2.0.1",
                       "source_code|github.com|Declared by Report v2.0.1",
                       "task_output|openai/gpt|Produce the reviewed Task outcome through Tarno "
                       "protection",
                   }));

  // For a local model the output goes back to the requester, so the destination is a fixed name
  // and not the model's. With no Skills selected this is the sole entry.
  const auto local = declared_skill_egress({}, "station-local/" + std::string(64, 'b'));
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].destination, "tarno.requester");
  EXPECT_EQ(local[0].purpose,
            "Return the Station-local model result to the requester through the accepted Tarno "
            "Passage");
}

// Pins keep the order of selection, s-2 before s-1 here, whereas the review key sorts its Skills.
TEST(SkillPins, FourMembersInSelectionOrder) {
  auto first = step_skill("s-2", "v-9", {});
  first.semantic_version = "3.0.0";
  first.content_hash = "h2";
  auto second = step_skill("s-1", "v-1", {});
  second.content_hash = "h1";
  EXPECT_EQ(
      json::to_text(exact_skill_pins(std::vector{first, second})).value(),
      R"([{"content_hash":"h2","semantic_version":"3.0.0","skill_id":"s-2","version_id":"v-9"},)"
      R"({"content_hash":"h1","semantic_version":"1.2.0","skill_id":"s-1","version_id":"v-1"}])");
  EXPECT_TRUE(exact_skill_pins({}).empty());
}

// The deadline is start plus window, clamped to the largest signed 64-bit value instead of
// wrapping round.
TEST(ContractTiming, TheDeadlineStopsAtTheLargestValue) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t not_before;
    std::uint64_t window;
    std::int64_t deadline;
  };
  // The rows cover a plain sum, 1000 + 3,600,000 = 3,601,000; a sum past the end; a sum that lands
  // exactly on it; and a window that by itself does not fit the signed type. That last window is
  // cast before adding 1, so the test does not overflow either.
  for (const Case& c :
       {Case{1000, 3'600'000, 3'601'000}, Case{max - 10, 3'600'000, max}, Case{max - 10, 10, max},
        Case{5, static_cast<std::uint64_t>(max) + 1, max}}) {
    const auto t = contract_timing(c.not_before, c.window, 900'000, "urgent", "require_review");
    EXPECT_EQ(t.start_deadline_ms, c.deadline) << c.not_before << " + " << c.window;
  }
  // Here the deadline is 1000 + 60,000 = 61,000. A missing availability is written as null, so the
  // member stays present.
  EXPECT_EQ(json::to_text(contract_timing(1000, 60'000, 900'000, "normal", "expire")).value(),
            R"({"availability":null,"expected_duration_ms":900000,"missed_start_policy":"expire",)"
            R"("not_before_ms":1000,"priority":"normal","start_deadline_ms":61000})");
}

TEST_F(ContractDraft, AScheduledTaskCarriesItsTiming) {
  on_station(true);
  cells().schedule_later.set(true);
  // Two minutes ahead of the view's clock, well beyond the 30 seconds that the gate refuses.
  cells().not_before_ms.set(view.now_ms + 120'000);
  cells().schedule_priority.set("background");
  const auto d = draft();
  // Stops the test here if there is no timing, because the checks below dereference it.
  ASSERT_TRUE(d.timing);
  EXPECT_EQ(d.timing->not_before_ms, view.now_ms + 120'000);
  // The window cell is left at its default, which comes out as one hour.
  EXPECT_EQ(d.timing->start_deadline_ms, view.now_ms + 120'000 + 3'600'000);
  // The expected duration is taken from the time limit, 15 minutes, not from a field of its own.
  EXPECT_EQ(d.timing->expected_duration_ms, 900'000u);
  EXPECT_EQ(d.timing->priority, "background");
  EXPECT_EQ(d.timing->missed_start_policy, "expire");
}

// Outer white space is dropped and upper case lowered before the length and digits are checked.
// Sixty-four spaces therefore fail as an empty text, and 63 digits plus a 'g' fail in spite of the
// right length.
TEST(NormalizedHash, AcceptsOnlySixtyFourHexDigits) {
  const std::string upper(64, 'A');
  EXPECT_EQ(normalized_hash("  " + upper + "\n"), std::string(64, 'a'));
  EXPECT_EQ(normalized_hash(std::string(64, '9')), std::string(64, '9'));
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'),
                                 std::string(63, 'a') + "g", std::string(), std::string(64, ' ')})
    EXPECT_FALSE(normalized_hash(bad)) << bad;
}

// Reordering Skills or sources leaves the key alone but does reorder the draft. Two drafts with
// different JSON can thus share one key.
TEST_F(ContractDraft, TheReviewKeyIgnoresSelectionOrderButNotTypedText) {
  on_station(true);
  const auto a = step_skill("s-1", "v-1", {}, {"station:st-1:chamber:ch-1"});
  auto b = step_skill("s-2", "v-2", {}, {"station:st-1:chamber:ch-1"});
  b.content_hash = std::string(64, 'b');
  cells().selected_skills.set({a, b});
  cells().selected_source_ids.set({"doc-2", "doc-1"});
  const std::string key = review_key();
  const auto first = draft();

  cells().selected_skills.set({b, a});
  cells().selected_source_ids.set({"doc-1", "doc-2"});
  EXPECT_EQ(review_key(), key);
  const auto second = draft();
  EXPECT_EQ(first.pinned_skills[0].skill_id, "s-1");
  EXPECT_EQ(second.pinned_skills[0].skill_id, "s-2");
  EXPECT_EQ(second.source_ids, (std::vector<std::string>{"doc-1", "doc-2"}));

  // Each undo must bring back the state from before its apply, because the loop compares with the
  // original key after every row.
  struct Change {
    const char* what;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  const std::vector<Change> changes{
      {"cost 1 to 1.0", [&] { cells().limit_cost_units.set("1"); },
       [&] { cells().limit_cost_units.set({}); }},
      {"space inside the outcome", [&] { cells().message_text.set("Tidy the  release notes"); },
       [&] { cells().message_text.set("  Tidy the release notes  "); }},
      {"model", [&] { view.props.selected_model.set("openai/gpt"); },
       [&] { view.props.selected_model.set(""); }},
      {"a source", [&] { cells().selected_source_ids.set({"doc-1"}); },
       [&] {
         // Restores the order in force since the second selection; the key would be the same in
         // either order.
         cells().selected_source_ids.set({"doc-1", "doc-2"});
       }},
  };
  for (const auto& change : changes) {
    change.apply();
    const std::string changed = review_key();
    EXPECT_NE(changed, key) << change.what;
    // 1 and 1.0 are the same amount, yet their keys differ because the limit enters the key as
    // typed. The comparison is with the key for "1", not with the original one.
    if (std::string_view(change.what) == "cost 1 to 1.0") {
      cells().limit_cost_units.set("1.0");
      EXPECT_NE(review_key(), changed) << "the same limit typed differently";
    }
    // Matching the original key again shows that nothing is left over to influence the next
    // change.
    change.undo();
    EXPECT_EQ(review_key(), key) << change.what;
  }
  // Outer white space is not part of the content.
  cells().message_text.set("Tidy the release notes");
  EXPECT_EQ(review_key(), key);
}

TEST_F(ContractDraft, AStationLocalModelMustBeTheChambersOwn) {
  const std::string binding(64, 'c');
  auto environment = station_environment("st-1", "ch-1", true);
  // No Skill is selected, so model.local in the draft below comes from the model choice alone.
  environment.chamber.capabilities = {"model.local"};
  environment.chamber.resource_limits =
      json::Value(nlohmann::json{{"local_model",
                                  {{"runtime", "ollama"},
                                   {"text_only", true},
                                   {"model_id", "llama3"},
                                   {"model_digest", std::string(64, 'd')},
                                   {"binding_hash", binding},
                                   {"context_tokens", 8192},
                                   {"output_tokens", 1024}}}});
  view.props.environments = {environment};
  cells().environment_key.set("station:st-1:chamber:ch-1");

  view.props.selected_model.set("station-local/" + binding);
  const auto d = draft();
  EXPECT_EQ(d.model_policy, "station-local/" + binding);
  EXPECT_EQ(d.required_capabilities, (std::vector<std::string>{"model.local"}));
  // The task output is the last egress entry, after any that Skills declare.
  EXPECT_EQ(d.expected_egress.back().destination, "tarno.requester");

  // One name carries another binding and one carries none; both get the same message as a model
  // from elsewhere.
  for (const std::string& other :
       {"station-local/" + std::string(64, 'e'), std::string("station-local/")}) {
    view.props.selected_model.set(other);
    auto refused = assemble_task_contract(view);
    ASSERT_FALSE(refused);
    // The error is itself an optional refusal, so its presence is checked separately before the
    // message is read.
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(refused.error()->message,
              "This local model belongs to another Station or Chamber. Choose an available model "
              "before review.");
  }
}

}  // namespace task_contract_test
}  // namespace tarno::ui::chat
