/*
 * Defines value types that carry one evaluation each, with ids, hashes and times kept as plain
 * strings. Each type is declared to the JSON layer straight after its definition, and a new member
 * also needs an entry in its field table to reach the JSON.
 */
#pragma once

// The two evaluation ledgers of a Skill version: trusted (signed) and supplemental.

#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct TrustedSkillEvaluationView {
  std::string id;
  std::string skill_version_id;
  std::string content_hash;
  std::string suite_version;
  std::string outcome;
  std::vector<std::string> findings;
  std::vector<std::string> observed_capabilities;
  std::string evaluator_domain;
  std::string evaluator_key_id;
  std::string statement_hash;
  // Unset differs from an empty string, also in the defaulted comparison.
  std::optional<std::string> instruction_hash;
  std::string evaluated_at;
  std::string created_at;
  bool operator==(const TrustedSkillEvaluationView&) const = default;
};
TARNO_JSON_DECLARE(TrustedSkillEvaluationView);

struct SkillEvaluationView {
  std::string id;
  std::string tenant_id;
  std::string skill_version_id;
  std::string suite_version;
  std::string evaluator;
  json::Value environment;
  std::string status;
  // Unset is its own state, so two records differ when only one of them has evidence.
  std::optional<json::Value> evidence;
  std::optional<json::Value> security_findings;
  json::Value quality_metrics;
  std::vector<std::string> observed_capabilities;
  std::string created_at;
  bool operator==(const SkillEvaluationView&) const = default;
};
TARNO_JSON_DECLARE(SkillEvaluationView);

}  // namespace tarno::api
