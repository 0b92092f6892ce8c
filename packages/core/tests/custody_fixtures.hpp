/*
 * Builds the matching bodies, signatures and signed records that the custody tests share. The body
 * functions give valid contents and the sign functions hash and sign what they are given, so a
 * test can alter one field, sign again and have the rest still agree. Transcript runs these steps
 * for a whole handoff, and the action and result helpers continue from its commit. Fixed times,
 * ids and seeds keep the records the same from run to run, and value() turns an unexpected refusal
 * into an exception.
 */
#pragma once

// A complete custody handoff transcript made from fixed seeds: a service key and two Station
// device keys. Records are signed through their public signing bytes, except the service's
// records, whose payload is built here as text so that its layout is checked independently.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/action/action_envelope.hpp"
#include "core/action_result/action_result.hpp"
#include "core/availability/availability_attestation.hpp"
#include "core/crypto/device_key_id.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/custody/commit_proof.hpp"
#include "core/custody/custody_action.hpp"
#include "core/custody/custody_state.hpp"
#include "core/custody/handoff_commit.hpp"
#include "core/custody/handoff_offer.hpp"
#include "core/custody/source_release.hpp"
#include "core/custody/target_acceptance.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core::custody_fixtures {

// All times are in milliseconds. The order is released (+1,000), observed (+1,500), accepted
// (+2,000), committed (+3,000); tests that step one millisecond past a bound rely on it.
constexpr std::int64_t kIssued = 1'700'000'000'000;
constexpr std::int64_t kExpires = kIssued + 600'000;
constexpr std::int64_t kReleased = kIssued + 1'000;
constexpr std::int64_t kObserved = kIssued + 1'500;  // the target's attestation
constexpr std::int64_t kAccepted = kIssued + 2'000;
constexpr std::int64_t kCommitted = kIssued + 3'000;
// Equals kIssued + 91,500, well before the offer ends, so a test can leave the attestation's
// window while still inside the offer's.
constexpr std::int64_t kAttestationExpires = kObserved + 90'000;
// Must not be zero, which for_offer refuses. The wire test also searches for the literal 7.
constexpr std::uint64_t kConfigRevision = 7;

// The seed is one byte repeated 32 times. The same byte gives the same key pair, so a signer can
// be made afresh in each call and still match the key metadata below.
inline Ed25519Signer signer(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  return Ed25519Signer::from_seed(seed);
}
inline Ed25519Signer service_signer() {
  return signer(0x51);
}
inline Ed25519Signer source_signer() {
  return signer(0x52);
}
inline Ed25519Signer target_signer() {
  return signer(0x53);
}

inline SigningKeyMetadata service_key() {
  return {KeyId::from_text("tarno-cloud-2024").value(), SignatureAlgorithm::Ed25519,
          service_signer().public_key()};
}
// A device's key id is derived from its public key, unlike the service's, which is a chosen name.
// The id therefore follows the key when a test signs with another device.
inline SigningKeyMetadata device_key(const Ed25519Signer& s) {
  return {station_device_key_id(s.public_key()).value(), SignatureAlgorithm::Ed25519,
          s.public_key()};
}
inline SigningKeyMetadata source_key() {
  return device_key(source_signer());
}
inline SigningKeyMetadata target_key() {
  return device_key(target_signer());
}

template <class Id>
Id id(std::string_view text) {
  // value() throws on a malformed literal. For the constants below that would happen during static
  // initialisation, where an escaping exception ends the program.
  return Id::from_str(text).value();
}
inline const Uuid kHandoff = id<Uuid>("0d2a3c4e-5f60-4172-8394-a5b6c7d8e9f0");
inline const PassageId kPassage = id<PassageId>("11111111-2222-4333-8444-555555555555");
inline const StationId kSource = id<StationId>("a0000000-0000-4000-8000-00000000000a");
inline const StationId kTarget = id<StationId>("b0000000-0000-4000-8000-00000000000b");
inline const ChamberId kChamber = id<ChamberId>("c0000000-0000-4000-8000-00000000000c");
inline const StepId kStepLow = id<StepId>("00000000-0000-4000-8000-000000000001");
inline const StepId kStepHigh = id<StepId>("f0000000-0000-4000-8000-000000000002");
// Shared by the offer and the later action, so that both name the same contract.
inline const ContentHash kContract = ContentHash::digest(std::string_view("contract"));

inline CustodyCheckpoint checkpoint() {
  return {3, ContentHash::digest(std::string_view("results")), 5,
          ContentHash::digest(std::string_view("journal"))};
}

