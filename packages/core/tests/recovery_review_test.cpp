/*
 * Checks the exchange around a recovery review: the envelope signed with the cloud key, the
 * decision signed with the device key, and the receipt that joins a review to its command and
 * result. The service's side is built by hand here, from the signing bytes to the signature, so
 * the library's checks are compared with an independent layout. Envelope tests separate what
 * reading refuses from what needs a key or a clock. Decision tests pin the signed bytes exactly,
 * and receipt tests show that the command must equal the reviewed one before its signatures count.
 */
#include "core/station_link/recovery_review.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/verify_signature.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/station_link/recovery_review_decision.hpp"
#include "core/station_link/recovery_review_receipt.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "recovery_fixtures.hpp"

namespace tarno::core::recovery_fixtures {
namespace {

using Review = RecoveryReviewBody;
using Decision = RecoveryReviewDecisionBody;

// Used for times so late that adding the 300000 ms allowance would overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

const KeyId& cloud_key_id() {
  static const KeyId id = KeyId::from_text("tarno-cloud-1").value();
  return id;
}
// Seed byte 40 keeps this key apart from the device key, whose seed byte is 3. Tests pass 41 for a
// signer that cloud_metadata() does not match.
Ed25519Signer cloud_key(std::uint8_t seed_byte = 40) {
  return device_key(seed_byte);
}
SigningKeyMetadata cloud_metadata() {
  return {cloud_key_id(), SignatureAlgorithm::Ed25519, cloud_key().public_key()};
}

// Wraps the command in a schema 1 review without validating it, so a test can pass a command that
// breaks a rule.
Review review(RecoveryCommandBody command = command_body()) {
  return {1, id_of<Uuid>(9, 1), std::move(command)};
}

// The service's bytes for a review, laid out by hand around the review's canonical JSON.
std::string review_signing_bytes(const Review& r, const ContentHash& hash) {
  // The member names are in sorted order and the review is in canonical form, because the verifier
  // must arrive at the same bytes. The hash is a parameter, so the caller decides whether it fits
  // the review.
  return R"({"domain":"tarno.station.recovery-review.v2","review":)" +
         canonical_json_bytes(r).value() + R"(,"review_hash":")" + hash.to_hex() + R"("})";
}

// The service's side: hash and sign whatever review it is given.
RecoveryReviewEnvelope envelope(Review r = review(), std::uint8_t signer_seed = 40) {
  // Nothing is validated here, so even a review that breaks a rule gets a matching hash and
  // signature. Another signer_seed changes the key but not the key id, which lets the envelope
  // pass the id check and fail on the signature.
  const auto hash = ContentHash::of_canonical(r).value();
  const auto bytes = review_signing_bytes(r, hash);
  // `r` can be moved from now, since the hash and the bytes have already been computed from it.
  return {std::move(r), hash, cloud_key(signer_seed).sign_detached(cloud_key_id(), bytes)};
}

ContentHash flip_one_bit(const ContentHash& hash) {
  auto bytes = hash.bytes();
  // Index 31 is the last byte. The result is still a well-formed hash, so it gets past parsing and
  // fails only when compared.
  bytes[31] ^= 1;
  return ContentHash(bytes);
}

// Rows with two faults fix the order: the schema version, then the review id, then the command's
// own rules. Schema 2 is paired with a nil id, and the nil id with a command that has no targets.
TEST(RecoveryReview, ValidationOrder) {
  auto no_targets = command_body();
  no_targets.targets.clear();
  const struct {
    std::string name;
    Review review;
    std::optional<DomainError> error;
  } cases[] = {
      {"valid", review(), std::nullopt},
      {"schema 2 before nil id",
       {2, {}, command_body()},
       DomainError::unsupported_schema("Station recovery review", 1, 2)},
      {"nil review id before the command",
       {1, {}, no_targets},
       DomainError::nil_id("recovery_review_id")},
      {"the command's own error", review(no_targets), DomainError::empty_field("recovery targets")},
  };
  for (const auto& [name, r, error] : cases) {
    SCOPED_TRACE(name);
    if (error) {
      EXPECT_EQ(r.validate().error(), *error);
      // The same review in an envelope built in memory fails verify_signature the same way.
      EXPECT_EQ(envelope(r).verify_signature(cloud_metadata()).error(), *error);
    } else {
      EXPECT_TRUE(r.validate());
    }
  }
}

TEST(RecoveryReview, EnvelopeRoundTripAndReadingRefusals) {
  const auto signed_review = envelope();
  const auto text = json::to_text(signed_review).value();
  EXPECT_EQ(json::from_text<RecoveryReviewEnvelope>(text).value(), signed_review);
  EXPECT_EQ(json::from_value<RecoveryReviewEnvelope>(json::parse(text).value()).value(),
            signed_review);

  const auto review_text = json::to_text(signed_review.review).value();
  const auto signature = json::to_text(signed_review.cloud_signature).value();
  // Puts the envelope's members in another order and adds an unknown `extra`, neither of which may
  // stop it from being read. The signature is reused as it is, because reading does not check it.
  const auto wire = [&](const std::string& r, const ContentHash& hash) {
    return R"({"cloud_signature":)" + signature + R"(,"extra":{"a":[1]},"review_hash":")" +
           hash.to_hex() + R"(","review":)" + r + "}";
  };
  auto schema_2 = signed_review.review;
  // The row below recomputes the hash for this review, so the schema version is the fault that
  // remains.
  schema_2.schema_version = 2;
  const auto schema_2_text = json::to_text(schema_2).value();
  // The last row lacks the hash and the signature as well as review_id. The nested review's
  // missing field is reported, so the review is read before the envelope's own members are
  // counted.
  const struct {
    std::string text;
    std::string error;  // empty when it reads
  } cases[] = {
      {wire(review_text, signed_review.review_hash), ""},
      {wire(review_text, flip_one_bit(signed_review.review_hash)),
       "recovery review hash does not match"},
      {wire(schema_2_text, ContentHash::of_canonical(schema_2).value()),
       DomainError::unsupported_schema("Station recovery review", 1, 2).message()},
      {R"({"review":)" + review_text + R"(,"review_hash":")" + signed_review.review_hash.to_hex() +
           R"("})",
       "missing field `cloud_signature`"},
      {R"({"review":)" + review_text + R"(,"review":)" + review_text + "}",
       "duplicate field `review`"},
      {R"({"review":{"schema_version":1}})", "missing field `review_id`"},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = json::from_text<RecoveryReviewEnvelope>(input);
    // A parsed value keeps one member per key, so only the text can repeat one.
    const bool repeats = error.starts_with("duplicate");
    // Parsing accepts the text with the repeated member, so value() holds for these inputs, the
    // refused ones included.
    const auto from_value = json::from_value<RecoveryReviewEnvelope>(json::parse(input).value());
    if (error.empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, signed_review);
      EXPECT_EQ(from_value.value(), signed_review);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, error);
      // Without the repeat, the parsed value lacks other members instead, so its error is not
      // compared.
      if (!repeats) {
        EXPECT_EQ(from_value.error().message, error);
      }
    }
  }
}

