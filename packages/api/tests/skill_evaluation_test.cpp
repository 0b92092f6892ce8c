/*
 * Checks the reading of two kinds of skill evaluation, trusted and supplemental, with a focus on
 * which members may be missing and which may be null. For each kind a helper builds a record from
 * fixed members, and the cases append the members under test. A read error is compared as exact
 * text, and later checks look at the values that missing or null members turn into.
 */
#include "api/records/skill_evaluation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api_read_cases.hpp"
#include "json/read.hpp"

namespace api = tarno::api;
namespace json = tarno::json;

namespace {

using api_cases::read_outcome;

// Gives ten of the thirteen fields, enough for a successful read. Added members must begin with a
// comma.
std::string trusted(std::string_view members) {
  return std::string(
             R"({"id":"e","skill_version_id":"v","content_hash":"h","suite_version":"1","outcome":"passed",)"
             R"("evaluator_domain":"d","evaluator_key_id":"k","statement_hash":"sh","evaluated_at":"a",)"
             R"("created_at":"c")") +
         std::string(members) + "}";
}

// Gives seven of the twelve fields and is not readable alone: `environment` and `quality_metrics`
// are required, so a case that should succeed has to add both.
std::string supplemental(std::string_view members) {
  return std::string(
             R"({"id":"e","tenant_id":"t","skill_version_id":"v","suite_version":"1","evaluator":"x",)"
             R"("status":"done","created_at":"c")") +
         std::string(members) + "}";
}

}  // namespace

TEST(SkillEvaluationRecords, TrustedReads) {
  // The lists may be left out but not be null, whereas `instruction_hash` may be either.
  const std::pair<std::string, std::string> cases[] = {
      {trusted(""), "ok"},
      {trusted(R"(,"findings":null)"), "invalid type: null, expected a sequence"},
      {trusted(R"(,"findings":["a",2])"), "invalid type: integer `2`, expected a string"},
      {trusted(R"(,"instruction_hash":null,"unknown":{"k":[1]})"), "ok"},
      {"[]", "invalid length 0, expected struct TrustedSkillEvaluationView with 13 elements"},
      {"true", "invalid type: boolean `true`, expected struct TrustedSkillEvaluationView"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_outcome<api::TrustedSkillEvaluationView>(text), expected) << text;

  const auto bare = json::from_text<api::TrustedSkillEvaluationView>(trusted("")).value();
  EXPECT_TRUE(bare.findings.empty());
  EXPECT_TRUE(bare.observed_capabilities.empty());
  EXPECT_EQ(bare.instruction_hash, std::nullopt);
  // One bad element fails the whole list, even after a good one.
  EXPECT_EQ(read_outcome<std::vector<api::TrustedSkillEvaluationView>>(
                "[" + trusted("") + "," + trusted(R"(,"findings":null)") + "]"),
            "invalid type: null, expected a sequence");
}

TEST(SkillEvaluationRecords, SupplementalReads) {
  // Null is fine for `evidence` and `security_findings`, but not for `observed_capabilities`,
  // which must be a list when present.
  const std::pair<std::string, std::string> cases[] = {
      {supplemental(R"(,"environment":null,"quality_metrics":null)"), "ok"},
      {supplemental(R"(,"quality_metrics":null)"), "missing field `environment`"},
      {supplemental(
           R"(,"environment":{},"quality_metrics":{},"evidence":null,"security_findings":null)"),
       "ok"},
      {supplemental(R"(,"environment":{},"quality_metrics":{},"observed_capabilities":null)"),
       "invalid type: null, expected a sequence"},
      {"[]", "invalid length 0, expected struct SkillEvaluationView with 12 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_outcome<api::SkillEvaluationView>(text), expected) << text;

  const auto nulls = json::from_text<api::SkillEvaluationView>(
                         supplemental(R"(,"environment":null,"quality_metrics":null)"))
                         .value();
  // A required member given as null is kept as a JSON null, while an optional one that is left out
  // becomes an empty optional.
  EXPECT_TRUE(nulls.environment.is_null());
  EXPECT_EQ(nulls.evidence, std::nullopt);
  EXPECT_EQ(nulls.security_findings, std::nullopt);
}
