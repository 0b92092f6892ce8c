/*
 * Builds one valid action for the tests, from intent to signed envelope, and writes the same
 * content as canonical JSON text by hand. intent() and grant() make the parts; sign() hashes the
 * intent and signs the result with a fixed key; signed_envelope() joins them. The functions return
 * fresh values, so a test may change its copy freely. The builders and the written text must
 * change together, since tests compare one with the other.
 */
#pragma once

// One valid action, with fixed identifiers and times, and its canonical JSON written out by hand
// so that tests compare the code's bytes with bytes it did not produce.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/action/action_envelope.hpp"
#include "core/action/bounded_action_intent.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/domain/key_id.hpp"
#include "json/read.hpp"

namespace tarno::core::action_fixtures {

// Milliseconds. The written JSON repeats the derived times as digits, such as 1699999999000 for
// kIssued and 1700000600000 for kExpires, so a new value here needs new digits there.
inline constexpr std::int64_t kNow = 1'700'000'000'000;
inline constexpr std::int64_t kIssued = kNow - 1'000;
inline constexpr std::int64_t kExpires = kNow + 600'000;

// No two of these ids are equal, so a member filled from the wrong one changes the bytes.
inline constexpr std::string_view kAction = "a0000000-0000-4000-8000-000000000001";
inline constexpr std::string_view kPassage = "b0000000-0000-4000-8000-000000000002";
inline constexpr std::string_view kStep = "c0000000-0000-4000-8000-000000000003";
inline constexpr std::string_view kStation = "d0000000-0000-4000-8000-000000000004";
inline constexpr std::string_view kChamber = "e0000000-0000-4000-8000-000000000005";
inline constexpr std::string_view kSkill = "f0000000-0000-4000-8000-000000000006";
inline constexpr std::string_view kSkillVersion = "f1000000-0000-4000-8000-000000000007";
inline constexpr std::string_view kGate = "90000000-0000-4000-8000-000000000008";
inline constexpr std::string_view kApprover = "91000000-0000-4000-8000-000000000009";

template <class Id>
Id id(std::string_view text) {
  return Id::from_str(text).value();
}

// Computed and not written out: the expected JSON fixes the place and form of a hash, not its
// digits.
inline std::string contract_hex() {
  return ContentHash::digest(std::string_view("contract")).to_hex();
}
inline std::string skill_hex() {
  return ContentHash::digest(std::string_view("skill")).to_hex();
}

// Passes validate as it stands. effect_expectation is left at its default, which is why
// intent_canonical has no such member.
inline BoundedActionIntent intent() {
  BoundedActionIntent out;
  out.action_id = id<ActionId>(kAction);
  out.passage_id = id<PassageId>(kPassage);
  out.step_id = id<StepId>(kStep);
  out.station_id = id<StationId>(kStation);
  out.chamber_id = id<ChamberId>(kChamber);
  out.tool = "fs.read_file";
  out.required_capability = Capability::FilesystemRead;
  // Must contain required_capability, or validate fails.
  out.required_capabilities = {Capability::FilesystemRead};
  // Spaced, with path before max_lines, so the canonical form has to sort and compact it.
  out.arguments = json::parse(R"({"path": "notes/todo.md", "max_lines": 200})").value();
  out.idempotency_key = "idem-1";
  out.issued_at_ms = kIssued;
  out.expires_at_ms = kExpires;
  // In order: timeout, output bytes, memory, CPU time. The two without a value appear in the
  // canonical text as null and are not left out.
  out.resource_limits = {30'000, 65'536, std::nullopt, std::nullopt};
  out.data_egress = DataEgressMode::LocalFirst;
  out.contract_hash = ContentHash::digest(std::string_view("contract"));
  out.pinned_skills = {PinnedSkill{id<SkillId>(kSkill), id<SkillVersionId>(kSkillVersion), "1.2.0",
                                   ContentHash::digest(std::string_view("skill"))}};
  return out;
}

// The canonical JSON of intent(), members sorted by hand.
inline std::string intent_canonical() {
  return R"({"action_id":")" + std::string(kAction) +
         R"(","arguments":{"max_lines":200,"path":"notes/todo.md"},"chamber_id":")" +
         std::string(kChamber) + R"(","contract_hash":")" + contract_hex() +
         R"(","data_egress":"local_first","expires_at_ms":1700000600000,"idempotency_key":"idem-1","issued_at_ms":1699999999000,"passage_id":")" +
         std::string(kPassage) + R"(","pinned_skills":[{"content_hash":")" + skill_hex() +
         R"(","semantic_version":"1.2.0","skill_id":")" + std::string(kSkill) +
         R"(","version_id":")" + std::string(kSkillVersion) +
         R"("}],"required_capabilities":["filesystem.read"],"required_capability":"filesystem.read","resource_limits":{"cpu_time_ms":null,"max_output_bytes":65536,"memory_bytes":null,"timeout_ms":30000},"schema_version":1,"station_id":")" +
         std::string(kStation) + R"(","step_id":")" + std::string(kStep) +
         R"(","tool":"fs.read_file"})";
}