TEST(RecoveryReview, VerifySignature) {
  const auto signed_review = envelope();
  EXPECT_TRUE(signed_review.verify_signature(cloud_metadata()));

  auto wrong_hash = signed_review;
  // The signature covers the hash too and no longer fits. The hash mismatch is reported, so the
  // hash is compared before the signature is checked.
  wrong_hash.review_hash = flip_one_bit(wrong_hash.review_hash);
  EXPECT_EQ(wrong_hash.verify_signature(cloud_metadata()).error(),
            DomainError::hash_mismatch("recovery review"));

  EXPECT_EQ(envelope(review(), 41).verify_signature(cloud_metadata()).error(),
            DomainError::invalid_signature());
  auto other_key_id = cloud_metadata();
  // The public key is still the right one; the id alone is enough for a refusal.
  other_key_id.key_id = device_key_id();
  EXPECT_EQ(signed_review.verify_signature(other_key_id).error(),
            DomainError::signature_key_mismatch());

  // Signed under another domain tag: the local release review's.
  auto other_domain = signed_review;
  auto bytes = review_signing_bytes(other_domain.review, other_domain.review_hash);
  // The replaced text is 18 characters long. Key, review and hash stay correct, so the tag alone
  // keeps a signature made for one purpose from being accepted for another.
  bytes.replace(bytes.find("recovery-review.v2"), 18, "local-release-review.v1");
  other_domain.cloud_signature = cloud_key().sign_detached(cloud_key_id(), bytes);
  EXPECT_EQ(other_domain.verify_signature(cloud_metadata()).error(),
            DomainError::invalid_signature());
}

