/*
 * Ties actions and their results to the custody epoch and handoff commit they run under. An
 * envelope read from JSON passes through a plain wire struct into make, which checks hashes and
 * the epoch but no signature. verify must follow before the action is acted on: it checks both
 * service signatures and then compares the intent with the committed custody. Results go the other
 * way: signing_bytes_for yields the bytes to sign, make joins the signature to the result, and
 * write_json sends it out. Both directions share the same epoch rule and the same signing layout.
 */
#include "core/custody/custody_action.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/domain/domain_failure.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr CustodyEpoch kFirstHandoffEpoch{2};

constexpr auto kCustodyActionBinding = json::record<CustodyActionBinding>(
    "CustodyActionBinding", json::field("epoch", &CustodyActionBinding::epoch),
    json::field("handoff_commit_hash", &CustodyActionBinding::handoff_commit_hash));

using Wire = SignedCustodyActionEnvelopeWire;
constexpr auto kWire =
    json::record<Wire>("SignedCustodyActionEnvelopeWire", json::field("action", &Wire::action),
                       json::field("custody", &Wire::custody),
                       json::field("custody_signature", &Wire::custody_signature));

constexpr auto kSignedCustodyActionResult = json::record<SignedCustodyActionResult>(
    "SignedCustodyActionResult", json::field("result", &SignedCustodyActionResult::result),
    json::field("custody", &SignedCustodyActionResult::custody),
    json::field("custody_signature", &SignedCustodyActionResult::custody_signature));

// Custody after a handoff is at least epoch 2, since epochs start at 1.
std::expected<void, DomainError> require_post_handoff_epoch(const CustodyActionBinding& custody) {
  if (custody.epoch < kFirstHandoffEpoch)
    return fail(
        DomainError::custody_epoch_mismatch(kFirstHandoffEpoch.value(), custody.epoch.value()));
  return {};
}

// The canonical {"domain": tag, hash_key: hash, "custody": binding}.
std::expected<std::string, DomainError> custody_signing_bytes(std::string_view domain,
                                                              std::string_view hash_key,
                                                              const ContentHash& hash,
                                                              const CustodyActionBinding& custody) {
  auto binding = canonical_json_bytes(custody);
  if (!binding) return fail(std::move(binding.error()));
  // The domain tag and the hash key both differ between envelopes and results, so a signature made
  // for one kind does not verify as the other, even with equal hashes and the same binding.
  return signing_payload_bytes(SigningSeparator::domain(domain), "custody", *binding, hash_key,
                               hash);
}

// Shared by signing_bytes_for and make, so a result that would be refused when assembled is
// already refused before anything is signed. The hash is computed again from the body instead of
// taking result_hash as given.
std::expected<void, DomainError> result_rules(const ActionResult& result,
                                              const CustodyActionBinding& custody) {
  if (auto ok = result.result.validate(); !ok) return ok;
  auto hash = ContentHash::of_canonical(result.result);
  if (!hash) return fail(std::move(hash.error()));
  if (*hash != result.result_hash) return fail(DomainError::hash_mismatch("action result"));
  return require_post_handoff_epoch(custody);
}

}  // namespace

TARNO_JSON_RECORD(CustodyActionBinding, kCustodyActionBinding)

bool read_json(json::Reader& reader, SignedCustodyActionEnvelopeWire& value) {
  return json::read_record(reader, value, kWire);
}

bool read_json(json::Reader& reader, SignedCustodyActionEnvelope& value) {
  // The members are read into a local wire value, and the target is assigned only once make has
  // succeeded. A failed read therefore leaves the caller's envelope as it was.
  Wire wire;
  if (!read_json(reader, wire)) return false;
  auto made = SignedCustodyActionEnvelope::make(std::move(wire.action), wire.custody,
                                                std::move(wire.custody_signature));
  if (!made) return reader.fail(made.error().message());
  value = std::move(*made);
  return true;
}

void write_json(json::Writer& writer, const SignedCustodyActionResult& value) {
  json::write_record(writer, value, kSignedCustodyActionResult);
}

// The intent is validated and hashed while the action is still intact; the moves come last. An
// envelope at epoch 1 is refused here even when its hash matches, since epoch 1 precedes any
// handoff.
std::expected<SignedCustodyActionEnvelope, DomainError> SignedCustodyActionEnvelope::make(
    ActionEnvelope action, CustodyActionBinding custody, DetachedSignature custody_signature) {
  if (auto ok = action.action.intent.validate(); !ok) return fail(std::move(ok.error()));
  auto hash = ContentHash::of_canonical(action.action.intent);
  if (!hash) return fail(std::move(hash.error()));
  if (*hash != action.action_hash) return fail(DomainError::hash_mismatch("action"));
  if (auto ok = require_post_handoff_epoch(custody); !ok) return fail(std::move(ok.error()));
  return SignedCustodyActionEnvelope{std::move(action), custody, std::move(custody_signature)};
}