// Custody moves from epoch 1 to epoch 2; bindings and expected messages in the tests depend on
// that 2.
inline HandoffOfferBody offer_body() {
  return {.schema_version = 1,
          .handoff_id = kHandoff,
          .passage_id = kPassage,
          .accepted_contract_hash = kContract,
          .from_epoch = CustodyEpoch(1),
          .to_epoch = CustodyEpoch(2),
          .completed = checkpoint(),
          .source_station_id = kSource,
          .target_station_id = kTarget,
          .target_chamber_id = kChamber,
          .allowed_remaining_step_ids = {kStepHigh, kStepLow},
          .issued_at_ms = kIssued,
          .expires_at_ms = kExpires,
          .reason_code = "owner_request"};
}

// The state is copied from the offer itself, as custody stood before the handoff, with from_epoch
// and the source Station. An offer with other ids therefore still gets a matching state.
inline CurrentCustodyState state_for(const HandoffOfferBody& body) {
  return CurrentCustodyState::make(body.passage_id, body.accepted_contract_hash, body.from_epoch,
                                   body.source_station_id, body.completed)
      .value();
}

// The service's signature over the canonical {"domain": tag, hash_key: hash, body_key: body},
// built from the body's JSON text. `key` may name another key id or domain for refusals.
template <class Body>
DetachedSignature service_sign(std::string_view domain, std::string_view body_key, const Body& body,
                               std::string_view hash_key, const ContentHash& hash,
                               const KeyId& key_id = service_key().key_id) {
  // The pieces go in unescaped, so the domain and key names must contain no quotes or backslashes.
  // Their order here does not matter, since the text is parsed and made canonical before signing.
  const std::string text = "{\"domain\":\"" + std::string(domain) + "\",\"" +
                           std::string(hash_key) + "\":\"" + hash.to_hex() + "\",\"" +
                           std::string(body_key) + "\":" + json::to_text(body).value() + "}";
  const auto bytes = canonical_json_bytes(json::parse(text).value()).value();
  // key_id changes the label only; the service's key signs whatever id is given.
  return service_signer().sign_detached(key_id, bytes);
}

// Builds the record directly, with no make step that could refuse it. Hash and signature are
// computed before body is moved away. Passing another domain gives a genuine signature made for a
// different purpose.
inline SignedHandoffOffer sign_offer(HandoffOfferBody body,
                                     std::string_view domain = SignedHandoffOffer::kSigningDomain) {
  const auto hash = ContentHash::of_canonical(body).value();
  auto signature = service_sign(domain, "offer", body, "offer_hash", hash);
  return {std::move(body), hash, std::move(signature)};
}

// Applies no time rule, so a commit dated 0 can be signed here and left for verification to
// refuse.
inline SignedHandoffCommit sign_commit(HandoffCommitBody body) {
  const auto hash = ContentHash::of_canonical(body).value();
  auto signature =
      service_sign(SignedHandoffCommit::kSigningDomain, "commit", body, "commit_hash", hash);
  return {std::move(body), hash, std::move(signature)};
}

// The key id is taken from the signer passed in, so a release signed by another device is still
// consistent in itself. The signing bytes must be made before body is moved.
inline SignedSourceRelease sign_release(SourceReleaseBody body,
                                        const Ed25519Signer& key = source_signer()) {
  const auto bytes = SignedSourceRelease::signing_bytes_for(body).value();
  auto signature = key.sign_detached(device_key(key).key_id, bytes);
  return SignedSourceRelease::make(std::move(body), std::move(signature)).value();
}

// Lets a body with config_revision 0 through, which for_offer would refuse; the wire test needs
// such a record.
inline SignedTargetAcceptance sign_acceptance(TargetAcceptanceBody body,
                                              const Ed25519Signer& key = target_signer()) {
  const auto bytes = SignedTargetAcceptance::signing_bytes_for(body).value();
  auto signature = key.sign_detached(device_key(key).key_id, bytes);
  return SignedTargetAcceptance::make(std::move(body), std::move(signature)).value();
}

inline AvailabilityAttestation attestation_body() {
  AvailabilityDecision decision;
  // Ends up in the acceptance body, where for_offer refuses a zero.
  decision.policy_revision = 4;
  decision.policy_hash = ContentHash::digest(std::string_view("policy"));
  decision.accepting_new_passages = true;
  decision.reason_code = "always_on";
  return {kTarget, decision, kObserved, kAttestationExpires};
}

inline SignedAvailabilityAttestation sign_attestation(AvailabilityAttestation a) {
  const auto bytes = SignedAvailabilityAttestation::signing_bytes_for(a).value();
  auto signature = target_signer().sign_detached(target_key().key_id, bytes);
  return SignedAvailabilityAttestation::make(std::move(a), std::move(signature)).value();
}

// The hashes come from the records passed in, so after signing a record again a test must build a
// new commit body from it. committed_at_ms is fixed; tests that need another time overwrite it.
inline HandoffCommitBody commit_body_for(const SignedHandoffOffer& offer,
                                         const SignedSourceRelease& release,
                                         const SignedTargetAcceptance& acceptance) {
  return {.schema_version = 1,
          .handoff_id = offer.offer.handoff_id,
          .passage_id = offer.offer.passage_id,
          .from_epoch = offer.offer.from_epoch,
          .to_epoch = offer.offer.to_epoch,
          .offer_hash = offer.offer_hash,
          .source_release_hash = release.release_hash,
          .target_acceptance_hash = acceptance.acceptance_hash,
          .committed_at_ms = kCommitted};
}