TEST(RecoveryReview, VerifyAtTime) {
  const auto issued = kIssuedAt;
  const auto expires = kIssuedAt + 600000;
  // Signs a new envelope for each pair of times, because editing the times of a signed one would
  // fail on the hash before the clock is looked at.
  const auto at = [](std::int64_t issued_at, std::int64_t expires_at) {
    auto c = command_body();
    c.issued_at_ms = issued_at;
    c.expires_at_ms = expires_at;
    return envelope(review(c));
  };
  // The window is the command's own: the expiry is excluded and an issue time up to 300000 ms
  // ahead is allowed. A clock of 0 with a wrong signer reports the signature, so the clock comes
  // last. In the saturating row the lifetime is 499999 ms and the clock lies inside it, but the
  // clock plus 300000 would pass kMax by 200000.
  const struct {
    std::string name;
    RecoveryReviewEnvelope envelope;
    std::int64_t now;
    std::optional<DomainError> error;
  } cases[] = {
      {"within the window", at(issued, expires), issued + 1, std::nullopt},
      {"one before expiry", at(issued, expires), expires - 1, std::nullopt},
      {"at expiry", at(issued, expires), expires, DomainError::recovery_command_expired(expires)},
      {"issued 5 minutes ahead", at(issued, expires), issued - 300000, std::nullopt},
      {"issued 5 minutes and 1 ms ahead", at(issued, expires), issued - 300001,
       DomainError::recovery_command_issued_in_future(issued, issued - 300001)},
      {"now 0", at(issued, expires), 0, DomainError::invalid_time_range("recovery verification")},
      {"now negative", at(issued, expires), -1,
       DomainError::invalid_time_range("recovery verification")},
      {"now 0 and a bad signature", envelope(review(), 41), 0, DomainError::invalid_signature()},
      {"skew sum saturates", at(kMax - 500000, kMax - 1), kMax - 100000, std::nullopt},
  };
  for (const auto& [name, e, now, error] : cases) {
    SCOPED_TRACE(name);
    const auto verified = e.verify(cloud_metadata(), now);
    if (error)
      EXPECT_EQ(verified, std::unexpected(*error));
    else
      EXPECT_TRUE(verified) << verified.error();
  }
}

Decision decision() {
  Decision d;
  d.review_id = id_of<Uuid>(9, 1);
  // These two hashes belong to no real review or command. A decision is checked on its own,
  // without the things it refers to.
  d.review_hash = hash_of("review");
  d.command_hash = hash_of("command");
  d.station_id = id_of<StationId>(7, 1);
  d.passage_id = id_of<PassageId>(8, 1);
  d.authorized_owner = owner();
  d.decision = RecoveryReviewDecisionKind::EffectUnknown;
  // Shows that underscores and digits are accepted after letters.
  d.reason_code = "owner_denied_2";
  d.decided_at_ms = kIssuedAt + 5;
  return d;
}

