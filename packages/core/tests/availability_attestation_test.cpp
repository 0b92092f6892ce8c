/*
 * Checks the signing, verification and JSON reading of a station's short-lived statement on
 * whether it accepts new passages. Signing and make apply the statement's own rules on ids, reason
 * text, instants and lifetime, and verify adds the current time, the hash, the key id and the
 * signature. Reading JSON checks types only, so a record that was read still has to pass verify.
 * The tests start from one valid statement and alter parts of it before or after signing.
 */
#include "core/availability/availability_attestation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/crypto/ed25519.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

constexpr std::int64_t kObserved = 1'700'000'000'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Equal seed bytes give equal key pairs, so the default signer in sign matches the default key in
// trusted_station. A different byte gives a station with another key.
Ed25519Signer station_key(std::uint8_t seed_byte = 1) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  return Ed25519Signer::from_seed(seed);
}
const KeyId& key_id() {
  static const KeyId id = KeyId::from_text("station-device-1").value();
  return id;
}
// Key and id vary separately, so a test can tell an unknown key id from a known id with the wrong
// key.
SigningKeyMetadata trusted_station(const Ed25519Signer& key = station_key(),
                                   const KeyId& id = key_id()) {
  return {id, SignatureAlgorithm::Ed25519, key.public_key()};
}

// Valid as it stands when checked at kObserved: it lives for 90000 ms, within the limit of 300000
// ms, and the policy revision is above 0.
AvailabilityAttestation attestation() {
  AvailabilityDecision decision;
  decision.policy_revision = 4;
  decision.policy_hash = ContentHash::digest(std::string_view("policy"));
  decision.accepting_new_passages = true;
  decision.reason_code = "weekly_window";
  decision.current_window_ends_at_ms = kObserved + 3'600'000;
  return {StationId::from_str("5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8").value(), decision, kObserved,
          kObserved + 90'000};
}

// Signs what can be signed; an attestation the rules refuse gets a placeholder hash and
// signature, since verify refuses it before looking at them.
SignedAvailabilityAttestation sign(AvailabilityAttestation a,
                                   const Ed25519Signer& key = station_key()) {
  auto bytes = SignedAvailabilityAttestation::signing_bytes_for(a);
  if (!bytes) return {std::move(a), ContentHash(), DetachedSignature{key_id(), {}, {}}};
  // Uses key_id() whichever key is passed. The bytes were computed above, before the attestation
  // is moved away.
  return SignedAvailabilityAttestation::make(std::move(a), key.sign_detached(key_id(), *bytes))
      .value();
}

TEST(AvailabilityAttestation, SigningBytesAreTheCanonicalPayload) {
  auto a = attestation();
  // With one window instant cleared and the other never set, both appear as null. The canonical
  // form writes them out instead of omitting them.
  a.decision.current_window_ends_at_ms.reset();
  const std::string body =
      R"({"decision":{"accepting_new_passages":true,"current_window_ends_at_ms":null,)"
      R"("next_window_starts_at_ms":null,"policy_hash":")" +
      a.decision.policy_hash.to_hex() +
      R"(","policy_revision":4,"reason_code":"weekly_window"},"expires_at_ms":1700000090000,)"
      R"("observed_at_ms":1700000000000,"station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8"})";
  const auto hash = ContentHash::digest(body);
  // The signature covers the body, its hash and a domain string, so a payload with another domain
  // has different bytes.
  EXPECT_EQ(SignedAvailabilityAttestation::signing_bytes_for(a).value(),
            R"({"attestation":)" + body + R"(,"attestation_hash":")" + hash.to_hex() +
                R"(","domain":"tarno.station.availability.v1"})");
  EXPECT_EQ(sign(a).attestation_hash, hash);
}

