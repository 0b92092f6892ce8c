/*
 * Builds the JSON that goes down a Station tunnel and checks the signed result that comes back.
 * The configuration builders are plain functions from values to JSON: Chamber records go into
 * snapshots or into delta operations, and the caller chooses the revisions. sign_action turns a
 * request into a typed intent, hashes it, signs the envelope and keeps both the typed envelope and
 * its JSON. verify_result needs that same SignedAction again, with the hello whose device key
 * signed the result.
 */
#include "test_service/station_actions.hpp"

#include <chrono>
#include <stdexcept>

#include "core/crypto/verify_signature.hpp"
#include "core/domain/identifiers.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "test_service/generated.hpp"
#include "test_service/station_link.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;

// Goes through text so that the JSON is read by the same typed reader as stored or received data.
// `what` opens the exception's message, to tell which value failed.
template <class T>
T read_or_throw(const Json& value, const char* what) {
  auto read = json::from_text<T>(value.dump());
  if (!read) throw std::invalid_argument(std::string(what) + ": " + read.error().message);
  return std::move(*read);
}

template <class T>
Json to_json(const T& value) {
  return Json::parse(json::to_text(value).value());
}

// A given text has to parse as an Id, since its value is taken without a fallback; a new id is
// made only when none was given.
template <class Id>
Id id_or_new(const std::optional<std::string>& text) {
  if (!text) return Id::new_v4();
  return Id::from_str(*text).value();
}

}  // namespace

// The sharing mode, the empty skill list and the null display hint are the same for each Chamber;
// the rest comes from the record.
Json chamber_json(const ChamberRecord& chamber) {
  return {{"schema_version", 1},
          {"id", chamber.id},
          {"station_id", chamber.station_id},
          {"owner_user_id", chamber.owner_user_id},
          {"name", chamber.name},
          {"display_hint", nullptr},
          {"state", chamber.state},
          {"capabilities", chamber.capabilities},
          {"data_egress", chamber.data_egress},
          {"sharing", {{"mode", "owner_only"}}},
          {"allowed_skill_versions", Json::array()},
          {"policy_revision", chamber.policy_revision}};
}

// Both modes are plain strings side by side, so swapped arguments still compile. Mind that the
// allowlist comes last here but second in the JSON.
Json runner_policy(std::string shell_mode, std::string fs_write_mode,
                   std::vector<std::string> shell_allowlist) {
  return {{"shell_mode", std::move(shell_mode)},
          {"shell_allowlist", std::move(shell_allowlist)},
          {"fs_write_mode", std::move(fs_write_mode)}};
}

Json config_snapshot(std::uint64_t config_revision, std::uint64_t policy_revision,
                     const std::vector<ChamberRecord>& chambers, Json policy) {
  // Starts as an explicit array because a default Json is null: without Chambers the snapshot
  // would otherwise carry null instead of [].
  Json records = Json::array();
  for (const auto& chamber : chambers) records.push_back(chamber_json(chamber));
  return {{"config_revision", config_revision},
          {"policy_revision", policy_revision},
          {"chambers", std::move(records)},
          {"policy", std::move(policy)},
          {"availability", nullptr}};
}

// The operations keep the order of the vector. Nothing here compares the two revisions, so the
// caller has to pass a matching pair.
Json config_delta(std::uint64_t base_revision, std::uint64_t new_revision,
                  std::vector<Json> operations) {
  return {{"base_revision", base_revision},
          {"new_revision", new_revision},
          {"operations", std::move(operations)}};
}

Json upsert_chamber(const ChamberRecord& chamber) {
  return {{"op", "upsert_chamber"}, {"data", chamber_json(chamber)}};
}

// The double braces round chamber_id matter: one pair inside a list becomes an object, while
// single braces would give an array of two strings.
Json remove_chamber(const std::string& chamber_id) {
  return {{"op", "remove_chamber"}, {"data", {{"chamber_id", chamber_id}}}};
}

Json set_policy(std::uint64_t policy_revision, Json policy) {
  return {{"op", "set_policy"},
          {"data", {{"policy_revision", policy_revision}, {"policy", std::move(policy)}}}};
}