TEST(RecoveryReviewDecision, ChecksBeforeSigning) {
  const auto encoding = DomainError::invalid_encoding("Station recovery reason code");
  // The inner function keeps its own copy of the code, since it runs after `reason` has returned.
  const auto reason = [](std::string code) { return [=](Decision& d) { d.reason_code = code; }; };
  // Rows that set two fields with a comma fix the order of the rules: schema before review id,
  // review id before station id, time before reason code. An owner of kind station passes here,
  // although a command body refuses one. The reason code follows the same limits as in a result:
  // 128 characters pass, 129 do not, and blanks alone count as empty.
  const struct {
    std::string name;
    std::function<void(Decision&)> change;
    std::optional<DomainError> error;
  } cases[] = {
      {"valid", [](Decision&) {}, std::nullopt},
      {"schema 2 before nil review", [](Decision& d) { d.schema_version = 2, d.review_id = {}; },
       DomainError::unsupported_schema("Station recovery decision", 1, 2)},
      {"nil review before nil station", [](Decision& d) { d.review_id = {}, d.station_id = {}; },
       DomainError::nil_id("recovery_decision_review_id")},
      {"nil station", [](Decision& d) { d.station_id = {}; },
       DomainError::nil_id("recovery_decision_station_id")},
      {"nil passage", [](Decision& d) { d.passage_id = {}; },
       DomainError::nil_id("recovery_decision_passage_id")},
      {"nil owner", [](Decision& d) { d.authorized_owner.id = {}; },
       DomainError::nil_id("actor_id")},
      {"owner of kind station", [](Decision& d) { d.authorized_owner.kind = ActorKind::Station; },
       std::nullopt},
      {"decided at 0 before a bad reason",
       [](Decision& d) { d.decided_at_ms = 0, d.reason_code = ""; },
       DomainError::invalid_time_range("recovery decision")},
      {"128 letters", reason(std::string(128, 'a')), std::nullopt},
      {"129 letters", reason(std::string(129, 'a')),
       DomainError::field_too_long("Station recovery reason code", 128)},
      {"only spaces", reason("   "), DomainError::empty_field("Station recovery reason code")},
      {"empty", reason(""), DomainError::empty_field("Station recovery reason code")},
      {"upper case", reason("Denied"), encoding},
      {"hyphen", reason("owner-denied"), encoding},
      {"dot", reason("owner.denied"), encoding},
      {"inner space", reason("owner denied"), encoding},
      {"leading space", reason(" denied"), encoding},
  };
  // A real device signature over unrelated text, so make is given something well-formed that fits
  // none of the decisions.
  const auto signature = device_key().sign_detached(device_key_id(), "not these bytes");
  for (const auto& [name, change, error] : cases) {
    SCOPED_TRACE(name);
    auto d = decision();
    change(d);
    if (error) {
      // signing_bytes_for and make must refuse with the same error, so an invalid decision gets
      // neither bytes to sign nor a finished record.
      EXPECT_EQ(SignedRecoveryReviewDecision::signing_bytes_for(d).error(), *error);
      EXPECT_EQ(SignedRecoveryReviewDecision::make(d, signature).error(), *error);
    } else {
      EXPECT_TRUE(SignedRecoveryReviewDecision::signing_bytes_for(d));
      // A signature that does not match still builds the record: the service checks it.
      EXPECT_TRUE(SignedRecoveryReviewDecision::make(d, signature));
    }
  }
}

TEST(RecoveryReviewDecision, SignedBytesAndWireForm) {
  const auto d = decision();
  // The canonical body written out by hand, with sorted names and no spaces. The ids show how
  // id_of lays out its arguments: id_of<Uuid>(9, 1) has 09 as its first byte and 01 as its last.
  const std::string body =
      R"({"authorized_owner":{"id":"05000000-0000-0000-0000-000000000001","kind":"user"},)"
      R"("command_hash":")" +
      hash_of("command").to_hex() +
      R"(","decided_at_ms":1700000000005,"decision":"effect_unknown",)"
      R"("passage_id":"08000000-0000-0000-0000-000000000001","reason_code":"owner_denied_2",)"
      R"("review_hash":")" +
      hash_of("review").to_hex() +
      R"(","review_id":"09000000-0000-0000-0000-000000000001","schema_version":1,)"
      R"("station_id":"07000000-0000-0000-0000-000000000001"})";
  const auto hash = ContentHash::digest(body);
  // `decision` and `decision_hash` sort before `domain`, so the tag comes last. The hash covers
  // the inner body only.
  const std::string expected = R"({"decision":)" + body + R"(,"decision_hash":")" + hash.to_hex() +
                               R"(","domain":"tarno.station.recovery-decision.v2"})";
  const auto bytes = SignedRecoveryReviewDecision::signing_bytes_for(d).value();
  EXPECT_EQ(bytes, expected);

  const auto signed_decision =
      SignedRecoveryReviewDecision::make(d, device_key().sign_detached(device_key_id(), bytes))
          .value();
  EXPECT_EQ(signed_decision.decision_hash, hash);
  // Verifies against the text written by hand, not the returned bytes, so signer and verifier are
  // tied to this exact layout.
  EXPECT_TRUE(
      verify_detached_signature(device_metadata(), signed_decision.station_signature, expected));

  const auto text = json::to_text(signed_decision).value();
  // The wire form keeps a fixed member order that starts with schema_version, unlike the sorted
  // form that is hashed and signed.
  EXPECT_TRUE(text.starts_with(
      R"({"decision":{"schema_version":1,"review_id":"09000000-0000-0000-0000-000000000001",)"
      R"("review_hash":")"))
      << text;
  EXPECT_NE(text.find(R"("decision":"effect_unknown","reason_code":"owner_denied_2",)"
                      R"("decided_at_ms":1700000000005},"decision_hash":")" +
                      hash.to_hex() + R"(","station_signature":{)"),
            std::string::npos)
      << text;
  EXPECT_EQ(json::from_text<SignedRecoveryReviewDecision>(text).value(), signed_decision);
  // EffectUnknown has made the round trip in the decision above, so the loop covers the other two
  // kinds used in these tests.
  for (const auto kind : {RecoveryReviewDecisionKind::Denied, RecoveryReviewDecisionKind::Failed})
    EXPECT_EQ(json::from_text<RecoveryReviewDecisionKind>(json::to_text(kind).value()).value(),
              kind);
  EXPECT_EQ(json::to_text(RecoveryReviewDecisionKind::Denied).value(), R"("denied")");
}

