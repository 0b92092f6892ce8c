/*
 * Exercises the target Station's signed acceptance of a handoff offer: building its body, checking
 * it against current state, and its JSON and signing forms. for_offer copies from the offer and
 * attestation and checks the revisions and the offer's time window; verify_for_offer later
 * compares the signed record with the config revision and attestation in force. Tests change a
 * body or attestation and sign it again, so hash and signature still hold and the rule in question
 * is what refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "custody_fixtures.hpp"

namespace tarno::core::custody_fixtures {
namespace {

constexpr auto kOtherState =
    "custody target acceptance belongs to a different current Station config and availability";

TEST(CustodyAcceptance, ForOffer) {
  const Transcript t;
  const auto body =
      TargetAcceptanceBody::for_offer(t.verified(), kConfigRevision, t.attestation, kAccepted)
          .value();
  EXPECT_EQ(body, (TargetAcceptanceBody{1, kHandoff, t.offer.offer_hash, kPassage, CustodyEpoch(2),
                                        kTarget, kChamber, kConfigRevision, 4,
                                        t.attestation.attestation.decision.policy_hash,
                                        t.attestation.attestation_hash, kAccepted}));

  constexpr auto kRevision =
      "custody target config or availability revision must not be a nil UUID";
  // A zero revision gives the same message whether it is passed in or copied from the attestation.
  EXPECT_EQ(
      TargetAcceptanceBody::for_offer(t.verified(), 0, t.attestation, kAccepted).error().message(),
      kRevision);
  // An attestation the rules refuse is not signed; the body only copies its revision.
  auto zero_policy = t.attestation;
  zero_policy.attestation.decision.policy_revision = 0;
  EXPECT_EQ(TargetAcceptanceBody::for_offer(t.verified(), kConfigRevision, zero_policy, kAccepted)
                .error()
                .message(),
            kRevision);
  // Both ends of the offer's window are accepted. kIssued lies 1,500 ms before the attestation was
  // observed and kExpires long after it lapses, so building does not hold the time to the
  // attestation; verify_for_offer does that.
  for (const std::int64_t at : {kIssued, kExpires})
    EXPECT_TRUE(TargetAcceptanceBody::for_offer(t.verified(), kConfigRevision, t.attestation, at));
  for (const std::int64_t at : {kIssued - 1, kExpires + 1})
    EXPECT_EQ(TargetAcceptanceBody::for_offer(t.verified(), kConfigRevision, t.attestation, at)
                  .error()
                  .message(),
              "custody target acceptance must expire after it is issued");
}

TEST(CustodyAcceptance, NotAcceptingIsBuiltButNeverVerifies) {
  const Transcript t;
  auto closed = attestation_body();
  // The closed attestation is used for both building and verifying, so the hashes agree and the
  // flag causes the refusal.
  closed.decision.accepting_new_passages = false;
  const auto attestation = sign_attestation(closed);
  const auto acceptance = sign_acceptance(
      TargetAcceptanceBody::for_offer(t.verified(), kConfigRevision, attestation, kAccepted)
          .value());
  const auto verified = acceptance.verify_for_offer(t.verified(), target_key(), kConfigRevision,
                                                    attestation, kAccepted);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message(), kOtherState);
}

TEST(CustodyAcceptance, BoundToTheAttestationItWasMadeWith) {
  // Another valid attestation of the same policy, observed a moment later: same revision and
  // policy hash, different attestation hash.
  const Transcript t;
  auto later = attestation_body();
  later.observed_at_ms += 1;
  const auto other = sign_attestation(later);
  // These assertions rule out other causes: the second attestation verifies by itself and carries
  // the same decision, so its hash is what explains the refusal below.
  ASSERT_TRUE(other.verify(target_key(), kAccepted));
  ASSERT_EQ(other.attestation.decision, t.attestation.attestation.decision);
  ASSERT_NE(other.attestation_hash, t.attestation.attestation_hash);
  const auto verified =
      t.acceptance.verify_for_offer(t.verified(), target_key(), kConfigRevision, other, kAccepted);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message(), kOtherState);
}

TEST(CustodyAcceptance, AcceptedWithinTheAttestation) {
  const Transcript t;
  // Both ends of the attestation's 90 seconds count as inside. That span, kIssued + 1,500 to
  // kIssued + 91,500, falls within the offer's ten minutes, so the offer's window does not decide
  // these cases.
  const struct {
    std::int64_t accepted_at;
    bool valid;
  } cases[] = {{kObserved, true},
               {kObserved - 1, false},
               {kAttestationExpires, true},
               {kAttestationExpires + 1, false}};
  for (const auto& [accepted_at, valid] : cases) {
    SCOPED_TRACE(accepted_at);
    auto body = t.acceptance.acceptance;
    body.accepted_at_ms = accepted_at;
    // The attestation verifies at its own expiry.
    const auto verified = sign_acceptance(body).verify_for_offer(
        t.verified(), target_key(), kConfigRevision, t.attestation, kAttestationExpires);
    if (valid) {
      EXPECT_TRUE(verified) << verified.error().message();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().message(), kOtherState);
    }
  }
}

TEST(CustodyAcceptance, WireForms) {
  const Transcript t;
  const auto signed_text = json::to_text(t.acceptance).value();
  // Wire text puts schema_version first, whereas the signing bytes further down have sorted keys,
  // from accepted_at_ms to to_epoch.
  EXPECT_TRUE(signed_text.starts_with(R"({"acceptance":{"schema_version":1,"handoff_id":)"));
  EXPECT_NE(signed_text.find(R"(},"acceptance_hash":")" + t.acceptance.acceptance_hash.to_hex() +
                             R"(","target_signature":{)"),
            std::string::npos);
  // The receipt nests the signed record, which has an acceptance field of its own, under another
  // acceptance key.
  const auto receipt = json::to_text(TargetAcceptanceReceipt{t.acceptance, t.attestation}).value();
  EXPECT_EQ(receipt, R"({"acceptance":)" + signed_text + R"(,"availability":)" +
                         json::to_text(t.attestation).value() + "}");

  const auto bytes = SignedTargetAcceptance::signing_bytes_for(t.acceptance.acceptance).value();
  EXPECT_TRUE(bytes.starts_with(R"({"content":{"accepted_at_ms":)")) << bytes;
  EXPECT_TRUE(bytes.ends_with(R"(,"to_epoch":2},"content_hash":")" +
                              t.acceptance.acceptance_hash.to_hex() +
                              R"(","domain":"tarno.custody.target-acceptance.v1"})"))
      << bytes;

  // A zero revision reads (it fails only in verify_for_offer); a zero epoch does not.
  auto zero_config = t.acceptance.acceptance;
  zero_config.config_revision = 0;
  EXPECT_TRUE(
      json::from_text<SignedTargetAcceptance>(json::to_text(sign_acceptance(zero_config)).value()));
  auto zero_epoch = signed_text;
  // The old hash stays in the text, yet the epoch is what gets reported, so it is refused before
  // the hash is compared. The 12 is the length of the searched text; if the search finds nothing,
  // replace throws.
  zero_epoch.replace(zero_epoch.find("\"to_epoch\":2"), 12, "\"to_epoch\":0");
  EXPECT_EQ(json::from_text<SignedTargetAcceptance>(zero_epoch).error().message,
            "custody_epoch must not be a nil UUID");
  auto tampered = signed_text;
  // Here the field itself is readable, but the recomputed hash differs. from_text is given no key,
  // so the edit is caught without verifying the signature.
  tampered.replace(tampered.find("\"config_revision\":7"), 19, "\"config_revision\":8");
  EXPECT_EQ(json::from_text<SignedTargetAcceptance>(tampered).error().message,
            "custody target acceptance hash does not match its canonical content");
}

}  // namespace
}  // namespace tarno::core::custody_fixtures