// Takes the hash as a parameter, so that a grant can be bound to an intent other than the
// fixture's.
inline GateGrant grant(const ContentHash& action_hash) {
  GateGrant out;
  out.gate_id = id<GateId>(kGate);
  // Repeats the ids and the primary capability of intent(); a difference would make the gate fail
  // to match the action.
  out.binding = {id<ActionId>(kAction),   action_hash,
                 id<PassageId>(kPassage), id<StationId>(kStation),
                 id<ChamberId>(kChamber), Capability::FilesystemRead};
  out.scope = {GateScope::Once{}};
  out.approved_by = {ActorKind::User, id<Uuid>(kApprover)};
  out.approved_at_ms = kNow - 60'000;
  // One hour after kNow, while the action ends after ten minutes, so the action runs out first
  // unless a test extends it.
  out.expires_at_ms = kNow + 3'600'000;
  return out;
}

// The canonical JSON of grant(hash), members sorted by hand.
inline std::string grant_canonical(const ContentHash& action_hash) {
  // schema_version and its value 1 come from the default of GateGrant, which grant() does not set.
  return R"({"approved_at_ms":1699999940000,"approved_by":{"id":")" + std::string(kApprover) +
         R"(","kind":"user"},"binding":{"action_hash":")" + action_hash.to_hex() +
         R"(","action_id":")" + std::string(kAction) +
         R"(","capability":"filesystem.read","chamber_id":")" + std::string(kChamber) +
         R"(","passage_id":")" + std::string(kPassage) + R"(","station_id":")" +
         std::string(kStation) + R"("},"expires_at_ms":1700003600000,"gate_id":")" +
         std::string(kGate) + R"(","schema_version":1,"scope":{"scope":"once"}})";
}

inline Ed25519Signer cloud_signer() {
  std::array<std::uint8_t, 32> seed{};
  // The seed runs from 0xa0 to 0xbf. Ed25519 signatures are deterministic, so a fixed seed gives
  // the same key and the same signatures on each run.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0xa0 + i);
  return Ed25519Signer::from_seed(seed);
}

inline KeyId cloud_key_id() {
  return KeyId::from_text("tarno-cloud-2024").value();
}

inline SigningKeyMetadata cloud_key() {
  // Makes the signer again and still gets the matching key, because the seed is fixed.
  return {cloud_key_id(), SignatureAlgorithm::Ed25519, cloud_signer().public_key()};
}

// The service's side: the envelope of `action`, hashed and signed as it would be.
inline ActionEnvelope sign(BoundedAction action) {
  ActionEnvelope out{std::move(action), {}, {}};
  // Has to come before the signing: signing_bytes includes action_hash, so a signature made
  // earlier would cover the empty placeholder.
  out.action_hash = ContentHash::of_canonical(out.action.intent).value();
  out.cloud_signature = cloud_signer().sign_detached(cloud_key_id(), out.signing_bytes().value());
  return out;
}

inline ActionEnvelope signed_envelope() {
  // The grant needs the action's hash before the envelope exists. This is not circular, because
  // the hash covers the intent and not the grants.
  const auto hash = ContentHash::of_canonical(intent()).value();
  return sign(BoundedAction{intent(), {grant(hash)}});
}

}  // namespace tarno::core::action_fixtures