SignedRecoveryResult result_for(const SignedRecoveryCommand& command) {
  // Made from the command passed in, so ids, hash and targets match it and the receipt built from
  // both is consistent.
  const auto b = result_body_for(command);
  const auto bytes = SignedRecoveryResult::signing_bytes_for(b).value();
  return SignedRecoveryResult::make(b, device_key().sign_detached(device_key_id(), bytes)).value();
}

TEST(StationRecoveryReceipt, VerifyForReview) {
  const auto r = review();
  const auto command = signed_command();
  // review() and signed_command() both start from command_body(), so the reviewed command equals
  // the signed one.
  const StationRecoveryReceipt receipt{r.review_id, command, result_for(command)};
  EXPECT_TRUE(receipt.verify_for_review(r, device_metadata()));

  const auto not_this_review =
      DomainError::parent_mismatch("Station recovery receipt", "cloud recovery review");
  auto other_review_id = receipt;
  other_review_id.review_id = id_of<Uuid>(9, 2);
  EXPECT_EQ(other_review_id.verify_for_review(r, device_metadata()).error(), not_this_review);

  // The same targets in another order are another command.
  auto reordered = r;
  // Puts sequence 7 before 9, which breaks the order rule as well. The mismatch with the receipt
  // is still what is reported.
  std::swap(reordered.command.targets[0], reordered.command.targets[1]);
  EXPECT_EQ(receipt.verify_for_review(reordered, device_metadata()).error(), not_this_review);
  auto no_material = r;
  // A restore without material is invalid in itself, but here too the comparison with the
  // receipt's command decides the error.
  no_material.command.targets[0].material_hash.reset();
  EXPECT_EQ(receipt.verify_for_review(no_material, device_metadata()).error(), not_this_review);

  // The approval's error, then the result's, unchanged.
  auto forged = receipt;
  // The right bytes under the right key id, signed with the key of seed byte 4, so the approval
  // can fail only on the signature.
  forged.command.owner_signature = device_key(4).sign_detached(
      device_key_id(), SignedRecoveryCommand::signing_bytes_for(command.command).value());
  EXPECT_EQ(forged.verify_for_review(r, device_metadata()).error(),
            DomainError::invalid_signature());
  auto short_result = receipt;
  short_result.result.result.outcomes.pop_back();
  // With the hash recomputed, the result agrees with itself. Its signature still covers the old
  // bytes, yet the missing outcome is reported, so the link to the command is checked before the
  // signature.
  short_result.result.result_hash = ContentHash::of_canonical(short_result.result.result).value();
  EXPECT_EQ(short_result.verify_for_review(r, device_metadata()).error(),
            DomainError::parent_mismatch("recovery result", "authorized recovery command"));

  const auto text = json::to_text(receipt).value();
  // The review id comes first and `command` appears twice, because the signed command holds its
  // body under the same name. The result is nested in the same way.
  EXPECT_TRUE(text.starts_with(R"({"review_id":"09000000-0000-0000-0000-000000000001",)"
                               R"("command":{"command":{)"))
      << text;
  EXPECT_NE(text.find(R"(},"result":{"result":{)"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarno::core::recovery_fixtures
