/*
 * Checks a custody handoff offer in two stages. The first takes the body by itself: ids, epochs,
 * checkpoint, steps, reason code and time window, together with its hash. The second,
 * verify_for_state, sets that body against a clock, the current custody state and the service's
 * key, and yields the verified offer from which releases and acceptances start. The stages must
 * keep this order, because the second relies on what the first has settled, such as the two epochs
 * being consecutive.
 */
#include "core/custody/handoff_offer.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/custody/custody_clock.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr std::size_t kMaxOfferReasonBytes = 128;
constexpr std::string_view kOfferLabel = "custody handoff offer";

constexpr auto kHandoffOfferBody = json::record<HandoffOfferBody>(
    "HandoffOfferBody", json::field("schema_version", &HandoffOfferBody::schema_version),
    json::field("handoff_id", &HandoffOfferBody::handoff_id),
    json::field("passage_id", &HandoffOfferBody::passage_id),
    json::field("accepted_contract_hash", &HandoffOfferBody::accepted_contract_hash),
    json::field("from_epoch", &HandoffOfferBody::from_epoch),
    json::field("to_epoch", &HandoffOfferBody::to_epoch),
    json::field("completed", &HandoffOfferBody::completed),
    json::field("source_station_id", &HandoffOfferBody::source_station_id),
    json::field("target_station_id", &HandoffOfferBody::target_station_id),
    json::field("target_chamber_id", &HandoffOfferBody::target_chamber_id),
    json::field("allowed_remaining_step_ids", &HandoffOfferBody::allowed_remaining_step_ids),
    json::field("issued_at_ms", &HandoffOfferBody::issued_at_ms),
    json::field("expires_at_ms", &HandoffOfferBody::expires_at_ms),
    json::field("reason_code", &HandoffOfferBody::reason_code));

// The `validate` hook puts the body's own rules into the integrity check. The release and
// acceptance specs have no such hook, because their rules need an offer to compare with.
constexpr SignedRecordSpec<SignedHandoffOffer, HandoffOfferBody> kSignedHandoffOffer{
    .name = "SignedHandoffOfferWire",
    .hash_label = kOfferLabel,
    .separator = SigningSeparator::domain(SignedHandoffOffer::kSigningDomain),
    .body = {"offer", &SignedHandoffOffer::offer},
    .hash = {"offer_hash", &SignedHandoffOffer::offer_hash},
    .signature = {"tarno_signature", &SignedHandoffOffer::tarno_signature},
    .validate = [](const HandoffOfferBody& body) { return body.validate(); }};

// Plain ASCII ranges, independent of locale: "step_9" passes, while "Step-9" fails at its first
// byte.
bool is_offer_reason_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::expected<void, DomainError> ids_rules(const HandoffOfferBody& b) {
  if (auto ok = require_not_nil("custody_handoff_id", b.handoff_id); !ok) return ok;
  if (auto ok = require_not_nil("custody_passage_id", b.passage_id); !ok) return ok;
  if (auto ok = require_not_nil("custody_source_station_id", b.source_station_id); !ok) return ok;
  if (auto ok = require_not_nil("custody_target_station_id", b.target_station_id); !ok) return ok;
  if (auto ok = require_not_nil("custody_target_chamber_id", b.target_chamber_id); !ok) return ok;
  // Tested after the nil checks, so two real ids are compared. A move between Chambers of one
  // Station is refused here.
  if (b.target_station_id == b.source_station_id)
    return fail(DomainError::parent_mismatch("custody target Station", "different source Station"));
  return {};
}

// Custody advances by exactly one epoch: from 4 only 5 is accepted, and 6 reports a mismatch of
// expected 5 against 6. An epoch without a successor returns the error of next().
std::expected<void, DomainError> epoch_rules(const HandoffOfferBody& b) {
  auto next = b.from_epoch.next();
  if (!next) return fail(std::move(next.error()));
  if (b.to_epoch != *next)
    return fail(DomainError::custody_epoch_mismatch(next->value(), b.to_epoch.value()));
  return {};
}

std::expected<void, DomainError> step_rules(const HandoffOfferBody& b) {
  const auto& steps = b.allowed_remaining_step_ids;
  // Must stay ahead of the nil test below, which dereferences begin(); on an empty set that is
  // undefined.
  if (steps.empty()) return fail(DomainError::empty_field("custody remaining steps"));
  if (steps.size() > HandoffOfferBody::kMaxRemainingSteps)
    return fail(DomainError::field_too_long("custody_remaining_steps",
                                            HandoffOfferBody::kMaxRemainingSteps));
  // Nil is the smallest value, so only the first member can be nil.
  return require_not_nil("custody_remaining_step_id", *steps.begin());
}