// Two signatures by the same service key are needed: one for the action itself, one for the
// custody it is bound to. The custody comparison comes last, so it runs only on an intent and a
// binding whose signatures have passed. Nothing is stored, so each call depends only on its
// arguments and the envelope.
std::expected<void, DomainError> SignedCustodyActionEnvelope::verify(
    const SigningKeyMetadata& service_key, const CommittedCustody* committed,
    CustodyEpoch current_epoch, std::int64_t now_ms) const {
  if (auto ok = action.validate_for_execution(now_ms); !ok) return ok;
  auto action_bytes = action.signing_bytes();
  if (!action_bytes) return fail(std::move(action_bytes.error()));
  if (auto ok = verify_detached_signature(service_key, action.cloud_signature, *action_bytes); !ok)
    return ok;
  if (auto ok = require_post_handoff_epoch(custody); !ok) return ok;
  // The signed bytes hold action_hash next to the binding, which fixes this action to this epoch
  // and commit. If the service signed epoch 3 and the envelope says 4, the bytes differ and the
  // signature fails.
  auto custody_bytes =
      custody_signing_bytes(kSigningDomain, "action_hash", action.action_hash, custody);
  if (!custody_bytes) return fail(std::move(custody_bytes.error()));
  if (auto ok = verify_detached_signature(service_key, custody_signature, *custody_bytes); !ok)
    return ok;
  return authorize_post_handoff_action(action.action.intent, custody, committed, current_epoch);
}

std::expected<void, DomainError> authorize_post_handoff_action(const BoundedActionIntent& intent,
                                                               const CustodyActionBinding& custody,
                                                               const CommittedCustody* committed,
                                                               CustodyEpoch current_epoch) {
  if (auto ok = intent.validate(); !ok) return ok;
  // A null pointer means no committed handoff, and must be refused before the comparisons below
  // dereference it.
  if (!committed)
    return fail(DomainError::invalid_transition("Passage custody authority", "uncommitted_handoff",
                                                "dispatch"));
  // The committed record is compared with the current epoch before the action's claim is. With
  // current epoch 3 and a record still at 2, the error reports 3 and 2 whatever the action claims.
  // Once both tests pass, all three epochs are equal.
  if (committed->epoch != current_epoch)
    return fail(
        DomainError::custody_epoch_mismatch(current_epoch.value(), committed->epoch.value()));
  if (custody.epoch != current_epoch)
    return fail(DomainError::custody_epoch_mismatch(current_epoch.value(), custody.epoch.value()));
  // Equal epochs are not enough: the action must also name the very commit that opened the epoch,
  // and match its Passage, contract, Station, Chamber and remaining steps. The time bound is
  // inclusive: for a commit at 5000, an intent issued at 5000 passes and one at 4999 fails. Every
  // mismatch gives the same error, so the caller cannot tell which member differed.
  const bool fits = custody.handoff_commit_hash == committed->handoff_commit_hash &&
                    intent.passage_id == committed->passage_id &&
                    intent.contract_hash == committed->accepted_contract_hash &&
                    intent.station_id == committed->station_id &&
                    intent.chamber_id == committed->chamber_id &&
                    committed->allowed_remaining_step_ids.contains(intent.step_id) &&
                    intent.issued_at_ms >= committed->committed_at_ms;
  if (!fits)
    return fail(DomainError::parent_mismatch("post-handoff action", "current committed custody"));
  return {};
}

// Call this first, sign the returned bytes, then pass the same result and binding to make with the
// signature. Changing either in between would leave a signature over other bytes, which make does
// not detect.
std::expected<std::string, DomainError> SignedCustodyActionResult::signing_bytes_for(
    const ActionResult& result, const CustodyActionBinding& custody) {
  if (auto ok = result_rules(result, custody); !ok) return fail(std::move(ok.error()));
  return custody_signing_bytes(kSigningDomain, "result_hash", result.result_hash, custody);
}

std::expected<SignedCustodyActionResult, DomainError> SignedCustodyActionResult::make(
    ActionResult result, CustodyActionBinding custody, DetachedSignature custody_signature) {
  if (auto ok = result_rules(result, custody); !ok) return fail(std::move(ok.error()));
  return SignedCustodyActionResult{std::move(result), custody, std::move(custody_signature)};
}

}  // namespace tarno::core