// `capabilities` must not be empty, since at(0) throws on an empty list; its first entry is sent
// both alone and within the full list. Without an idempotency key the key is "idem-" and the
// action id, so two requests with the same given action id also share the key.
SignedAction sign_action(const ActionRequest& request) {
  const auto action_id = id_or_new<core::ActionId>(request.action_id);
  // Issued one second in the past, so a receiver whose clock is slightly behind does not see a
  // future time. The expiry counts from here: with now at 1,000,000 ms, issued is 999,000 and
  // expiry 1,599,000, which leaves 599 seconds.
  const auto issued = now_ms() - 1'000;
  const Json intent = {
      {"schema_version", 1},
      {"action_id", action_id.to_string()},
      {"passage_id", request.passage_id.value_or(new_uuid())},
      {"step_id", request.step_id.value_or(new_uuid())},
      {"station_id", request.station_id},
      {"chamber_id", request.chamber_id},
      {"tool", request.tool},
      {"required_capability", request.capabilities.at(0)},
      {"required_capabilities", request.capabilities},
      {"effect_expectation", request.may_mutate ? "may_mutate" : "read_only"},
      {"arguments", request.arguments},
      {"idempotency_key", request.idempotency_key.value_or("idem-" + action_id.to_string())},
      {"issued_at_ms", issued},
      {"expires_at_ms", issued + 600'000},
      {"resource_limits",
       {{"timeout_ms", request.timeout_ms},
        {"max_output_bytes", request.max_output_bytes},
        {"memory_bytes", nullptr},
        {"cpu_time_ms", nullptr}}},
      {"data_egress", request.data_egress},
      {"contract_hash", core::ContentHash::digest(std::string_view("contract")).to_hex()},
      {"pinned_skills", Json::array()}};

  SignedAction out;
  auto& envelope = out.envelope;
  // The order matters: the hash is taken from the typed intent, not from the JSON above, and the
  // signing bytes come from the envelope once intent and hash are set.
  envelope.action.intent = read_or_throw<core::BoundedActionIntent>(intent, "action intent");
  envelope.action_hash = core::ContentHash::of_canonical(envelope.action.intent).value();
  envelope.cloud_signature = service_signer().sign_detached(service_signing_key().key_id,
                                                            envelope.signing_bytes().value());
  // Written from the typed envelope, so the JSON sent describes the same intent that was hashed
  // and signed.
  out.data = {{"action", to_json(envelope.action)},
              {"action_hash", envelope.action_hash.to_hex()},
              {"cloud_signature", to_json(envelope.cloud_signature)}};
  return out;
}

// Checks in steps and returns the first failure as text: the result must read, the hello must give
// a usable key, the signature must hold over the result body, and the body must fit the action.
// `hello` has to be a JSON object, because value() throws on other types.
std::expected<core::ActionResult, std::string> verify_result(const Json& result,
                                                             const Json& hello,
                                                             const SignedAction& action) {
  auto read = json::from_text<core::ActionResult>(result.dump());
  if (!read) return std::unexpected("the result does not read: " + read.error().message);
  core::SigningKeyMetadata device;
  auto key_id = core::KeyId::from_text(hello.value("device_key_id", ""));
  auto public_key = core::Ed25519PublicKey::from_base64(hello.value("device_public_key", ""));
  if (!key_id || !public_key) return std::unexpected("the hello announced no device key");
  device.key_id = std::move(*key_id);
  device.public_key = *public_key;
  const auto bytes = core::ActionResult::signing_bytes_for(read->result);
  if (!bytes) return std::unexpected(bytes.error().message());
  if (auto verified = core::verify_detached_signature(device, read->station_signature, *bytes);
      !verified)
    return std::unexpected("the device signature does not verify: " + verified.error().message());
  // A valid signature shows only which device signed; this step ties the result to the envelope
  // that was sent, so a result for another action is turned down.
  if (auto answers = read->validate_for_action(action.envelope); !answers)
    return std::unexpected("the result does not answer the action: " + answers.error().message());
  return std::move(*read);
}

}  // namespace tarno::test_service