// The reason may hold 128 bytes, and surrounding spaces count towards that: one space, 127 letters
// and one space make 129 and are refused. A reason of spaces alone counts as empty.
TEST(AvailabilityAttestation, Verify) {
  using Change = std::function<void(AvailabilityAttestation&, std::int64_t & now)>;
  // One message stands for a bad lifetime, a clock outside the allowed range, a zero instant and
  // policy revision 0, so the text alone does not tell which rule failed.
  const std::string time = "availability attestation must expire after it is issued";
  // Both ends of each range are tried. A lifetime of 300000 ms passes, while 300001 and 0 fail.
  // The clock may run up to 30000 ms behind observed_at_ms and may equal expires_at_ms: for the
  // default statement, 1699999970000 to 1700000090000 pass, and one millisecond outside either end
  // fails.
  const std::vector<std::pair<Change, std::string>> cases = {
      {[](auto&, auto&) {}, ""},
      {[](auto& a, auto&) {
         // A station that refuses passages still makes a valid statement. verify judges the
         // record, not the decision in it.
         a.decision.accepting_new_passages = false;
         a.decision.reason_code = "station_not_accepting";
       },
       ""},
      {[](auto& a, auto&) { a.expires_at_ms = a.observed_at_ms + 300'000; }, ""},
      {[](auto& a, auto&) { a.expires_at_ms = a.observed_at_ms + 300'001; }, time},
      {[](auto& a, auto&) { a.expires_at_ms = a.observed_at_ms; }, time},
      {[](auto& a, auto& now) { now = a.expires_at_ms; }, ""},
      {[](auto& a, auto& now) { now = a.expires_at_ms + 1; }, time},
      {[](auto& a, auto& now) { now = a.observed_at_ms - 30'000; }, ""},
      {[](auto& a, auto& now) { now = a.observed_at_ms - 30'001; }, time},
      {[](auto&, auto& now) { now = 0; }, time},
      {[](auto&, auto& now) { now = -1; }, time},
      {[](auto& a, auto&) { a.observed_at_ms = 0; }, time},
      {[](auto& a, auto&) { a.decision.policy_revision = 0; }, time},
      // now + 30000 saturates instead of overflowing.
      {[](auto& a, auto& now) {
         // Here now + 30000 would be 10000 above the largest int64, while the lifetime is an
         // ordinary 90000 ms.
         a.observed_at_ms = kMax - 100'000;
         a.expires_at_ms = kMax - 10'000;
         now = kMax - 20'000;
       },
       ""},
      {[](auto& a, auto& now) {
         // The lifetime is exactly 300000 ms and now equals the expiry, so both limits are met at
         // the very top of the range.
         a.observed_at_ms = kMax - 300'000;
         a.expires_at_ms = kMax;
         now = kMax;
       },
       ""},
      {[](auto& a, auto&) { a.decision.reason_code = std::string(128, 'r'); }, ""},
      {[](auto& a, auto&) { a.decision.reason_code = std::string(129, 'r'); },
       "availability_decision_reason exceeds the maximum length of 128 bytes"},
      {[](auto& a, auto&) { a.decision.reason_code = " " + std::string(127, 'r') + " "; },
       "availability_decision_reason exceeds the maximum length of 128 bytes"},
      {[](auto& a, auto&) { a.decision.reason_code = "   "; },
       "availability_decision_reason must not be empty"},
      // The identity rules come before the instants and now.
      {[](auto& a, auto& now) {
         a.decision.reason_code = "";
         now = 0;
       },
       "availability_decision_reason must not be empty"},
      {[](auto& a, auto& now) {
         // Three faults at once show the whole order: station id, then reason, then time.
         a.station_id = StationId();
         a.decision.reason_code = "";
         now = 0;
       },
       "availability_attestation_station_id must not be a nil UUID"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto a = attestation();
    std::int64_t now = kObserved;
    // The change is made before signing, so the hash and signature fit the altered values and a
    // refusal can only come from the rules or the clock.
    cases[i].first(a, now);
    const auto result = sign(a).verify(trusted_station(), now);
    // The changes are unnamed functions, so the index is what identifies a failing case.
    EXPECT_EQ(result ? "" : result.error().message(), cases[i].second) << "case " << i;
  }
}

// A statement that verify would refuse for its own content cannot be signed either. The lifetime
// limit falls at the same point, between 300000 and 300001 ms.
TEST(AvailabilityAttestation, SigningRulesMatchVerify) {
  auto a = attestation();
  a.expires_at_ms = a.observed_at_ms + 300'000;
  EXPECT_TRUE(SignedAvailabilityAttestation::signing_bytes_for(a));
  // An empty signature is accepted, so make checks the attestation and leaves the signature to
  // verify.
  EXPECT_TRUE(SignedAvailabilityAttestation::make(a, DetachedSignature{}));
  a.expires_at_ms += 1;
  const auto error = DomainError::invalid_time_range("availability attestation");
  EXPECT_EQ(SignedAvailabilityAttestation::signing_bytes_for(a).error(), error);
  EXPECT_EQ(SignedAvailabilityAttestation::make(a, DetachedSignature{}).error(), error);
  // Starts afresh, since the lifetime left over from above would give the same error and hide what
  // the revision does.
  a = attestation();
  a.decision.policy_revision = 0;
  EXPECT_EQ(SignedAvailabilityAttestation::make(a, DetachedSignature{}).error(), error);
  a = attestation();
  a.station_id = StationId();
  EXPECT_EQ(SignedAvailabilityAttestation::signing_bytes_for(a).error(),
            DomainError::nil_id("availability_attestation_station_id"));
  // Observed at 0 (or before): never signed, even with an otherwise valid lifetime.
  for (const std::int64_t observed : {0, -1}) {
    SCOPED_TRACE(observed);
    a = attestation();
    a.observed_at_ms = observed;
    // The lifetime is a valid 1000 ms, which leaves the observed instant as the only possible
    // cause of the error.
    a.expires_at_ms = observed + 1000;
    const auto bytes = SignedAvailabilityAttestation::signing_bytes_for(a);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), error);
    const auto made = SignedAvailabilityAttestation::make(a, DetachedSignature{});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), error);
  }
}

TEST(AvailabilityAttestation, TamperingAndKeys) {
  const auto good = sign(attestation());
  ASSERT_TRUE(good.verify(trusted_station(), kObserved));

  auto changed = good;
  // The stored hash still belongs to the earlier content, so the hash check fails before the
  // signature matters.
  changed.attestation.decision.accepting_new_passages = false;
  EXPECT_EQ(changed.verify(trusted_station(), kObserved).error().message(),
            "availability attestation hash does not match its canonical content");

  // With the hash recomputed, content and hash agree again. The signature was made over the
  // earlier bytes, so it now fails instead.
  changed.attestation_hash = ContentHash::of_canonical(changed.attestation).value();
  EXPECT_EQ(changed.verify(trusted_station(), kObserved).error(), DomainError::invalid_signature());

  auto hash_only = good;
  hash_only.attestation_hash = ContentHash::digest(std::string_view("x"));
  EXPECT_EQ(hash_only.verify(trusted_station(), kObserved).error().message(),
            "availability attestation hash does not match its canonical content");

  // Both the id and the key differ here, and the id mismatch is the error returned, so ids are
  // compared before the signature is checked. With the expected id and the other key, the
  // signature itself fails.
  const auto other_key = station_key(2);
  const auto other_id = KeyId::from_text("station-device-2").value();
  EXPECT_EQ(good.verify(trusted_station(other_key, other_id), kObserved).error(),
            DomainError::signature_key_mismatch());
  EXPECT_EQ(good.verify(trusted_station(other_key), kObserved).error(),
            DomainError::invalid_signature());
}

TEST(AvailabilityAttestation, JsonReadsTypesOnly) {
  const auto good = sign(attestation());
  const auto text = json::to_text(good).value();
  // None of the fixture's strings contains a space, so finding one would mean the writer had added
  // formatting.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  // The written text starts with station_id, while the signed form sorts decision first.
  // Verification therefore cannot hash the received text as it is.
  EXPECT_TRUE(text.starts_with(R"({"attestation":{"station_id":)")) << text;
  const auto back = json::from_text<SignedAvailabilityAttestation>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, good);
  EXPECT_TRUE(back->verify(trusted_station(), kObserved));

  // A record that breaks the rules and its hash still reads; only verify refuses it.
  auto broken = good;
  broken.attestation.station_id = StationId();
  broken.attestation.expires_at_ms = 0;
  EXPECT_EQ(json::from_text<SignedAvailabilityAttestation>(json::to_text(broken).value()).value(),
            broken);

  // Window instants left out read as none and hash as nulls.
  auto a = attestation();
  a.decision.current_window_ends_at_ms.reset();
  const auto signed_a = sign(a);
  std::string left_out = json::to_text(signed_a).value();
  // Each piece takes exactly one comma with it, the first the one after and the second the one
  // before, so the text stays valid JSON once both are removed.
  for (const std::string key :
       {R"("current_window_ends_at_ms":null,)", R"(,"next_window_starts_at_ms":null)"}) {
    const auto at = left_out.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    left_out.erase(at, key.size());
  }
  const auto read = json::from_text<SignedAvailabilityAttestation>(left_out);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, signed_a);
  // The signature still holds, because the hash is computed from the values read, with nulls
  // written back in, and not from the shortened text.
  EXPECT_TRUE(read->verify(trusted_station(), kObserved));

  // The array forms.
  const auto attestation_text = json::to_text(good.attestation).value();
  const auto signature_text = json::to_text(good.station_signature).value();
  // The array form gives the members by position: attestation, hash, signature.
  const auto array = "[" + attestation_text + ",\"" + good.attestation_hash.to_hex() + "\"," +
                     signature_text + "]";
  EXPECT_EQ(json::from_text<SignedAvailabilityAttestation>(array).value(), good);

  // All three members are required, in object and array form alike. The nested [1,2,3] is read by
  // position too, so its first element is refused for not being a station UUID.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"[" + attestation_text + ",\"" + good.attestation_hash.to_hex() + "\"]",
       "invalid length 2, expected struct SignedAvailabilityAttestation with 3 elements"},
      {R"({"attestation_hash":")" + good.attestation_hash.to_hex() + R"(","attestation":)" +
           attestation_text + "}",
       "missing field `station_signature`"},
      {R"({"attestation":)" + attestation_text + R"(,"attestation":)" + attestation_text + "}",
       "duplicate field `attestation`"},
      {R"({"attestation":[1,2,3]})", "invalid type: integer `1`, expected a formatted UUID string"},
      {R"({"attestation":"x"})",
       "invalid type: string \"x\", expected struct AvailabilityAttestation"},
      {"null", "invalid type: null, expected struct SignedAvailabilityAttestation"},
  };
  for (const auto& [input, message] : failures) {
    const auto r = json::from_text<SignedAvailabilityAttestation>(input);
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error().message, message) << input;
  }
}

}  // namespace
}  // namespace tarno::core
