#pragma once

// What the service sends down a Station tunnel besides the handshake, built as the service
// builds it: configuration snapshots and deltas with their Chamber records, actions signed with
// the service's key (service_signer), and the check of a Station's signed result against the
// device key its hello announced. Configuration frames carry no signature of their own: the
// accepted session is what the Station trusts them by.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/action/action_envelope.hpp"
#include "core/action_result/action_result.hpp"

namespace tarno::test_service {

// The service's record of one Chamber: active, owned by `owner_user_id`.
struct ChamberRecord {
  std::string id;
  std::string station_id;
  std::string owner_user_id = "00000000-0000-4000-8000-00000000000a";
  std::string name = "Notes";
  std::string state = "active";
  std::vector<std::string> capabilities = {"filesystem.read", "filesystem.write"};
  std::string data_egress = "standard";
  std::uint64_t policy_revision = 1;
};
nlohmann::json chamber_json(const ChamberRecord& chamber);

// The owner's runner policy as the service hands it over.
nlohmann::json runner_policy(std::string shell_mode = "deny", std::string fs_write_mode = "auto",
                             std::vector<std::string> shell_allowlist = {});

// "config_snapshot" data.
nlohmann::json config_snapshot(std::uint64_t config_revision, std::uint64_t policy_revision,
                               const std::vector<ChamberRecord>& chambers,
                               nlohmann::json policy = runner_policy());

// "config_delta" data and its operations.
nlohmann::json config_delta(std::uint64_t base_revision, std::uint64_t new_revision,
                            std::vector<nlohmann::json> operations);
nlohmann::json upsert_chamber(const ChamberRecord& chamber);
nlohmann::json remove_chamber(const std::string& chamber_id);
nlohmann::json set_policy(std::uint64_t policy_revision, nlohmann::json policy);

// One action as the service issues it. The action id and the idempotency key are new unless
// given; the action is valid for ten minutes from now.
struct ActionRequest {
  std::string station_id;
  std::string chamber_id;
  std::string tool = "fs.read";
  nlohmann::json arguments = nlohmann::json::object();
  // The first is the capability the tool needs; the others are cross-cutting ones.
  std::vector<std::string> capabilities = {"filesystem.read"};
  bool may_mutate = false;
  std::string data_egress = "standard";
  std::optional<std::string> action_id;
  std::optional<std::string> idempotency_key;
  // The Passage and plan step the action belongs to; new ones unless given.
  std::optional<std::string> passage_id;
  std::optional<std::string> step_id;
  std::uint64_t timeout_ms = 30'000;
  std::uint64_t max_output_bytes = 1'048'576;
};

struct SignedAction {
  core::ActionEnvelope envelope;
  nlohmann::json data;  // the "action" message's data: the envelope as sent
  std::string action_id() const { return envelope.action.intent.action_id.to_string(); }
};

// The intent hashed and signed with the service's key ("local-service-1").
SignedAction sign_action(const ActionRequest& request);

// The Station's "action_result" data checked as the service checks it: the body and its hash,
// the device signature under the key that the hello (its data) announced, and that the result
// answers `action`. The result, or why it does not hold.
std::expected<core::ActionResult, std::string> verify_result(const nlohmann::json& result,
                                                             const nlohmann::json& hello,
                                                             const SignedAction& action);

}  // namespace tarno::test_service
