/*
 * Covers skill proposals from reading them to moving them on. The record tests fix which members
 * are required and how null is kept. The rule tests fix which statuses may follow a given one,
 * what is written for a change of status, and how a proposal is made from a passage. The written
 * forms are compared byte for byte, so the order of the members counts too.
 */
#include "api/records/skill_proposal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/records/skill_proposal_rules.hpp"
#include "api_read_cases.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace api = tarno::api;
namespace json = tarno::json;

namespace {

using api_cases::read_outcome;

// Leaves out `reviewer_state`, which is required, so a case that should succeed has to add it.
// Added members must begin with a comma.
std::string proposal_text(std::string_view members) {
  return std::string(
             R"({"id":"p","tenant_id":"t","source_passage_id":"ps","proposed_by_user_id":"u",)"
             R"("status":"review","proposed_content_hash":"h","created_at":"c","updated_at":"u")") +
         std::string(members) + "}";
}

}  // namespace

TEST(SkillProposalRecords, Reads) {
  // `status` is already in the fixed members, so adding it again yields the duplicate error. The
  // array with 11 elements stops one short of the full record.
  const std::pair<std::string, std::string> cases[] = {
      {proposal_text(R"(,"reviewer_state":{"a":1},"target_skill_id":"s","decision_history":[1],)"
                     R"("resulting_skill_version_id":"v","x":{"y":[]})"),
       "ok"},
      {proposal_text(R"(,"reviewer_state":null)"), "ok"},
      {proposal_text(""), "missing field `reviewer_state`"},
      {proposal_text(R"(,"reviewer_state":1,"status":"x")"), "duplicate field `status`"},
      {R"(["p","t","ps",null,"u","review","h",null,null,null,"c"])",
       "invalid length 11, expected struct SkillProposalView with 12 elements"},
      {"[]", "invalid length 0, expected struct SkillProposalView with 12 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_outcome<api::SkillProposalView>(text), expected) << text;
  // An empty array is a valid list of proposals, although the same text is a length error for a
  // single one.
  EXPECT_EQ(read_outcome<std::vector<api::SkillProposalView>>("[]"), "ok");
}

TEST(SkillProposalRecords, OptionalsAndNullValue) {
  const auto none =
      json::from_text<api::SkillProposalView>(proposal_text(R"(,"reviewer_state":null)")).value();
  EXPECT_EQ(none.target_skill_id, std::nullopt);
  EXPECT_EQ(none.decision_history, std::nullopt);
  // `reviewer_state` is required and may hold any of the JSON values tried here, so its null is
  // kept as a value and not turned into an absence.
  EXPECT_TRUE(none.reviewer_state.is_null());
  const auto null_history = json::from_text<api::SkillProposalView>(
                                proposal_text(R"(,"reviewer_state":1,"decision_history":null)"))
                                .value();
  EXPECT_EQ(null_history.decision_history, std::nullopt);  // none, not a JSON null
  const auto object_history =
      json::from_text<api::SkillProposalView>(
          proposal_text(R"(,"reviewer_state":1,"decision_history":{"z":1,"a":[true]})"))
          .value();
  ASSERT_TRUE(object_history.decision_history);
  // The stored object prints its keys sorted: `z` was read first, but `a` is written first.
  EXPECT_EQ(object_history.decision_history->dump(), R"({"a":[true],"z":1})");
}

// The array form takes the five members in the order of the object above, so four elements lack
// the status.
TEST(SkillProposalRecords, PassageProposalReads) {
  EXPECT_EQ(
      read_outcome<api::PassageSkillProposalView>(
          R"({"proposal_id":"p","skill_id":"s","version_id":"v","content_hash":"h","status":"draft"})"),
      "ok");
  EXPECT_EQ(read_outcome<api::PassageSkillProposalView>(R"(["p","s","v","h"])"),
            "invalid length 4, expected struct PassageSkillProposalView with 5 elements");
  EXPECT_EQ(read_outcome<api::PassageSkillProposalView>("null"),
            "invalid type: null, expected struct PassageSkillProposalView");
}

TEST(SkillProposalRules, TransitionsExactBytes) {
  // A decision is recorded for approved and rejected only. The other statuses write null for it,
  // and members without a value are written as null and not dropped.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"approved",
       R"({"status":"approved","reviewer_state":{"reviewed_in":"skill_workbench"},)"
       R"("decision_history":{"decision":"approved"},"resulting_skill_version_id":"v9"})"},
      {"rejected",
       R"({"status":"rejected","reviewer_state":{"reviewed_in":"skill_workbench"},)"
       R"("decision_history":{"decision":"rejected"},"resulting_skill_version_id":null})"},
      {"withdrawn", R"({"status":"withdrawn","reviewer_state":{"reviewed_in":"skill_workbench"},)"
                    R"("decision_history":null,"resulting_skill_version_id":null})"},
      {"scanning", R"({"status":"scanning","reviewer_state":{"reviewed_in":"skill_workbench"},)"
                   R"("decision_history":null,"resulting_skill_version_id":null})"},
  };
  for (const auto& [status, bytes] : cases) {
    // The same version id is passed for each status, so the nulls in the expected texts show that
    // it is used for approved alone.
    const auto transition = api::skill_proposal_transition(status, "v9");
    ASSERT_TRUE(transition) << status;
    EXPECT_EQ(json::to_text(*transition).value(), bytes) << status;
  }
  // An approval without a resulting version gives no transition at all.
  EXPECT_EQ(api::skill_proposal_transition("approved", std::nullopt), std::nullopt);
}

TEST(SkillProposalRules, NextStatuses) {
  using List = std::vector<std::string_view>;
  // Withdrawing is possible from each status that has a next step, and rejecting from scanning as
  // well as from review. Finished and unknown statuses both give an empty list, so a caller cannot
  // tell them apart by it.
  const std::pair<const char*, List> cases[] = {
      {"draft", {"proposed", "withdrawn"}},
      {"proposed", {"scanning", "withdrawn"}},
      {"scanning", {"review", "rejected", "withdrawn"}},
      {"review", {"approved", "rejected", "withdrawn"}},
      {"approved", {}},
      {"rejected", {}},
      {"withdrawn", {}},
      {"other", {}},
  };
  for (const auto& [status, expected] : cases) {
    const auto next = api::next_skill_proposal_statuses(status);
    EXPECT_EQ(List(next.begin(), next.end()), expected) << status;
  }
}

TEST(SkillProposalRules, NewPassageProposal) {
  // The bytes E3 80 80 are an ideographic space, so trimming has to know Unicode white space and
  // not just ASCII. The idempotency key is built from the trimmed version, which gives "P:S:1.2.0"
  // at its end however the version was typed.
  const auto input = api::new_passage_skill_proposal("P", "S", " \t1.2.0\xE3\x80\x80\n");
  ASSERT_TRUE(input);
  EXPECT_EQ(
      json::to_text(*input).value(),
      R"({"target_skill_id":"S","semantic_version":"1.2.0","idempotency_key":"passage-skill-proposal:P:S:1.2.0"})");
  EXPECT_EQ(api::new_passage_skill_proposal("P", "S", "1.2.0"), input);  // same key on every retry
  EXPECT_EQ(api::new_passage_skill_proposal("P", "", "1.2.0"), std::nullopt);
  // C2 A0 is a no-break space, so this version is blank after trimming and nothing is built.
  EXPECT_EQ(api::new_passage_skill_proposal("P", "S", " \xC2\xA0 "), std::nullopt);
}
