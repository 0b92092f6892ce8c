#pragma once

// Passages, their events, contracts, plans and policy simulations, and the inputs that
// create a Passage and record a human verification.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct PassageView {
  std::uint16_t schema_version = 0;
  std::string id;
  std::string conversation_id;
  json::Value requester;  // null is a value
  std::optional<json::Value> station_owner;
  std::string state;
  std::optional<std::uint32_t> current_contract_revision;
  std::optional<std::string> current_contract_hash;
  std::optional<std::string> seal_id;
  bool operator==(const PassageView&) const = default;
};
TARNO_JSON_DECLARE(PassageView);

struct PassageEventView {
  std::string id;
  std::string passage_id;
  std::int64_t seq = 0;
  std::string event_type;
  std::optional<json::Value> payload;
  json::Value metadata;
  json::Value actor;
  std::string retention_class;
  std::int64_t created_at_ms = 0;
  bool operator==(const PassageEventView&) const = default;
};
TARNO_JSON_DECLARE(PassageEventView);

struct PassageContractView {
  json::Value contract;
  json::Value author;
  std::optional<std::string> accepted_by_user_id;
  std::optional<std::int64_t> accepted_at_ms;
  bool operator==(const PassageContractView&) const = default;
};
TARNO_JSON_DECLARE(PassageContractView);

// Equal plans ignore member order but never equate an integer with a fraction (1 vs 1.0).
struct PassagePlanView {
  std::string contract_hash;
  std::string plan_hash;
  json::Value plan;
  std::string proposed_by_model;
  std::string provider_family;
  bool operator==(const PassagePlanView&) const = default;
};
TARNO_JSON_DECLARE(PassagePlanView);

struct PassagePolicySimulationView {
  std::string contract_hash;
  bool eligible = false;
  std::vector<std::string> missing_flags;
  std::vector<std::string> missing_capabilities;
  std::vector<std::string> missing_gates;
  std::vector<std::string> data_flow_conflicts;
  std::uint32_t action_ceiling = 0;
  std::optional<std::uint64_t> token_ceiling;
  std::optional<std::uint64_t> cost_ceiling_microunits;
  std::uint64_t authorized_tool_count = 0;
  std::vector<std::string> warnings;
  bool operator==(const PassagePolicySimulationView&) const = default;
};
TARNO_JSON_DECLARE(PassagePolicySimulationView);

// Input.
struct NewPassageView {
  std::string conversation_id;
  std::string idempotency_key;
  bool operator==(const NewPassageView&) const = default;
};
TARNO_JSON_DECLARE(NewPassageView);

// Input; "evidence_hash" is written as null when there is none.
struct HumanVerificationInput {
  std::string contract_hash;
  std::string criterion_id;
  std::string outcome;  // "passed" or "failed"
  std::string summary;
  std::optional<std::string> evidence_hash;
  std::string idempotency_key;
  bool operator==(const HumanVerificationInput&) const = default;
};
TARNO_JSON_DECLARE(HumanVerificationInput);

}  // namespace tarno::api