// The happy transcript, each record built the way its holder builds it.
struct Transcript {
  // Members are initialised in declaration order and later ones read earlier ones: verified()
  // needs offer, acceptance also needs attestation, and commit needs the hashes of offer, release
  // and acceptance. Moving offer or attestation further down would read a member before it is
  // constructed.
  SignedHandoffOffer offer = sign_offer(offer_body());
  SignedAvailabilityAttestation attestation = sign_attestation(attestation_body());
  SignedSourceRelease release =
      sign_release(SourceReleaseBody::for_offer(verified(), kReleased).value());
  SignedTargetAcceptance acceptance = sign_acceptance(
      TargetAcceptanceBody::for_offer(verified(), kConfigRevision, attestation, kAccepted).value());
  // Assigning a new record to another member later does not update this one; a replaced release,
  // for instance, leaves its old hash here.
  SignedHandoffCommit commit = sign_commit(commit_body_for(offer, release, acceptance));

  // Verifies afresh on each call, at the first instant of the offer's window, and throws if the
  // offer does not verify.
  VerifiedHandoffOffer verified() const {
    return offer.verify_for_state(service_key(), state_for(offer.offer), kIssued).value();
  }
  // Of the three public keys the proof carries just the source's; the caller hands the service's
  // and the target's to verify.
  CustodyCommitProof proof() const {
    return {offer, release, acceptance, attestation, commit, source_key()};
  }
};

// An action for the new custodian, issued after the commit, with no Gate grants.
inline BoundedActionIntent custody_intent() {
  BoundedActionIntent out;
  out.action_id = id<ActionId>("ac000000-0000-4000-8000-0000000000ac");
  out.passage_id = kPassage;
  // Step, Station and Chamber repeat values from the offer, so the action fits the custody that
  // the commit creates.
  out.step_id = kStepLow;
  out.station_id = kTarget;
  out.chamber_id = kChamber;
  out.tool = "fs.read_file";
  out.required_capability = Capability::FilesystemRead;
  out.required_capabilities = {Capability::FilesystemRead};
  out.arguments = json::parse(R"({"path":"notes.md"})").value();
  out.idempotency_key = "idem-custody-1";
  out.issued_at_ms = kCommitted + 1'000;
  out.expires_at_ms = kCommitted + 600'000;
  out.resource_limits = {30'000, 65'536, std::nullopt, std::nullopt};
  out.contract_hash = kContract;
  return out;
}
// One second after the action is issued and long before it expires. Results begin at this instant.
constexpr std::int64_t kActionNow = kCommitted + 2'000;

inline ActionEnvelope sign_action(BoundedActionIntent intent) {
  ActionEnvelope out{BoundedAction{std::move(intent), {}}, {}, {}};
  // The hash covers the intent alone. It is set before signing_bytes() is called because those
  // bytes are taken from out as it then stands.
  out.action_hash = ContentHash::of_canonical(out.action.intent).value();
  out.cloud_signature =
      service_signer().sign_detached(service_key().key_id, out.signing_bytes().value());
  return out;
}

inline SignedCustodyActionEnvelope sign_custody_action(
    ActionEnvelope action, CustodyActionBinding custody,
    std::string_view domain = SignedCustodyActionEnvelope::kSigningDomain,
    const KeyId& key_id = service_key().key_id) {
  // The payload names the action by its hash, so action_hash must already be set, as sign_action
  // does.
  auto signature =
      service_sign(domain, "custody", custody, "action_hash", action.action_hash, key_id);
  return {std::move(action), custody, std::move(signature)};
}

inline ActionResultBody result_body_for(const BoundedActionIntent& intent) {
  ActionResultBody body;
  body.action_id = intent.action_id;
  body.passage_id = intent.passage_id;
  body.step_id = intent.step_id;
  body.station_id = intent.station_id;
  body.chamber_id = intent.chamber_id;
  // Hashed the same way as in sign_action, so the result refers to the action built from this
  // intent.
  body.action_hash = ContentHash::of_canonical(intent).value();
  body.outcome = {ActionOutcome::Failed{"tool_error", "The file could not be read."}};
  body.execution = {"sandbox", 1, kActionNow, kActionNow + 10, std::nullopt};
  return body;
}

// The target signs, being the Station that custody_intent names and the result repeats.
inline ActionResult sign_result(ActionResultBody body) {
  const auto bytes = ActionResult::signing_bytes_for(body).value();
  auto signature = target_signer().sign_detached(target_key().key_id, bytes);
  return ActionResult::make(std::move(body), std::move(signature)).value();
}

}  // namespace tarno::core::custody_fixtures