// The window must be longer than zero and may be exactly the maximum: issued at 1000, an expiry of
// 901000 passes, while 1000 and 901001 fail. A default body with issued_at_ms 0 fails too.
bool lifetime_ok(const HandoffOfferBody& b) {
  // issued_at_ms >= 1 first, so the difference cannot overflow.
  return b.issued_at_ms >= 1 && b.expires_at_ms > b.issued_at_ms &&
         b.expires_at_ms - b.issued_at_ms <= HandoffOfferBody::kMaxLifetimeMs;
}

}  // namespace

TARNO_JSON_RECORD(HandoffOfferBody, kHandoffOfferBody)
TARNO_SIGNED_RECORD(SignedHandoffOffer, kSignedHandoffOffer)

std::expected<void, DomainError> validate_reason_code(std::string_view reason_code) {
  constexpr std::string_view kField = "custody_offer_reason";
  if (auto ok = validate_text(kField, reason_code, kMaxOfferReasonBytes); !ok) return ok;
  // This loop accepts an empty code, so the lower bound of one byte has to come from
  // validate_text.
  for (const char c : reason_code)
    if (!is_offer_reason_byte(c)) return fail(DomainError::invalid_encoding("custody reason code"));
  return {};
}

// Stops at the first broken rule, so the order decides which error a body with several faults
// reports. The schema version goes first because the other rules are those of version 1.
std::expected<void, DomainError> HandoffOfferBody::validate() const {
  if (schema_version != kSchemaVersion)
    return fail(DomainError::unsupported_schema(kOfferLabel, kSchemaVersion, schema_version));
  if (auto ok = ids_rules(*this); !ok) return ok;
  if (auto ok = epoch_rules(*this); !ok) return ok;
  if (auto ok = completed.validate(); !ok) return ok;
  if (auto ok = step_rules(*this); !ok) return ok;
  if (auto ok = validate_reason_code(reason_code); !ok) return ok;
  if (!lifetime_ok(*this)) return fail(DomainError::invalid_time_range(kOfferLabel));
  return {};
}

std::expected<void, DomainError> SignedHandoffOffer::verify_integrity() const {
  // The `core::` is needed: inside the member, the unqualified name finds the member itself and
  // hides the free function.
  return core::verify_integrity(kSignedHandoffOffer, *this);
}

std::expected<VerifiedHandoffOffer, DomainError> SignedHandoffOffer::verify_for_state(
    const SigningKeyMetadata& service_key, const CurrentCustodyState& state,
    std::int64_t now_ms) const& {
  if (auto ok = verify_integrity(); !ok) return fail(std::move(ok.error()));
  if (auto ok = custody_clock::require_real_now(now_ms); !ok) return fail(std::move(ok.error()));
  // Clock skew is tolerated on the issue time only. With now_ms at 1000000, an offer issued at
  // 1030000 passes and one at 1030001 fails; the expiry test below gives no such margin.
  if (offer.issued_at_ms > custody_clock::latest_allowed(now_ms))
    return fail(DomainError::action_issued_in_future(offer.issued_at_ms, now_ms));
  if (now_ms > offer.expires_at_ms)
    return fail(DomainError::custody_offer_expired(offer.expires_at_ms));
  // The state's own rules hold: CurrentCustodyState::make is its only way in.
  if (offer.passage_id != state.passage_id() ||
      offer.accepted_contract_hash != state.accepted_contract_hash() ||
      offer.source_station_id != state.station_id() || offer.completed != state.checkpoint())
    return fail(DomainError::parent_mismatch(kOfferLabel, "current Passage custody"));
  // Kept apart from the test above, so this error means the right Passage, Station and checkpoint
  // but another epoch. to_epoch needs no test, since epoch_rules already tied it to from_epoch.
  if (offer.from_epoch != state.epoch())
    return fail(
        DomainError::custody_epoch_mismatch(state.epoch().value(), offer.from_epoch.value()));
  if (auto ok = verify_record_signature(kSignedHandoffOffer, *this, service_key); !ok)
    return fail(std::move(ok.error()));
  return VerifiedHandoffOffer(*this);
}

}  // namespace tarno::core
